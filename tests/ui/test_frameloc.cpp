// Child frames: rectangles stored when they close, restored when they open, forgotten
// when the screen size changed.
#include "common/inifile.h"
#include "tests/serverfixture.h"
#include "ui/cmdtarget.h"
#include "ui/frameloc.h"
#include "ui/splashdlg.h"
#include "ui/windowpos.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

using testsupport::ServerConfig;

// Gives the primary screen's size in the form the tests store under "Desktop size": width, comma,
// height, so 800 by 600 reads "800,600". A test that stores this text starts on an unchanged
// screen, while any other text stands for a changed one.
std::string ScreenSize() {
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    return std::to_string(g.width()) + "," + std::to_string(g.height());
}

class FrameLocTest : public testsupport::ServerFixture {
protected:
    // The text of windowPos ends the settings, so it must consist of whole "key=value" lines. The
    // directories are made before the start because the settings name one of them, and the parent
    // comes first because mkdir makes one level at a time.
    void Start(const std::string& windowPos) {
        ServerConfig c;
        c.settings = "[Queues]\nQueue1=Laser\n[Laser]\nqueuedir=" + windir() +
                     "/queues/Laser\n[WindowPos]\n" + windowPos;
        ::mkdir((windir() + "/queues").c_str(), 0755);
        ::mkdir((windir() + "/queues/Laser").c_str(), 0755);
        StartServer(c);
        // The condition is never true, so the wait runs its full time and lets work left over from
        // the start finish.
        WaitFor([] { return false; }, 50);
    }
    // Opens the ini file anew at each call, so a test sees what has been written by then. A
    // forgotten key reads as an empty string.
    std::string Stored(const char* key) {
        return CIniFile(app().GetIniPath()).GetString("WindowPos", key);
    }
};

TEST_F(FrameLocTest, EachKindStoresAndRestoresItsRectangle) {
    Start("Desktop size=" + ScreenSize() + "\nVisible=Log\n");
    const struct {
        UINT command;
        int id;
        const char* key;
        QRect rect;
    } kinds[] = {{ID_VIEW_QUEUESTATUS, IDR_QSTATUS, "QueueStatus", {20, 30, 300, 200}},
                 {ID_VIEW_PRINTSTATUS, IDR_PRINTSTATUS, "PrintStatus", {40, 50, 310, 210}},
                 {ID_VIEW_LOG, IDR_LOG, "Log", {60, 70, 320, 220}}};
    for (const auto& k : kinds) {
        // The command is a toggle: sent to a window that is already open it would close it, so it
        // goes out just when the frame is missing.
        if (!CFrameLoc::FindFrame(k.id))
            frame().OnCommand(k.command);
        CFrameLoc* f = CFrameLoc::FindFrame(k.id);
        ASSERT_NE(f, nullptr) << k.key;
        f->setGeometry(k.rect);
        frame().OnCommand(k.command); // closes it
        WaitFor([] { return false; }, 20);
        const QRect r = k.rect;
        // The file holds left, top, right and bottom, with right = left + width: {20, 30, 300,
        // 200} gives "20,30,320,230". QRect::right() would be one less, 319, so the sums are
        // written out.
        EXPECT_EQ(Stored(k.key), std::to_string(r.left()) + "," + std::to_string(r.top()) + "," +
                                     std::to_string(r.left() + r.width()) + "," +
                                     std::to_string(r.top() + r.height()))
            << k.key;
        frame().OnCommand(k.command); // reopens where it was
        ASSERT_NE(CFrameLoc::FindFrame(k.id), nullptr);
        EXPECT_EQ(CFrameLoc::FindFrame(k.id)->geometry(), k.rect) << k.key;
    }
}

