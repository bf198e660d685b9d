// The log window: today's lines, the 1024-line bound, fonts by first word, scrolling that
// keeps the selection, and copying the selected or all lines.
#include "server/mainframe.h"
#include "tests/serverfixture.h"
#include "ui/cmdtarget.h"
#include "ui/frameloc.h"
#include "ui/logdoc.h"
#include "ui/logview.h"

#include <QApplication>
#include <QClipboard>
#include <QListWidget>
#include <QMdiArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class LogViewTest : public testsupport::ServerFixture {
protected:
    void SetUp() override {
        StartServer();
        ASSERT_TRUE(app().OpenWindow(IDR_LOG));
        CFrameLoc* f = CFrameLoc::FindFrame(IDR_LOG);
        ASSERT_NE(f, nullptr);
        view = dynamic_cast<CLogView*>(f->widget());
        ASSERT_NE(view, nullptr);
        doc = dynamic_cast<CLogDoc*>(app().FindDocument(IDR_LOG));
        ASSERT_NE(doc, nullptr);
        f->resize(400, 300);
        frame().GetMdiArea()->setActiveSubWindow(f);
    }
    QListWidget& List() { return *view->GetList(); }
    void Select(std::initializer_list<int> rows) {
        List().clearSelection();
        for (const int r : rows)
            List().item(r)->setSelected(true);
    }
    // Whether the list shows its last item (it scrolls there with its next repaint).
    bool LastItemVisible() {
        const QRect item = List().visualItemRect(List().item(List().count() - 1));
        return List().viewport()->rect().intersects(item);
    }
    CLogView* view = nullptr;
    CLogDoc* doc = nullptr;
};

TEST_F(LogViewTest, OpensWithTodaysFileAndTakesNewLinesLive) {
    // The start-up lines came from the file, and the window is titled with its name.
    std::vector<std::string> fileLines;
    const std::string text = LogText();
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        fileLines.push_back(text.substr(start, end - start));
    EXPECT_EQ(view->GetLines(), fileLines);
    const std::string path = app().GetLogFilePath();
    EXPECT_EQ(view->windowTitle().toStdString(), path.substr(path.rfind('/') + 1));

    frame().WriteLog("the printer is out of paper", LOG_WARNING);
    EXPECT_EQ(view->GetLines().back(), "Warning: the printer is out of paper");
    EXPECT_EQ(List().count(), static_cast<int>(view->GetLines().size()));
}

TEST_F(LogViewTest, TheThousandAndTwentyFifthLineDropsTheFirst) {
    const int before = List().count();
    for (int i = before; i < 1024; ++i)
        doc->AddLine("Information: line " + std::to_string(i));
    ASSERT_EQ(List().count(), 1024);
    const std::string second = view->GetLines()[1];
    List().item(1023)->setSelected(true); // the operator picked the newest line
    const int extent = view->GetHorizontalExtent();

    const std::string newest = "Information: line 1024, the newest " + std::string(200, 'w');
    doc->AddLine(newest);
    EXPECT_EQ(List().count(), 1024);
    ASSERT_EQ(view->GetLines().size(), 1024u);
    EXPECT_EQ(view->GetLines().front(), second);
    EXPECT_EQ(view->GetLines().back(), newest);
    // The picked line kept its selection as it moved up by one; the newest is in view.
    EXPECT_TRUE(List().item(1022)->isSelected());
    EXPECT_FALSE(List().item(1023)->isSelected());
    EXPECT_TRUE(WaitFor([&] { return LastItemVisible(); }));
    // The horizontal extent follows the widest line and never shrinks.
    EXPECT_GT(view->GetHorizontalExtent(), extent);
    const int wide = view->GetHorizontalExtent();
    doc->AddLine("x");
    EXPECT_EQ(view->GetHorizontalExtent(), wide);
}

