// The queue status window with long lists: the list keeps one item per line and the
// selection on the job the operator chose, through inserts above it, removals and a
// rebuild.
#include "common/inifile.h"
#include "server/queuemgr.h"
#include "server/stringids.h"
#include "tests/serverfixture.h"
#include "ui/frameloc.h"
#include "ui/qstatusdoc.h"
#include "ui/qstatusview.h"

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QListWidget>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

class QStatusViewTest : public testsupport::ServerFixture {
protected:
    void SetUp() override {
        testsupport::ServerConfig c;
        c.queues = {{"Laser", 0}, {"Text", 0}};
        StartServer(c);
        ASSERT_TRUE(app().OpenWindow(IDR_QSTATUS));
        doc = dynamic_cast<CQStatusDoc*>(app().FindDocument(IDR_QSTATUS));
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(WaitFor([&] { return doc->FindQueueLine("Text") >= 0; }));
        view = dynamic_cast<CQStatusView*>(CFrameLoc::FindFrame(IDR_QSTATUS)->widget());
        ASSERT_NE(view, nullptr);
    }
    void Post(CStatusRecord r) { frame().GetQueueMgr().PostStatus(r); }
    void AddJob(const std::string& queue, int seqno) {
        Post({{"Action", "AddItem"},
              {"QueueName", queue},
              {"Seqno", std::to_string(seqno)},
              {"UserID", "joe"},
              {"Activity", "Wait"}});
    }
    QListWidget& List() const { return *view->GetList(); }
    // What the screen shows of the list's viewport: the window's painted pixels.
    QImage OnScreen() const {
        QWidget* viewport = List().viewport();
        QWidget* top = viewport->window();
        const QPoint at = viewport->mapTo(top, QPoint(0, 0));
        QScreen* screen = top->windowHandle() ? top->windowHandle()->screen() : nullptr;
        if (!screen)
            return {};
        return screen
            ->grabWindow(top->winId(), at.x(), at.y(), viewport->width(), viewport->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The viewport drawn afresh from the document's lines as they are now, as far as the
    // window shows it.
    QImage Drawn() const {
        const QImage shown = OnScreen();
        return List()
            .viewport()
            ->grab()
            .toImage()
            .convertToFormat(QImage::Format_RGB32)
            .copy(0, 0, shown.width(), shown.height());
    }
    // Records as a receiver posts them, the event loop running between them.
    void Burst(int from, int to, bool updates) {
        for (int n = from; n <= to; ++n) {
            AddJob("Laser", n);
            ASSERT_EQ(List().count(), doc->GetLineCount()) << n;
            if (updates)
                Post({{"Action", "UpdateItem"},
                      {"QueueName", "Laser"},
                      {"Seqno", std::to_string(n)},
                      {"Activity", "Xfer"},
                      {"Percent", std::to_string(n % 100) + "%"}});
            QCoreApplication::processEvents();
        }
    }
    CQStatusDoc* doc = nullptr;
    CQStatusView* view = nullptr;
};

TEST_F(QStatusViewTest, SelectionStaysOnItsJobWhileTheListGrowsAndShrinks) {
    for (int n = 1; n <= 1500; ++n) {
        AddJob("Laser", n);
        AddJob("Text", n);
    }
    ASSERT_EQ(List().count(), doc->GetLineCount());
    List().setCurrentRow(doc->FindJobLine("Text", 700));
    ASSERT_EQ(doc->GetSelectedQueueName(), "Text");
    ASSERT_EQ(doc->GetSelectedSeqno(), 700);

    // Lines inserted above it: the list moves the selection, the document follows.
    Post({{"Action", "LastCmd"}, {"QueueName", "Text"}, {"Activity", "Recv"}});
    for (int n = 1501; n <= 1800; ++n) {
        AddJob("Laser", n);
        ASSERT_EQ(List().count(), doc->GetLineCount()) << n;
        ASSERT_EQ(doc->GetSelectedSeqno(), 700) << n;
        ASSERT_EQ(List().currentRow(), doc->FindJobLine("Text", 700)) << n;
    }
    QCoreApplication::processEvents(); // the list lays itself out
    EXPECT_EQ(doc->GetSelectedQueueName(), "Text");
    EXPECT_EQ(List().currentRow(), doc->FindJobLine("Text", 700));

    // Its line replaced and other lines removed: it stays on its job; the list keeps one
    // item per line.
    Post({{"Action", "UpdateItem"}, {"QueueName", "Text"}, {"Seqno", "700"}, {"Activity", "Hold"}});
    EXPECT_EQ(doc->GetSelection(), doc->FindJobLine("Text", 700));
    EXPECT_NE(doc->GetLine(doc->FindJobLine("Text", 700)).find("Hold"), std::string::npos);
    for (int n = 1; n <= 1800; n += 3) {
        Post({{"Action", "RemoveItem"}, {"QueueName", "Laser"}, {"Seqno", std::to_string(n)}});
        Post({{"Action", "RemoveItem"}, {"QueueName", "Text"}, {"Seqno", std::to_string(n + 1)}});
        ASSERT_EQ(List().count(), doc->GetLineCount()) << n;
    }
    Post({{"Action", "RemoveQueue"}, {"QueueName", "Laser"}});
    EXPECT_EQ(List().count(), doc->GetLineCount());
    EXPECT_EQ(doc->FindQueueLine("Text"), 0);
    // After the queue line and the last-command line: jobs 1 to 699 less 2, 5, ..., 698.
    EXPECT_EQ(doc->FindJobLine("Text", 700), 2 + 699 - 233);
    EXPECT_EQ(List().currentRow(), doc->FindJobLine("Text", 700));
    EXPECT_EQ(doc->GetSelectedSeqno(), 700);
}

TEST_F(QStatusViewTest, TheLastStateOfABurstIsPaintedOnceItEnds) {
    CFrameLoc::FindFrame(IDR_QSTATUS)->resize(500, 300);
    ASSERT_TRUE(WaitFor([&] { return !view->IsRepaintHeld(); }));
    // Many records a second: the list's items follow each at once, its paint a little later.
    Burst(1, 400, true);
    EXPECT_EQ(List().count(), doc->GetLineCount());
    // The last record changes a line in view; once the burst is over the screen shows it.
    const QImage before = OnScreen();
    ASSERT_FALSE(before.isNull()) << "the platform gives no picture of the window";
    Post({{"Action", "UpdateItem"},
          {"QueueName", "Laser"},
          {"Seqno", "1"},
          {"Activity", "Print"},
          {"Detail", "Page 99"},
          {"Percent", "99%"}});
    const QImage drawn = Drawn();
    EXPECT_NE(drawn, before);
    EXPECT_TRUE(WaitFor([&] { return OnScreen() == drawn; }, 20000));
}

TEST_F(QStatusViewTest, ASelectionKeptThroughABurstIsWhereTheListShowsIt) {
    CFrameLoc::FindFrame(IDR_QSTATUS)->resize(500, 300);
    AddJob("Text", 7);
    List().setCurrentRow(doc->FindJobLine("Text", 7));
    ASSERT_EQ(doc->GetSelectedSeqno(), 7);
    // Lines go in above it while the event loop runs: the selection moves with its job.
    Burst(1, 300, false);
    const int row = doc->FindJobLine("Text", 7);
    EXPECT_EQ(List().currentRow(), row);
    EXPECT_EQ(doc->GetSelectedQueueName(), "Text");
    EXPECT_EQ(doc->GetSelectedSeqno(), 7);
    // Its place is where a click finds it, at once: the list lays out what it owes first.
    List().scrollToItem(List().item(row));
    const QRect place = List().visualItemRect(List().item(row));
    EXPECT_EQ(List().indexAt(place.center()).row(), row);
    EXPECT_EQ(place.height(), view->GetLineHeight());
    // And the screen shows it selected once the burst is over.
    EXPECT_TRUE(WaitFor([&] { return OnScreen() == Drawn(); }, 20000));
}

// Another window active (a dialog over the main window, say): the selected line is still
// drawn in the active colours, not the faint ones of an inactive window.
TEST_F(QStatusViewTest, TheSelectionIsDrawnInTheActiveColoursWhileAnotherWindowIsActive) {
    CFrameLoc::FindFrame(IDR_QSTATUS)->resize(500, 300);
    AddJob("Text", 7);
    const int row = doc->FindJobLine("Text", 7);
    List().setCurrentRow(row);
    // A desktop whose inactive highlight is faint, as many give it.
    QPalette pal = List().palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xe8, 0xe8, 0xe8));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(0x60, 0x60, 0x60));
    List().setPalette(pal);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(WaitFor([&] { return other.isActiveWindow() && !view->isActiveWindow(); }));
    ASSERT_TRUE(WaitFor([&] { return !view->IsRepaintHeld(); }));
    const QRect place = List().visualItemRect(List().item(row));
    const QImage drawn = List().viewport()->grab(place).toImage();
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(drawn.pixelColor(drawn.width() - 2, drawn.height() / 2),
              pal.color(QPalette::Active, QPalette::Highlight));
}

