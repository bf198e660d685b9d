// The print status window: the form fed by "Print" records, Copy, and Stop through the
// print engine, with a real job printed on a file printer.
#include "common/inifile.h"
#include "engine/printjobstate.h"
#include "platform/msgbox.h"
#include "platform/printers.h"
#include "server/mainframe.h"
#include "server/printengine.h"
#include "server/queuemgr.h"
#include "tests/cupsfixture.h"
#include "tests/serverfixture.h"
#include "ui/cmdtarget.h"
#include "ui/frameloc.h"
#include "ui/printstatdoc.h"
#include "ui/printstatview.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMdiArea>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using testsupport::CupsScheduler;
using testsupport::ServerConfig;
using testsupport::TempDir;
using testsupport::WriteFile;
using V = CPrintStatView;

CupsScheduler& Cups() {
    // Created at the first call and then shared by the tests that print. Tests that only feed
    // records to the form never call this, so they run without a scheduler.
    static CupsScheduler scheduler;
    return scheduler;
}

// Watches the form after each update the document passes on.
struct FormWatch : CView {
    std::function<void()> onUpdate;
    void OnUpdate(int hint, const void*) override {
        // Other hints are ignored, and so is an unset callback, because calling an empty
        // std::function throws.
        if (hint == PSHINT_STATUS && onUpdate)
            onUpdate();
    }
};

// Opens the print status window on a server with one queue and keeps its view and document. Tests
// send records through the frame as the server would, then read the fields back from the view.
// Both pointers belong to the window, so they are valid only while it is open.
class PrintStatTest : public testsupport::ServerFixture {
protected:
    void SetUp() override {
        ServerConfig c;
        c.queues = {{"text", 0}};
        StartServer(c);
        frame().GetQueueMgr().SetQueueRunning("text", FALSE); // only the test prints
        ASSERT_TRUE(app().OpenWindow(IDR_PRINTSTATUS));
        CFrameLoc* f = CFrameLoc::FindFrame(IDR_PRINTSTATUS);
        ASSERT_NE(f, nullptr);
        view = dynamic_cast<CPrintStatView*>(f->widget());
        doc = dynamic_cast<CPrintStatDoc*>(app().FindDocument(IDR_PRINTSTATUS));
        ASSERT_NE(view, nullptr);
        ASSERT_NE(doc, nullptr);
        // Copy is routed to the active window, so the tests that send it through the frame depend
        // on this.
        frame().GetMdiArea()->setActiveSubWindow(f);
    }
    std::string Text(int id) const { return view->GetControlText(id); }
    // Puts the question to the document directly, without the menus. A command the document does
    // not handle counts as disabled.
    bool CopyEnabled() const {
        CCmdUI ui;
        ui.id = ID_EDIT_COPY;
        return doc->OnUpdateCommand(ui) && ui.enabled;
    }
    // Taken by value, so a test can write the record as a braced list and NotifyStatusDocs still
    // gets a variable of its own.
    void Notify(CStatusRecord r) { frame().NotifyStatusDocs(r); }

    CPrintStatView* view = nullptr;
    CPrintStatDoc* doc = nullptr;
};

// Gives a value to each of the nine fields of the form. The title holds markup on purpose, to show
// whether a label would interpret it.
CStatusRecord FullRecord() {
    return {{"Action", "UpdateItem"},
            {"Activity", "Print"},
            {"QueueName", "text"},
            {"Seqno", "12"},
            {"UserID", "alice"},
            {"Host", "ws7"},
            {"Title", "<b>report</b>"},
            {"Printer", "Office"},
            {"Detail", "Page 2"},
            {"Percent", "40.0%"},
            {"Date", "Wed May 07 10:00:00 1997"}};
}