TEST_F(LogViewTest, LoadedLinesScrollToTheNewestAndAreBoundedToo) {
    std::vector<std::string> lines;
    for (int i = 0; i < 1100; ++i)
        lines.push_back("Information: loaded " + std::to_string(i));
    view->OnUpdate(LOGHINT_LOADFILE, &lines);
    ASSERT_EQ(view->GetLines().size(), 1024u);
    EXPECT_EQ(view->GetLines().back(), "Information: loaded 1099");
    EXPECT_EQ(view->GetLines().front(), "Information: loaded 76");
    EXPECT_TRUE(WaitFor([&] { return LastItemVisible(); }));
}

TEST_F(LogViewTest, FontByFirstWordInTimeErrorWarningAbortOrder) {
    using F = CLogView::LineFont;
    const struct {
        const char* line;
        F font;
    } cases[] = {
        {"Time: Wed May 07 10:00:00 1997", F::Underline},
        {"Error: cannot open the queue directory", F::Bold},
        {"Warning: Spool error", F::Italic},
        {"Abort: out of memory", F::BoldItalic},
        {"Information: Print server started", F::Normal},
        {"Timeout of a connection", F::Underline}, // the word is matched as a prefix
        {"error in lower case", F::Normal},
        {"", F::Normal},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view->FontForLine(c.line), c.font) << c.line;
}

TEST_F(LogViewTest, CopiesTheSelectedLinesOrAll) {
    for (int i = 0; i < 5; ++i)
        doc->AddLine("Information: copy " + std::to_string(i));
    const int n = List().count();
    Select({n - 5, n - 3, n - 1});
    frame().OnCommand(ID_EDIT_COPY);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Information: copy 0\r\nInformation: copy 2\r\nInformation: copy 4\r\n");
    EXPECT_EQ(frame().GetStatusText(), "Copied 3 lines to the clipboard");

    List().clearSelection();
    frame().OnCommand(ID_EDIT_COPY);
    std::string all;
    for (const std::string& line : view->GetLines())
        all += line + "\r\n";
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), all);
    EXPECT_EQ(frame().GetStatusText(), "Copied " + std::to_string(n) + " lines to the clipboard");
}

TEST_F(LogViewTest, CopyNeedsALine) {
    CCmdUI ui;
    ui.id = ID_EDIT_COPY;
    ASSERT_TRUE(view->OnUpdateCommand(ui));
    EXPECT_TRUE(ui.enabled); // the start-up lines are there

    // A fresh view with no lines yet.
    CLogView empty(*doc);
    CCmdUI none;
    none.id = ID_EDIT_COPY;
    ASSERT_TRUE(empty.OnUpdateCommand(none));
    EXPECT_FALSE(none.enabled);
}

TEST_F(LogViewTest, ClosingTheWindowLetsTheDocumentGo) {
    frame().OnCommand(ID_VIEW_LOG);
    WaitFor([] { return false; }, 20);
    EXPECT_EQ(app().FindDocument(IDR_LOG), nullptr);
    // Lines written now reach no window, and reopening loads the file again.
    frame().WriteLog("after close", LOG_INFO);
    ASSERT_TRUE(app().OpenWindow(IDR_LOG));
    auto* again = dynamic_cast<CLogView*>(CFrameLoc::FindFrame(IDR_LOG)->widget());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetLines().back(), "Information: after close");
}

// Lines pour in past the bound, about one a millisecond: the window keeps showing the
// newest ones (within a repaint's wait), not the oldest that are still kept.
TEST_F(LogViewTest, APouringStreamPastTheBoundKeepsTheNewestLinesInView) {
    int worst = 1024;
    for (int i = 0; i < 1800; ++i) {
        doc->AddLine("Information: stream " + std::to_string(i));
        WaitFor([] { return false; }, 1);
        if (i < 1300 || i % 20 != 0)
            continue;
        // The top row shown, some 100 lines behind the newest at the most.
        worst = std::min(worst, List().indexAt(QPoint(2, 2)).row());
    }
    EXPECT_GE(worst, 1024 - 400) << "the window showed line " << worst << " of 1024";
}

} // namespace
