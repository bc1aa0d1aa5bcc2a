// Picture button and its action: what the link copies to the button, which changes of the action
// reach it, the click that runs the action, copying the button into an action, and the modal
// result a click gives its form.
#include "platform/Action.h"
#include "platform/Dialogs.h"
#include "platform/Form.h"
#include "shared/picture_button/PicBtnCtls.h"
#include "support/TestEnv.h"
#include "test_picbtn_fixture.h"

#include <QWindow>
#include <memory>

using namespace PicBtn;
using platform::TCustomAction;

namespace {

// One property the action gives the button: how the button sets a value of its own, how the
// action is given one, and what the button shows (for the click: which handler a click ran).
struct Prop {
    const char* name;
    QVariant own, fromAction, fromActionOverOwn;  // values, each differing from what it replaces
    std::function<void(TPictureButton*, const QVariant&, QStringList*)> setOwn;
    std::function<void(TCustomAction*, const QVariant&, QStringList*)> setAction;
    std::function<QVariant(TPictureButton*, QStringList*)> shown;
    bool twoValued;  // a yes/no property: a value of the button's own can never outlast a change
};

void clickThroughWindow(TPictureButton* b)
{
    QWindow* w = b->window()->windowHandle();
    const QPoint p = b->mapTo(b->window(), QPoint(5, 5));
    QTest::mousePress(w, Qt::LeftButton, {}, p);
    QTest::mouseRelease(w, Qt::LeftButton, {}, p);
}

const QList<Prop>& props()
{
    static const QList<Prop> list = {
        {"caption", "Vlastní", "Akce", "Akce 2",
         [](TPictureButton* b, const QVariant& v, QStringList*) { b->setCaption(v.toString()); },
         [](TCustomAction* a, const QVariant& v, QStringList*) { a->setCaption(v.toString()); },
         [](TPictureButton* b, QStringList*) { return QVariant(b->caption()); }, false},
        {"enabled", false, false, true,
         [](TPictureButton* b, const QVariant& v, QStringList*) { b->setEnabled(v.toBool()); },
         [](TCustomAction* a, const QVariant& v, QStringList*) { a->setEnabled(v.toBool()); },
         [](TPictureButton* b, QStringList*) { return QVariant(b->isEnabled()); }, true},
        {"hint", "vlastní rada", "rada", "rada 2",
         [](TPictureButton* b, const QVariant& v, QStringList*) { b->setToolTip(v.toString()); },
         [](TCustomAction* a, const QVariant& v, QStringList*) { a->setHint(v.toString()); },
         [](TPictureButton* b, QStringList*) { return QVariant(b->toolTip()); }, false},
        {"visible", false, false, true,
         [](TPictureButton* b, const QVariant& v, QStringList*) { b->setVisible(v.toBool()); },
         [](TCustomAction* a, const QVariant& v, QStringList*) { a->setVisible(v.toBool()); },
         [](TPictureButton* b, QStringList*) { return QVariant(!b->isHidden()); }, true},
        {"checked as down", true, true, false,
         [](TPictureButton* b, const QVariant& v, QStringList*) { b->setDown(v.toBool()); },
         [](TCustomAction* a, const QVariant& v, QStringList*) { a->setChecked(v.toBool()); },
         [](TPictureButton* b, QStringList*) { return QVariant(b->down()); }, true},
        {"help context", 3, 7, 8,
         [](TPictureButton* b, const QVariant& v, QStringList*) { b->setHelpContext(v.toInt()); },
         [](TCustomAction* a, const QVariant& v, QStringList*) { a->setHelpContext(v.toInt()); },
         [](TPictureButton* b, QStringList*) { return QVariant(b->helpContext()); }, false},
        {"image index", 1, 2, 4,
         [](TPictureButton* b, const QVariant& v, QStringList*) { b->setImageIndex(v.toInt()); },
         [](TCustomAction* a, const QVariant& v, QStringList*) { a->setImageIndex(v.toInt()); },
         [](TPictureButton* b, QStringList*) { return QVariant(b->imageIndex()); }, false},
        // The click: the button's own OnClick or the action's execute event.
        {"click", "own click", "action", "action 2",
         [](TPictureButton* b, const QVariant& v, QStringList* log) {
             b->OnClick = [log, v](TPictureButton*) { log->append(v.toString()); };
         },
         [](TCustomAction* a, const QVariant& v, QStringList* log) {
             a->OnExecute = [log, v](TCustomAction*) { log->append(v.toString()); };
         },
         [](TPictureButton* b, QStringList* log) {
             log->clear();
             clickThroughWindow(b);
             return QVariant(log->join(QLatin1Char(',')));
         },
         false},
    };
    return list;
}

// A button in its default state on a shown form; a group of its own so that Down can follow
// the action both ways.
TPictureButton* addButton(platform::TForm* form, int group)
{
    auto* b = new TPictureButton(form);
    b->setGeometry(10 + 60 * (group - 1), 10, 50, 40);
    b->setGlyph(picbtn_fixture::strip8());
    b->setNumGlyphs(5);
    b->setGroupIndex(group);
    b->setAllowAllUp(true);
    b->show();
    return b;
}

}  // namespace

class TestPicBtnAction : public QObject {
    Q_OBJECT

    std::unique_ptr<platform::TForm> form;
    QStringList log;

private slots:
    void init()
    {
        form = std::make_unique<platform::TForm>(nullptr, 300, 100);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        log.clear();
    }
    void cleanup() { form.reset(); }

