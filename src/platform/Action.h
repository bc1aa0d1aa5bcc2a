// Actions: a command with its caption, state and execute event, shared by the controls linked to it.
#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace platform {

class TCustomAction;

// A client's link to an action. The action tells every link of a change before it takes the new
// value; a link passes it on to its client only while the client still shows the action's old
// value (the client is "linked" for that property), so a value the client set for itself stays.
class TActionLink {
public:
    TActionLink() = default;
    virtual ~TActionLink();
    TActionLink(const TActionLink&) = delete;
    TActionLink& operator=(const TActionLink&) = delete;

    TCustomAction* action() const { return action_; }
    void setAction(TCustomAction* action);  // registers with the action (none: unregisters)
    // Runs the action for the client; false when there is none or it did nothing.
    bool Execute();

    virtual bool IsCaptionLinked() const { return action_ != nullptr; }
    virtual bool IsCheckedLinked() const { return action_ != nullptr; }
    virtual bool IsEnabledLinked() const { return action_ != nullptr; }
    virtual bool IsHelpContextLinked() const { return action_ != nullptr; }
    virtual bool IsHintLinked() const { return action_ != nullptr; }
    virtual bool IsImageIndexLinked() const { return action_ != nullptr; }
    virtual bool IsVisibleLinked() const { return action_ != nullptr; }
    virtual bool IsOnExecuteLinked() const { return action_ != nullptr; }

    // The action's new values, before the action takes them; each passes the value on to the
    // client when its test above holds.
    virtual void SetCaption(const QString&) {}
    virtual void SetChecked(bool) {}
    virtual void SetEnabled(bool) {}
    virtual void SetHelpContext(int) {}
    virtual void SetHint(const QString&) {}
    virtual void SetImageIndex(int) {}
    virtual void SetVisible(bool) {}

protected:
    // The action is being destroyed: the link no longer has one.
    virtual void ActionDestroyed() { action_ = nullptr; }

private:
    friend class TCustomAction;
    TCustomAction* action_ = nullptr;
};

// The link of a windowed or graphic control: enabled, visible and hint (the tool tip) of the
// widget itself; a control with a caption or a click adds those in its own link.
class TControlActionLink : public TActionLink {
public:
    explicit TControlActionLink(QWidget* client) : client_(client) {}
    QWidget* client() const { return client_; }

    bool IsEnabledLinked() const override;
    bool IsHintLinked() const override;
    bool IsVisibleLinked() const override;
    void SetEnabled(bool value) override;
    void SetHint(const QString& value) override;
    void SetVisible(bool value) override;

    // The widget's own Enabled and Visible, whatever its parents are.
    static bool ownEnabled(const QWidget* w);
    static bool ownVisible(const QWidget* w);

private:
    QWidget* client_;
};

class TCustomAction : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TCustomAction* sender)>;

    explicit TCustomAction(QObject* owner = nullptr);
    ~TCustomAction() override;

    QString caption() const { return caption_; }
    void setCaption(const QString& value);
    bool checked() const { return checked_; }
    void setChecked(bool value);
    bool enabled() const { return enabled_; }
    void setEnabled(bool value);
    int helpContext() const { return helpContext_; }
    void setHelpContext(int value);
    QString hint() const { return hint_; }
    void setHint(const QString& value);
    int imageIndex() const { return imageIndex_; }  // -1: none
    void setImageIndex(int value);
    bool visible() const { return visible_; }
    void setVisible(bool value);

    TNotifyEvent OnExecute;
    // Runs OnExecute when the action is enabled and has one; true when it ran.
    bool Execute();

    int clientCount() const { return int(clients_.size()); }

private:
    friend class TActionLink;
    template <class T, class Set>
    void change(T& field, const T& value, Set set);
    std::vector<TActionLink*> clients_;
    QString caption_, hint_;
    int helpContext_ = 0;
    int imageIndex_ = -1;
    bool checked_ = false;
    bool enabled_ = true;
    bool visible_ = true;
};

}  // namespace platform
