// The main window's toolbar tips: the delays, moving between buttons, separators, keys,
// clicks and an inactive window, the status-bar prompts and Qt's own tips kept away.
#include "server/mainframe.h"
#include "tests/serverfixture.h"
#include "ui/bubble.h"
#include "ui/cmdtarget.h"
#include "ui/toolbarex.h"

#include <QApplication>
#include <QComboBox>
#include <QHelpEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

// Moves the pointer over the main window's toolbar and checks the tip window, its two timers and
// the status bar text. A move onto a button starts the settle timer; when that ends, either the
// show timer starts or, if tips are already showing, the next tip appears directly. The toolbars
// share one tip window and one tracking state, so SetUp clears both with CancelTips before a test
// begins. Buttons are found by the command id stored in their action's data.
constexpr UINT ID_NEW_QUEUE_CMD = 32779;
constexpr UINT ID_EDIT_QUEUES_CMD = 32774;

class ToolTipTest : public testsupport::ServerFixture {
protected:
    // The frame has to be active before the pointer moves, because an inactive window starts no
    // tips. CancelTips comes last so that it also clears whatever the parking move set off.
    void SetUp() override {
        StartServer();
        frame().show();
        frame().activateWindow();
        QApplication::setActiveWindow(&frame());
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frame()));
        bar = frame().findChild<CToolBarEx*>("toolbar");
        ASSERT_NE(bar, nullptr);
        tip = CToolBarEx::GetTipWindow();
        ASSERT_NE(tip, nullptr);
        MoveTo(frame().centralWidget(), {5, 5}); // start away from the toolbar
        CToolBarEx::CancelTips();
    }
    // Gives null when no action carries the id. An action without data reads as 0, so 0 is no use
    // as a search key.
    QWidget* Button(UINT id) {
        for (QAction* a : bar->actions()) {
            if (a->data().toUInt() == id)
                return bar->widgetForAction(a);
        }
        return nullptr;
    }
    QWidget* Separator() {
        for (QAction* a : bar->actions()) {
            if (a->isSeparator())
                return bar->widgetForAction(a);
        }
        return nullptr;
    }
    // The pointer moves onto widget at pos (its centre by default), as the window system
    // reports it.
    void MoveTo(QWidget* widget, QPoint pos = {}) {
        // A QPoint of (0, 0) counts as null, so the top left corner cannot be asked for; it
        // becomes the centre.
        if (pos.isNull())
            pos = widget->rect().center();
        // The event goes to the frame's window in frame coordinates, so the widget must lie inside
        // the frame.
        QTest::mouseMove(frame().windowHandle(), widget->mapTo(&frame(), pos));
    }
    // Waits only for the settling pause, not for a tip: afterwards the tip may be up or the show
    // timer may be running. A timeout marks the test as failed but returns only from this helper.
    void Settle() {
        ASSERT_TRUE(WaitFor([&] { return !tip->GetSettleTimer().isActive(); }));
    }
    std::string Status() { return frame().GetStatusText(); }

    CToolBarEx* bar = nullptr;
    CBubble* tip = nullptr;
};

