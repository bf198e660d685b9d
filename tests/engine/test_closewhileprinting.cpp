// A close of the main window that arrives while a job prints waits for the job's end.
#include "common/inifile.h"
#include "engine/printjobstate.h"
#include "platform/messages.h"
#include "platform/printers.h"
#include "server/printengine.h"
#include "server/queuemgr.h"
#include "tests/cupsfixture.h"
#include "tests/serverfixture.h"
#include "tests/testsupport.h"

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The program's own scheduler, so that listing printers never reaches the machine's.
CupsScheduler& Cups() {
    static CupsScheduler scheduler;
    return scheduler;
}

// What the program looked like when a message posted right behind WM_CLOSE came in.
struct Snapshot {
    bool seen = false;
    bool busy = false;
    bool closePending = false;
    bool closed = false;
};

// A window whose only message takes a snapshot of the frame and the engine.
class Probe : public platform::MsgWindow {
public:
    LRESULT WindowProc(UINT msg, WPARAM, LPARAM) override {
        if (msg == platform::WM_USER) {
            snapshot.seen = true;
            snapshot.busy = GetPrintJobState().m_busy != FALSE;
            snapshot.closePending = GetMainFrame()->IsClosePending();
            snapshot.closed = GetMainFrame()->IsClosed();
        }
        return 0;
    }
    Snapshot snapshot;
};

int PdfPages(const std::string& pdf) {
    QProcess tool;
    tool.start("pdfinfo", {QString::fromStdString(pdf)});
    tool.waitForFinished(30000);
    const QString info = QString::fromUtf8(tool.readAllStandardOutput());
    for (const QString& line : info.split('\n'))
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toInt();
    return -1;
}

class CloseWhilePrinting : public ServerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(Cups().ok()) << Cups().error();
        ServerConfig config;
        config.queues = {{"text", 0}};
        StartServer(config);
        WriteFile(windir() + "/win.ini",
                  "[windows]\nspooler=yes\n[devices]\nFiles=PDF," + m_out.path() + "\n");
        // The test starts the job itself, so the scheduler must not.
        qm().SetQueueRunning("text", FALSE);
        CIniFile(QueueDir("text") + "/queue.ini")
            .WriteString("Settings", "Device", "Files,PDF," + m_out.path());
    }
    CQueueMgr& qm() { return frame().GetQueueMgr(); }

    // A complete text job as the LPD receiver stores it.
    std::string AddJob(const std::string& data) {
        const int seqno = qm().NextSeqno("text");
        EXPECT_GT(seqno, 0);
        EXPECT_TRUE(qm().StartControlFile("text", seqno, "cfA001host"));
        CDataFile file = qm().CreateDataFile("text", seqno, "dfA0host");
        EXPECT_TRUE(file.Write(data));
        EXPECT_TRUE(file.Close());
        EXPECT_TRUE(qm().ParseControlFile("Hclienthost\nPuser\nJjob\nldfA0host\n", seqno, "text"));
        qm().OnDataFileDone("text", seqno);
        qm().IsDone("text", seqno);
        return qm().GetJobIniPath("text", seqno);
    }
    std::vector<std::string> Pdfs() const {
        std::vector<std::string> files;
        for (const QString& f : QDir(QString::fromStdString(m_out.path())).entryList(QDir::Files))
            files.push_back(m_out.file(f.toStdString()));
        return files;
    }

    TempDir m_out;
};

} // namespace

TEST_F(CloseWhilePrinting, FrameClosesOnlyAfterTheJobEnded) {
    std::string text;
    for (int i = 1; i <= 1000; ++i)
        text += "line " + std::to_string(i) + " of a job that is closed under\n";
    const std::string jobIni = AddJob(text);

    // At the end of the frame's close the job must be over and its PDF complete.
    bool busyAtClose = true;
    std::size_t pdfsAtClose = 0;
    frame().SetCloseHandler([&] {
        busyAtClose = GetPrintJobState().m_busy != FALSE;
        pdfsAtClose = Pdfs().size();
    });
    // Both messages wait in the queue until the engine pumps at its first page boundary.
    Probe probe;
    platform::PostMessage(frame().GetSafeHwnd(), platform::WM_CLOSE, 0, 0);
    platform::PostMessage(&probe, platform::WM_USER, 0, 0);
    PrintJob(qm(), jobIni);

    ASSERT_TRUE(probe.snapshot.seen) << "the engine never pumped messages";
    EXPECT_TRUE(probe.snapshot.busy);
    EXPECT_TRUE(probe.snapshot.closePending);
    EXPECT_FALSE(probe.snapshot.closed);
    // PrintJob has returned: the close is on its way, not yet done.
    EXPECT_FALSE(frame().IsClosed());
    EXPECT_TRUE(WaitFor([&] { return frame().IsClosed(); }));
    EXPECT_FALSE(busyAtClose);
    EXPECT_EQ(pdfsAtClose, 1u);

    // The job ended cleanly: removed from the queue, every page in the one PDF.
    EXPECT_FALSE(FileExists(jobIni));
    EXPECT_NE(LogText().find("Finished printing job text:"), std::string::npos) << LogText();
    const std::vector<std::string> pdfs = Pdfs();
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_GT(PdfPages(pdfs[0]), 5);
    EXPECT_FALSE(frame().IsClosePending());
}