// While no job has printed, every field is empty (no placeholder where a value belongs),
// and the form's rows have the places they keep once a record fills them.
TEST_F(PrintStatTest, OpensWithEmptyFieldsAndCopyDisabled) {
    EXPECT_EQ(view->windowTitle().toStdString(), "Print Status");
    EXPECT_EQ(doc->GetTitle(), "Print Status");
    const int fields[] = {V::IDC_QUEUE,  V::IDC_ITEM,    V::IDC_USER, V::IDC_HOST,   V::IDC_TITLE,
                          V::IDC_DETAIL, V::IDC_PERCENT, V::IDC_DATE, V::IDC_PRINTER};
    for (int id : fields)
        EXPECT_EQ(Text(id), "") << id;
    EXPECT_EQ(Text(V::IDC_STOP), "&Stop");
    EXPECT_FALSE(CopyEnabled());
    // Records of other activities do not reach the form.
    Notify({{"Activity", "Wait"}, {"QueueName", "text"}, {"Seqno", "3"}});
    EXPECT_EQ(Text(V::IDC_QUEUE), "");
    EXPECT_FALSE(CopyEnabled());

    // The fields are found by their object names, which are their ids written as numbers.
    auto places = [&] {
        std::vector<int> tops;
        for (int id : fields)
            tops.push_back(view->findChild<QWidget*>(QString::number(id))->geometry().top());
        return tops;
    };
    // The layout has to be settled before the positions are read, here and again after the record.
    QCoreApplication::processEvents();
    const std::vector<int> idle = places();
    Notify(FullRecord());
    EXPECT_EQ(Text(V::IDC_QUEUE), "text");
    QCoreApplication::processEvents();
    // A row that took no height while it was empty would push the rows below it down once it was
    // filled.
    EXPECT_EQ(places(), idle);
}

TEST_F(PrintStatTest, FieldsKeepTheLastValueAnyRecordGaveThem) {
    Notify(FullRecord());
    EXPECT_TRUE(CopyEnabled());
    EXPECT_EQ(Text(V::IDC_TITLE), "<b>report</b>"); // shown as it came, not as markup
    EXPECT_EQ(Text(V::IDC_PRINTER), "Office");
    // A record with only a new percentage changes only that.
    Notify({{"Activity", "Print"}, {"Percent", "80.0%"}});
    const std::pair<int, const char*> after[] = {
        {V::IDC_QUEUE, "text"},     {V::IDC_ITEM, "12"},
        {V::IDC_USER, "alice"},     {V::IDC_HOST, "ws7"},
        {V::IDC_DETAIL, "Page 2"},  {V::IDC_PERCENT, "80.0%"},
        {V::IDC_PRINTER, "Office"}, {V::IDC_DATE, "Wed May 07 10:00:00 1997"}};
    for (const auto& [id, text] : after)
        EXPECT_EQ(Text(id), text) << id;
}

TEST_F(PrintStatTest, CopyGivesNineLinesInTheirOrder) {
    Notify(FullRecord());
    frame().OnCommand(ID_EDIT_COPY);
    // Each of the nine lines ends with CR LF, the last one too.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Queue: text\r\nItem: 12\r\nUser: alice\r\nHost: ws7\r\nTitle: <b>report</b>\r\n"
              "Printer: Office\r\nDetail: Page 2\r\nPercent: 40.0%\r\n"
              "Date: Wed May 07 10:00:00 1997\r\n");
    EXPECT_EQ(frame().GetStatusText(), "Copied print status to the clipboard");
}

TEST_F(PrintStatTest, CopyKeepsEveryLineAfterALongTitle) {
    CStatusRecord record = FullRecord();
    // A text of 3000 characters would crowd out the lines after the title if the copy were put
    // together in a buffer of limited size.
    const std::string title(3000, 't');
    record["Title"] = title;
    Notify(record);
    frame().OnCommand(ID_EDIT_COPY);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "Queue: text\r\nItem: 12\r\nUser: alice\r\nHost: ws7\r\nTitle: " + title +
                  "\r\nPrinter: Office\r\nDetail: Page 2\r\nPercent: 40.0%\r\n"
                  "Date: Wed May 07 10:00:00 1997\r\n");
}