TEST_F(ToolTipTest, FirstTipAfterASecondThenAfterTheSettlingPauseOnly) {
    frame().SetStatusText("before");
    MoveTo(Button(ID_NEW_QUEUE_CMD));
    EXPECT_TRUE(CToolBarEx::IsTracking());
    // This is not the command id: it is 0 for the New queue button and -1 over a separator.
    EXPECT_EQ(CToolBarEx::GetTipButton(), 0);
    // The pointer settles for 100 ms, then the show timer waits a second.
    EXPECT_TRUE(tip->GetSettleTimer().isActive());
    EXPECT_EQ(tip->GetSettleTimer().interval(), CBubble::kSettleMs);
    EXPECT_EQ(CBubble::kSettleMs, 100);
    Settle();
    EXPECT_TRUE(tip->GetShowTimer().isActive());
    EXPECT_EQ(tip->GetShowTimer().interval(), 1000);
    EXPECT_EQ(tip->GetTimerState(), 1);
    EXPECT_FALSE(tip->isVisible());
    // The status text changes together with the tip, not when the pointer arrives.
    EXPECT_EQ(Status(), "before");
    ASSERT_TRUE(WaitFor([&] { return tip->isVisible(); }));
    EXPECT_EQ(tip->GetText(), "New queue");
    EXPECT_EQ(Status(), "Create a new queue");
    EXPECT_EQ(tip->GetTimerState(), -1);
    EXPECT_TRUE(tip->IsShowing());
    // Half a pointer's height below the pointer.
    const QPoint pointer =
        Button(ID_NEW_QUEUE_CMD)->mapToGlobal(Button(ID_NEW_QUEUE_CMD)->rect().center());
    EXPECT_EQ(tip->pos(), pointer + QPoint(0, 16));

    // The next button: only the settling pause, no second timer.
    MoveTo(Button(ID_EDIT_QUEUES_CMD));
    EXPECT_FALSE(tip->isVisible());
    EXPECT_TRUE(tip->GetSettleTimer().isActive());
    Settle();
    EXPECT_TRUE(tip->isVisible());
    // Tips were already showing, so the end of the pause leads straight to the tip without
    // starting the one-second timer.
    EXPECT_FALSE(tip->GetShowTimer().isActive());
    EXPECT_EQ(tip->GetText(), "Edit queues");
    EXPECT_EQ(Status(), "Edit queue definitions and behaviors...");
}

TEST_F(ToolTipTest, ASeparatorHidesTheTipAndKeepsTracking) {
    MoveTo(Button(ID_NEW_QUEUE_CMD));
    ASSERT_TRUE(WaitFor([&] { return tip->isVisible(); }));
    MoveTo(Separator());
    EXPECT_FALSE(tip->isVisible());
    EXPECT_TRUE(CToolBarEx::IsTracking());
    EXPECT_EQ(CToolBarEx::GetTipButton(), -1);
    EXPECT_EQ(Status(), "For Help, press F1");
    // Still showing tips: back on a button it comes after the pause alone.
    MoveTo(Button(ID_NEW_QUEUE_CMD));
    Settle();
    EXPECT_TRUE(tip->isVisible());
}

TEST_F(ToolTipTest, KeyClickOrLeavingCancelsAndTheNextTipWaitsAgain) {
    // A click on the separator cancels the tip without running a button's command.
    const QPoint gap = Separator()->mapTo(&frame(), Separator()->rect().center());
    const struct {
        const char* name;
        std::function<void()> act;
    } cancels[] = {
        {"key", [this] { QTest::keyClick(&frame(), Qt::Key_Shift); }},
        {"click",
         [this, gap] {
             QTest::mousePress(frame().windowHandle(), Qt::LeftButton, {}, gap);
             QTest::mouseRelease(frame().windowHandle(), Qt::LeftButton, {}, gap);
         }},
        {"leave", [this] { MoveTo(frame().centralWidget()); }},
    };
    for (const auto& c : cancels) {
        MoveTo(Button(ID_EDIT_QUEUES_CMD));
        ASSERT_TRUE(WaitFor([&] { return tip->isVisible(); })) << c.name;
        c.act();
        EXPECT_FALSE(tip->isVisible()) << c.name;
        EXPECT_FALSE(tip->IsShowing()) << c.name;
        // Tracking must have ended too. This tells a cancel from merely passing over a separator,
        // which hides the tip but keeps tracking.
        EXPECT_FALSE(CToolBarEx::IsTracking()) << c.name;
        EXPECT_EQ(Status(), "For Help, press F1") << c.name;
        // Back on a button, the full second again.
        MoveTo(Button(ID_NEW_QUEUE_CMD));
        Settle();
        EXPECT_FALSE(tip->isVisible()) << c.name;
        EXPECT_TRUE(tip->GetShowTimer().isActive()) << c.name;
        // The show timer is still running here; stopping it and moving away gives the next case a
        // fresh start.
        CToolBarEx::CancelTips();
        MoveTo(frame().centralWidget());
    }
}