// A first window, with no place of its own stored, shows whole lines: the queue's and a
// job's with every column full fit without scrolling.
TEST_F(QStatusViewTest, AFirstWindowIsWideEnoughForItsLines) {
    frame().resize(1200, 900);
    frame().OnCommand(ID_VIEW_QUEUESTATUS); // closed: it stores its place
    ASSERT_EQ(app().FindDocument(IDR_QSTATUS), nullptr);
    CIniFile(app().GetIniPath()).DeleteKey("WindowPos", "QueueStatus");
    ASSERT_TRUE(app().OpenWindow(IDR_QSTATUS));
    doc = dynamic_cast<CQStatusDoc*>(app().FindDocument(IDR_QSTATUS));
    ASSERT_TRUE(WaitFor([&] { return doc->FindQueueLine("Text") >= 0; }));
    view = dynamic_cast<CQStatusView*>(CFrameLoc::FindFrame(IDR_QSTATUS)->widget());
    Post({{"Action", "AddItem"},
          {"QueueName", "Laser"},
          {"Seqno", "9999"},
          {"UserID", "alice7"},
          {"Host", "host.example.com"},
          {"Title", "Quarterly report Q"},
          {"Activity", "Print"},
          {"Detail", "Page 99"},
          {"Percent", "100.0%"},
          {"Date", "Wed Sep 30 23:59:59 2026"}});
    ASSERT_TRUE(WaitFor([&] { return !view->IsRepaintHeld(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(List().horizontalScrollBar()->maximum(), 0)
        << "window " << CFrameLoc::FindFrame(IDR_QSTATUS)->width() << " px, lines "
        << view->GetHorizontalExtent() << " px";
}

} // namespace
