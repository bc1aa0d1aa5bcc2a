// Actions and the links of their clients.
#include "platform/Action.h"

#include <QWidget>
#include <algorithm>

namespace platform {

// ---- TActionLink ----

TActionLink::~TActionLink() { setAction(nullptr); }

// Setting the current action again is a no-op, so a link is never listed twice with one action and
// keeps its place in the list.
void TActionLink::setAction(TCustomAction* action)
{
    if (action == action_)
        return;
    // Unregisters from the old action first; std::remove drops every entry of this link, not just
    // the first.
    if (action_) {
        auto& list = action_->clients_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    action_ = action;
    if (action_)
        action_->clients_.push_back(this);
}

bool TActionLink::Execute() { return action_ && action_->Execute(); }

// ---- TControlActionLink ----

bool TControlActionLink::ownEnabled(const QWidget* w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

bool TControlActionLink::ownVisible(const QWidget* w)
{
    // Not hidden by itself: a control of a form not shown yet counts as visible.
    return w->parentWidget() ? w->isVisibleTo(w->parentWidget()) : !w->isHidden();
}

// The client is linked only while its own Enabled still equals the action's current (old) value.
// For example, if the action is enabled and the widget disabled itself, then setEnabled(false) on
// the action leaves the widget as it is.
bool TControlActionLink::IsEnabledLinked() const
{
    return TActionLink::IsEnabledLinked() && ownEnabled(client_) == action()->enabled();
}

bool TControlActionLink::IsHintLinked() const
{
    return TActionLink::IsHintLinked() && client_->toolTip() == action()->hint();
}

bool TControlActionLink::IsVisibleLinked() const
{
    return TActionLink::IsVisibleLinked() && ownVisible(client_) == action()->visible();
}

// Runs before the action stores the new value, so IsEnabledLinked compares the client with the old
// one.
void TControlActionLink::SetEnabled(bool value)
{
    if (IsEnabledLinked())
        client_->setEnabled(value);
}

void TControlActionLink::SetHint(const QString& value)
{
    if (IsHintLinked())
        client_->setToolTip(value);
}

void TControlActionLink::SetVisible(bool value)
{
    if (IsVisibleLinked())
        client_->setVisible(value);
}

// ---- TCustomAction ----

TCustomAction::TCustomAction(QObject* owner) : QObject(owner) {}

TCustomAction::~TCustomAction()
{
    // Every client drops its link to the action that goes.
    const std::vector<TActionLink*> links = clients_;
    // Emptied before any link hears of it, so a link that unregisters from inside ActionDestroyed
    // has nothing left to erase.
    clients_.clear();
    for (TActionLink* link : links)
        link->ActionDestroyed();
}

template <class T, class Set>
void TCustomAction::change(T& field, const T& value, Set set)
{
    if (field == value)
        return;
    // The links compare their clients with the old value, so the clients hear of it first.
    const std::vector<TActionLink*> links = clients_;
    // Walks a copy so that clients joining or leaving during the calls do not break the loop.
    for (TActionLink* link : links)
        if (std::find(clients_.begin(), clients_.end(), link) != clients_.end())
            (link->*set)(value);
    field = value;
}

void TCustomAction::setCaption(const QString& value) { change(caption_, value, &TActionLink::SetCaption); }
void TCustomAction::setChecked(bool value) { change(checked_, value, &TActionLink::SetChecked); }
void TCustomAction::setEnabled(bool value) { change(enabled_, value, &TActionLink::SetEnabled); }
void TCustomAction::setHelpContext(int value) { change(helpContext_, value, &TActionLink::SetHelpContext); }
void TCustomAction::setHint(const QString& value) { change(hint_, value, &TActionLink::SetHint); }
void TCustomAction::setImageIndex(int value) { change(imageIndex_, value, &TActionLink::SetImageIndex); }
void TCustomAction::setVisible(bool value) { change(visible_, value, &TActionLink::SetVisible); }

bool TCustomAction::Execute()
{
    // A disabled action or one without a handler reports false and calls nothing.
    if (!enabled_ || !OnExecute)
        return false;
    const TNotifyEvent handler = OnExecute;  // the handler may change or free the action
    handler(this);
    return true;
}

}  // namespace platform