TEST_F(ToolTipTest, NoTipWhileTheWindowIsInactive) {
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The move is still delivered to the frame's window, so it is the lost activation that keeps
    // the timers from starting.
    MoveTo(Button(ID_NEW_QUEUE_CMD));
    EXPECT_FALSE(CToolBarEx::IsTracking());
    EXPECT_FALSE(tip->GetSettleTimer().isActive());
    EXPECT_FALSE(tip->GetShowTimer().isActive());
}

TEST_F(ToolTipTest, QtsOwnTipsOfTheButtonsAreKeptAway) {
    QWidget* button = Button(ID_NEW_QUEUE_CMD);
    const QPoint centre = button->rect().center();
    // Both events are sent straight to the button, as Qt would do when the pointer rests on it or
    // enters it. Neither may open Qt's tip or replace the status text.
    QHelpEvent help(QEvent::ToolTip, centre, button->mapToGlobal(centre));
    QApplication::sendEvent(button, &help);
    EXPECT_FALSE(QToolTip::isVisible());
    frame().SetStatusText("kept");
    QStatusTipEvent statusTip(QString::fromLatin1("Create a new queue"));
    QApplication::sendEvent(button, &statusTip);
    EXPECT_EQ(Status(), "kept");
    EXPECT_TRUE(frame().statusBar()->currentMessage().isEmpty());
}

TEST_F(ToolTipTest, PromptsShowTheTextBeforeTheTip) {
    // A null text is passed as an empty string, and the prompt then comes from the id. With id 0
    // the given text is shown as it stands.
    const struct {
        UINT id;
        const char* text;
        const char* shown;
    } cases[] = {
        {ID_NEW_QUEUE_CMD, nullptr, "Create a new queue"},
        {ID_VIEW_TOOLBAR, nullptr, "Show or hide the toolbar"}, // no tip part
        {57345, nullptr, "For Help, press F1"},
        {0, "a text of its own", "a text of its own"},
    };
    for (const auto& c : cases) {
        frame().OnSetMessageString(c.id, c.text ? c.text : "");
        EXPECT_EQ(Status(), c.shown) << c.id;
    }
    // A menu entry's status tip lands in pane 0 too, and leaving it gives the idle prompt.
    QStatusTipEvent menuTip(QString::fromLatin1("Show the queue status"));
    QApplication::sendEvent(&frame(), &menuTip);
    EXPECT_EQ(Status(), "Show the queue status");
    // The braces matter: with parentheses this line would declare a function instead of an event.
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(&frame(), &none);
    EXPECT_EQ(Status(), "For Help, press F1");
}

TEST_F(ToolTipTest, AChildControlGetsItsTipCentredBelowIt) {
    auto* extra = new CToolBarEx;
    ASSERT_TRUE(extra->Create(&frame()));
    auto* combo = new QComboBox;
    combo->setMinimumWidth(120);
    // The id is stored on the action that addWidget returns, which is how the control gets the
    // text of Edit queues.
    extra->addWidget(combo)->setData(ID_EDIT_QUEUES_CMD);
    frame().addToolBar(extra);
    // The condition is never true, so this only lets the event loop run briefly and lay out the
    // new toolbar before positions are used.
    WaitFor([] { return false; }, 20);
    MoveTo(combo);
    EXPECT_TRUE(CToolBarEx::IsTracking());
    EXPECT_EQ(CToolBarEx::GetTipControl(), static_cast<int>(ID_EDIT_QUEUES_CMD));
    ASSERT_TRUE(WaitFor([&] { return tip->isVisible(); }));
    EXPECT_EQ(tip->GetText(), "Edit queues");
    const QPoint topLeft = combo->mapToGlobal(QPoint(0, 0));
    // The tip's middle is set under the control's middle: with the control at x 200 and 120 wide,
    // a tip 60 wide starts at 200 + 60 - 30 = 230.
    EXPECT_EQ(tip->pos(), QPoint(topLeft.x() + combo->width() / 2 - tip->width() / 2,
                                 topLeft.y() + combo->height()));
    // From the control onto the main toolbar: the tip follows at once.
    MoveTo(Button(ID_NEW_QUEUE_CMD));
    Settle();
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->GetText(), "New queue");
    CToolBarEx::CancelTips();
    // Tips are cancelled before the toolbar is deleted, which takes the combo box with it.
    delete extra;
}

} // namespace