TEST_F(FrameLocTest, MaximizedFrameStoresItsRestoredRectangle) {
    Start("Desktop size=" + ScreenSize() + "\nQueueStatus=15,25,415,325\n");
    CFrameLoc* f = CFrameLoc::FindFrame(IDR_QSTATUS);
    ASSERT_NE(f, nullptr);
    // The stored corners turn back into a size: 415 - 15 = 400 wide and 325 - 25 = 300 high.
    EXPECT_EQ(f->geometry(), QRect(15, 25, 400, 300));
    f->showMaximized();
    WaitFor([] { return false; }, 20);
    // Closes the window while it is maximized. The stored text must still be the normal rectangle,
    // or the next opening would take the full area for it.
    frame().OnCommand(ID_VIEW_QUEUESTATUS);
    EXPECT_EQ(Stored("QueueStatus"), "15,25,415,325");
}

TEST_F(FrameLocTest, ANewScreenSizeForgetsChildRectangles) {
    Start("Desktop size=1,1\nQueueStatus=15,25,415,325\nPrintStatus=1,2,3,4\nLog=5,6,7,8\n");
    for (const char* key : {"QueueStatus", "PrintStatus", "Log"})
        EXPECT_EQ(Stored(key), "") << key;
    EXPECT_EQ(Stored("Desktop size"), ScreenSize());
    CFrameLoc* f = CFrameLoc::FindFrame(IDR_QSTATUS);
    ASSERT_NE(f, nullptr);
    // The window opens all the same; just its old corner must not come back.
    EXPECT_NE(f->geometry().topLeft(), QPoint(15, 25));
}

TEST_F(FrameLocTest, AMalformedRectangleIsIgnored) {
    Start("Desktop size=" + ScreenSize() + "\nQueueStatus=15,25,415\n");
    CFrameLoc* f = CFrameLoc::FindFrame(IDR_QSTATUS);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->geometry().topLeft(), QPoint(15, 25));
}

TEST_F(FrameLocTest, ARectangleOfNoSizeOrOutOfReachIsNoRectangle) {
    Start("Desktop size=" + ScreenSize() + "\n");
    const std::string cases[] = {
        "a,b,c,d",             // four non-numbers
        "15,25,15,325",        // no width
        "15,25,415,25",        // no height
        "10,20,300,200x",      // more than four numbers hold
        "5000,5000,5400,5300", // beyond the client area
        "-900,25,-500,325",    // left of it
        "15,-400,415,-100",    // the title bar above it
    };
    for (const std::string& stored : cases) {
        SCOPED_TRACE(stored);
        if (CFrameLoc::FindFrame(IDR_QSTATUS))
            frame().OnCommand(ID_VIEW_QUEUESTATUS); // closes it, storing its rectangle
        WaitFor([] { return false; }, 20);
        // Written after the close, which stores the window's own rectangle and would overwrite
        // this text, and before the command that opens the window and reads it.
        CIniFile(app().GetIniPath()).WriteString("WindowPos", "QueueStatus", stored);
        frame().OnCommand(ID_VIEW_QUEUESTATUS);
        CFrameLoc* f = CFrameLoc::FindFrame(IDR_QSTATUS);
        ASSERT_NE(f, nullptr);
        const QRect g = f->geometry();
        EXPECT_GT(g.width(), 50);
        EXPECT_GT(g.height(), 50);
        // The viewport's rectangle starts at 0,0, so a corner at -900 or 5000 taken from the
        // stored text would fail here.
        const QRect client = f->mdiArea()->viewport()->rect();
        EXPECT_TRUE(client.contains(g.topLeft())) << g.x() << "," << g.y();
    }
}

} // namespace

namespace {

// The splash sits on the middle of the main window where that window was placed, or of
// the screen while the window is hidden.
TEST(SplashDlg, IsCentredOnThePlacedOwnerOrTheScreen) {
    QWidget owner;
    owner.setGeometry(120, 90, 700, 500);
    CSplashDlg splash(&owner);
    splash.OnInitDialog();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Centres are whole pixels, so halving odd sizes can put each axis off by one; the two axes
    // together allow 2.
    EXPECT_LE((splash.geometry().center() - screen.center()).manhattanLength(), 2);

    owner.show();
    owner.move(300, 200); // placed after the splash was made
    splash.CenterOnOwner();
    EXPECT_LE((splash.geometry().center() - owner.frameGeometry().center()).manhattanLength(), 2);
}

} // namespace
