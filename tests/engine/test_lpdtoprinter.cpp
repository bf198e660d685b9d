// From client to printer: a job sent by the CUPS lpd backend reaches the printing path of
// its queue on a CUPS destination and prints there, and a printer problem suspends the queue.
#include "common/inifile.h"
#include "platform/printers.h"
#include "server/queuemgr.h"
#include "tests/cupsfixture.h"
#include "tests/serverfixture.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace {

CupsScheduler& Cups() {
    static CupsScheduler scheduler;
    return scheduler;
}

class LpdToPrinter : public ServerFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(Cups().ok()) << Cups().error();
        platform::InstallPrinterSections();
        m_port = FreeTcpPort();
        ServerConfig config;
        config.protocols = "[Protocols]\nProto1=lpd:" + std::to_string(m_port) + "\n";
        config.settings = "[Security]\nPort=1\n"; // the backend sends from any port
        config.queues = {{"raw", 1}};
        StartServer(config);
        WriteFile(windir() + "/win.ini", "[windows]\nspooler=yes\n");
        boxes.clear(); // start-up boxes are not ours
    }

    // The job INIs of the queue's jobs, in arrival order.
    std::vector<std::string> Jobs() { return frame().GetQueueMgr().GetQueueJobs("raw"); }

    int m_port = 0;
};

TEST_F(LpdToPrinter, JobReachesItsPathAndAPrinterProblemSuspendsTheQueue) {
    ASSERT_EQ(Cups().AddRawPrinter("desk"), "");
    CIniFile queueIni(QueueDir("raw") + "/queue.ini");
    queueIni.WriteString("Settings", "Device", "desk,CUPS,CUPS:");
    const std::string file = root() + "/report.txt";
    WriteFile(file, "raw bytes\n");

    // Printed on the destination and removed.
    ASSERT_EQ(SendWithCupsLpd(m_port, "raw", "alice", file), 0);
    // The server prints from its event loop: the wait must run it, or a backend that is
    // done before the scheduler's turn leaves the job unprinted.
    RecordingListener* printer = Cups().Recorder("desk");
    ASSERT_TRUE(WaitFor([&] { return !printer->Connections().empty(); }, 60000))
        << LogText() << Cups().LogTail();
    EXPECT_NE(printer->Connections()[0].find("raw bytes\n"), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return Jobs().empty(); })) << LogText();
    EXPECT_EQ(queueIni.GetString("Settings", "Status"), "Operational");

    // The destination goes away: the next job suspends the queue.
    ASSERT_EQ(Cups().RunTool("lpadmin", {"-x", "desk"}), 0);
    ASSERT_EQ(SendWithCupsLpd(m_port, "raw", "alice", file), 0);
    ASSERT_TRUE(WaitFor([&] { return queueIni.GetInt("Settings", "Running", 1) == 0; }))
        << LogText();
    EXPECT_EQ(queueIni.GetString("Settings", "Status"), "Printer 'desk' not defined by Windows");
    ASSERT_EQ(Jobs().size(), 1u);
    const CIniFile second(Jobs()[0]);
    EXPECT_EQ(second.GetInt("Settings", "Hold", 0), 1);
    EXPECT_EQ(second.GetInt("Settings", "Print", 1), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind("Printer 'desk' is not defined by Windows\nVolen has suspended "
                             "queue raw",
                             0),
              0u);
}

} // namespace