    // Linking takes the action's values; from the form table only where the button has its
    // default (a caption, hint, help context, image index, click or Down of its own stays, and
    // so do a disabled or hidden button).
    void linkingCopiesTheAction_data()
    {
        QTest::addColumn<int>("prop");
        QTest::addColumn<bool>("fromFormTable");
        QTest::addColumn<bool>("ownValue");
        for (int i = 0; i < props().size(); ++i)
            for (bool table : {false, true})
                for (bool own : {false, true})
                    QTest::addRow("%s, %s, button %s", props()[i].name, table ? "form table" : "run time",
                                  own ? "set its own" : "at default")
                        << i << table << own;
    }

    void linkingCopiesTheAction()
    {
        QFETCH(int, prop);
        QFETCH(bool, fromFormTable);
        QFETCH(bool, ownValue);
        const Prop& p = props()[prop];
        TPictureButton* b = addButton(form.get(), 1);
        if (ownValue)
            p.setOwn(b, p.own, &log);
        TCustomAction action;
        const QVariant actionValue = ownValue ? p.fromActionOverOwn : p.fromAction;
        p.setAction(&action, actionValue, &log);
        b->setAction(&action, fromFormTable);
        QCOMPARE(b->action(), &action);
        QCOMPARE(action.clientCount(), 1);
        const QVariant expected = (fromFormTable && ownValue) ? p.own : actionValue;
        QCOMPARE(p.shown(b, &log), expected);
    }

    // A change of the action reaches the buttons that still show its value and leaves a value
    // that a button set for itself.
    void changesReachLinkedButtons_data()
    {
        QTest::addColumn<int>("prop");
        QTest::addColumn<bool>("ownValue");
        for (int i = 0; i < props().size(); ++i) {
            QTest::addRow("%s, linked", props()[i].name) << i << false;
            if (!props()[i].twoValued)
                QTest::addRow("%s, set its own", props()[i].name) << i << true;
        }
    }

    void changesReachLinkedButtons()
    {
        QFETCH(int, prop);
        QFETCH(bool, ownValue);
        const Prop& p = props()[prop];
        TPictureButton* first = addButton(form.get(), 1);
        TPictureButton* second = addButton(form.get(), 2);
        TCustomAction action;
        p.setAction(&action, p.fromAction, &log);
        first->setAction(&action);
        second->setAction(&action);
        if (ownValue)
            p.setOwn(second, p.own, &log);
        p.setAction(&action, p.fromActionOverOwn, &log);
        QCOMPARE(p.shown(first, &log), p.fromActionOverOwn);
        QCOMPARE(p.shown(second, &log), ownValue ? p.own : p.fromActionOverOwn);
    }

    // The click runs the action once; a disabled action disables the button, so a click does
    // nothing; copying the button into an action takes its values and Down as Checked.
    void clickAndCopy()
    {
        TPictureButton* b = addButton(form.get(), 1);
        TCustomAction action;
        int runs = 0;
        action.OnExecute = [&runs](TCustomAction*) { ++runs; };
        b->setAction(&action);
        clickThroughWindow(b);
        QCOMPARE(runs, 1);
        action.setEnabled(false);
        QVERIFY(!b->isEnabled());
        clickThroughWindow(b);
        QCOMPARE(runs, 1);
        QVERIFY(!action.Execute());

        TPictureButton* c = addButton(form.get(), 2);
        c->setCaption("Tlačítko");
        c->setToolTip("rada");
        c->setHelpContext(5);
        c->setDown(true);
        c->OnClick = [this](TPictureButton* s) { log.append(s->caption()); };
        TCustomAction copy;
        c->AssignTo(&copy);
        QCOMPARE(copy.caption(), QStringLiteral("Tlačítko"));
        QCOMPARE(copy.hint(), QStringLiteral("rada"));
        QCOMPARE(copy.helpContext(), 5);
        QVERIFY(copy.checked() && copy.enabled() && copy.visible());
        QVERIFY(copy.Execute());
        QCOMPARE(log, QStringList{"Tlačítko"});
    }

    // An action that goes leaves its buttons without one; a button that goes leaves its action.
    void lifetimes()
    {
        TPictureButton* b = addButton(form.get(), 1);
        auto action = std::make_unique<TCustomAction>();
        int runs = 0;
        action->OnExecute = [&runs](TCustomAction*) { ++runs; };
        b->setAction(action.get());
        delete b;
        QCOMPARE(action->clientCount(), 0);
        b = addButton(form.get(), 1);
        b->setAction(action.get());
        action.reset();
        QCOMPARE(b->action(), nullptr);
        clickThroughWindow(b);
        QCOMPARE(runs, 0);
        b->setAction(nullptr);
        QCOMPARE(b->actionLink(), nullptr);
    }

    // A button of a form not shown yet counts as visible: an action from the form table hides
    // it, and it follows the action from then on.
    void buttonOfAFormNotShownYet()
    {
        platform::TForm later(nullptr, 100, 100);
        auto* b = new TPictureButton(&later);
        TCustomAction action;
        action.setVisible(false);
        b->setAction(&action, true);
        QVERIFY(!b->isVisibleTo(&later));
        action.setVisible(true);
        QVERIFY(b->isVisibleTo(&later));
    }

    // Every click writes the button's modal result into its form, zero included.
    void clickWritesTheModalResult_data()
    {
        QTest::addColumn<int>("buttonResult");
        QTest::newRow("zero") << 0;
        QTest::newRow("ok") << int(platform::mrOk);
    }

    void clickWritesTheModalResult()
    {
        QFETCH(int, buttonResult);
        TPictureButton* b = addButton(form.get(), 1);
        b->setModalResult(buttonResult);
        form->setModalResult(int(platform::mrAbort));
        clickThroughWindow(b);
        QCOMPARE(form->ModalResult(), buttonResult);
    }
};

QZ_TEST_MAIN(TestPicBtnAction)
#include "test_picbtn_action.moc"