// What the screen shows of the form: the window's painted pixels, as far as it shows them.
QImage OnScreen(QWidget& form) {
    QWidget* top = form.window();
    // The grab below takes coordinates within the top-level window, so the form's corner is
    // translated to them.
    const QPoint at = form.mapTo(top, QPoint(0, 0));
    // The handle is null until the window has been created natively; the caller then gets a null
    // image.
    QScreen* screen = top->windowHandle() ? top->windowHandle()->screen() : nullptr;
    if (!screen)
        return {};
    // Reads the pixels already on the screen, unlike QWidget::grab, which has the widget draw
    // itself anew. Both pictures are converted to one format so that they can be compared
    // directly.
    return screen->grabWindow(top->winId(), at.x(), at.y(), form.width(), form.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

TEST_F(PrintStatTest, TheLastRecordOfAJobPrintingPageByPageIsPainted) {
    ASSERT_TRUE(WaitFor([&] { return !view->IsRepaintHeld(); }));
    // Page after page, the event loop running between them: the fields follow each record.
    for (int page = 1; page <= 300; ++page) {
        CStatusRecord r = FullRecord();
        r["Detail"] = "Page " + std::to_string(page);
        Notify(r);
        ASSERT_EQ(Text(V::IDC_DETAIL), "Page " + std::to_string(page));
        QCoreApplication::processEvents();
    }
    const QImage before = OnScreen(*view);
    ASSERT_FALSE(before.isNull()) << "the platform gives no picture of the window";
    // No events are handled after this record, so its repaint may still be held back. No further
    // record follows that could bring the form up to date.
    Notify({{"Activity", "Print"}, {"Detail", "Done"}, {"Percent", "100.0%"}});
    // The form drawn afresh once its repaint is let through: the screen shows the same.
    ASSERT_TRUE(WaitFor([&] { return !view->IsRepaintHeld(); }));
    // Cut to the size of the screen picture, which may be smaller than the form when part of it is
    // off the screen.
    const QImage drawn = view->grab()
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32)
                             .copy(0, 0, before.width(), before.height());
    // Proves that the last record changes the picture. If both were equal, the comparison below
    // would pass with the old content still on the screen.
    EXPECT_NE(drawn, before);
    EXPECT_TRUE(WaitFor([&] { return OnScreen(*view) == drawn; }, 20000));
}

TEST_F(PrintStatTest, StopWithNoJobPrintingDoesNothing) {
    ASSERT_FALSE(IsPrintEngineBusy());
    // With no job to take it up, a request set here would still be there when the next one starts.
    view->GetStopButton()->click();
    EXPECT_FALSE(GetPrintJobState().m_stopRequest);
    EXPECT_EQ(Text(V::IDC_QUEUE), "");
}

// ---- A real job ----

class PrintStatJobTest : public PrintStatTest {
protected:
    void SetUp() override {
        // Checked before anything else is started, so a missing scheduler is reported as such and
        // not as a failed print.
        ASSERT_TRUE(Cups().ok()) << Cups().error();
        platform::InstallPrinterSections();
        PrintStatTest::SetUp();
        // Written after the base SetUp, which starts the server. The queue's Device entry below
        // has to name the same printer and directory as this list.
        WriteFile(windir() + "/win.ini",
                  "[windows]\nspooler=yes\n[devices]\nOffice=PDF," + out.path() + "\n");
        CIniFile(QueueDir("text") + "/queue.ini")
            .WriteString("Settings", "Device", "Office,PDF," + out.path());
        // Records what the form shows after each update, as detail and percentage together, for
        // example "Start 0.0%".
        watch.onUpdate = [this] {
            steps.push_back(Text(V::IDC_DETAIL) + " " + Text(V::IDC_PERCENT));
        };
        // Added once the form's own view is attached, since the watch reads the form's fields and
        // not the record.
        doc->AddView(&watch);
    }
    void TearDown() override {
        // The watch is a member of the fixture, not of the window, so it is detached before the
        // base class closes the document. The document is looked up again in case the window is
        // already gone.
        if (CDocument* d = app().FindDocument(IDR_PRINTSTATUS))
            d->RemoveView(&watch);
        PrintStatTest::TearDown();
    }
    // Takes a job through the queue manager's own steps for a received one. The data file is
    // written and closed before the control file that names it is parsed, and the job is then
    // reported as done. The result is the ini path that PrintJob takes.
    std::string AddJob(const std::string& data) {
        CQueueMgr& qm = frame().GetQueueMgr();
        const int seqno = qm.NextSeqno("text");
        EXPECT_TRUE(qm.StartControlFile("text", seqno, "cfA001host"));
        CDataFile file = qm.CreateDataFile("text", seqno, "dfA0host");
        EXPECT_TRUE(file.Write(data));
        EXPECT_TRUE(file.Close());
        // The user bob and the host clienthost in this text are the values the form is later
        // expected to show.
        EXPECT_TRUE(qm.ParseControlFile("Hclienthost\nPbob\nJletter\nldfA0host\n", seqno, "text"));
        qm.OnDataFileDone("text", seqno);
        qm.IsDone("text", seqno);
        return qm.GetJobIniPath("text", seqno);
    }
    // The pages of the newest PDF of the file printer.
    int PrintedPages() const {
        // Sorted by time, so the newest file comes first.
        QStringList pdfs =
            QDir(QString::fromStdString(out.path())).entryList({"*.pdf"}, QDir::Files, QDir::Time);
        if (pdfs.isEmpty())
            return 0;
        QProcess p;
        p.start("pdftotext", {QString::fromStdString(out.file(pdfs.front().toStdString())), "-"});
        p.waitForFinished(30000);
        // pdftotext ends each page with a form feed, so their number is the number of pages. If
        // the program cannot be run, the output is empty and the result is 0.
        return static_cast<int>(p.readAllStandardOutput().count('\f'));
    }

    TempDir out;
    FormWatch watch;
    std::vector<std::string> steps;
};

TEST_F(PrintStatJobTest, AJobMovesTheFormFromStartToDone) {
    PrintJob(frame().GetQueueMgr(), AddJob("page one\n\fpage two\n"));
    // Fatal because the first step is read next. The log is added to the message to show why a job
    // did not print.
    ASSERT_GE(steps.size(), 2u) << LogText();
    EXPECT_EQ(steps.front(), "Start 0.0%");
    EXPECT_EQ(Text(V::IDC_PERCENT), "Done");
    EXPECT_EQ(Text(V::IDC_QUEUE), "text");
    EXPECT_EQ(Text(V::IDC_USER), "bob");
    EXPECT_EQ(Text(V::IDC_HOST), "clienthost");
    // The percentage is "Done" by now, so this looks for the step "Page 2 Done": the page detail
    // was still in place when the last percentage arrived.
    EXPECT_NE(std::find(steps.begin(), steps.end(), "Page 2 " + Text(V::IDC_PERCENT)), steps.end())
        << "the page detail was shown";
    // One form feed in the data separates two pages.
    EXPECT_EQ(PrintedPages(), 2) << LogText();
}

TEST_F(PrintStatJobTest, StopWhilePrintingAsksTheEngineForPrintControl) {
    // Stop is pressed as soon as the form shows the first page.
    bool pressed = false;
    // Noted right after the click, because the flag is cleared again before the job ends.
    bool requested = false;
    // Replaces the recorder from SetUp, so steps stays empty in this test.
    watch.onUpdate = [&] {
        // More than one record may show the first page, so the button is pressed only the first
        // time.
        if (!pressed && Text(V::IDC_DETAIL) == "Page 1") {
            pressed = true;
            view->GetStopButton()->click();
            requested = GetPrintJobState().m_stopRequest;
        }
    };
    int offered = 0;
    platform::SetDialogResponder([&](QDialog&) {
        ++offered; // the Print Control dialog, where this program has one
        return platform::IDCANCEL;
    });
    PrintJob(frame().GetQueueMgr(), AddJob("page one\n\fpage two\n\fpage three\n"));
    // The responder refers to a local counter, so it is taken away before that goes out of scope.
    platform::SetDialogResponder(nullptr);
    ASSERT_TRUE(pressed) << LogText();
    EXPECT_TRUE(requested);
    // The output path took the request up.
    EXPECT_FALSE(GetPrintJobState().m_stopRequest);
    // One request may open the dialog once at most; a program without the dialog gives 0.
    EXPECT_LE(offered, 1);
}

} // namespace
