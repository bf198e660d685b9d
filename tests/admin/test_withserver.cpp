// The administrator against a running volen program: the display mode it follows.
#include "admin/admindlg.h"
#include "common/inifile.h"
#include "platform/msgbox.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include "ui/selectdirdlg.h"

#include <QComboBox>
#include <QDialog>

#include <csignal>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

// One volen process on a temporary configuration, stopped with SIGTERM.
class RunningServer {
public:
    explicit RunningServer(const TempDir& dir) : m_dir(dir) {
        const std::string exe = BinaryDir() + "/volen";
        std::vector<std::string> env = {"VOLEN_WINDIR=" + dir.path(), "QT_QPA_PLATFORM=offscreen",
                                        "HOME=" + dir.path(), "XDG_RUNTIME_DIR=" + dir.path()};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        if (::posix_spawn(&m_pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
    }
    ~RunningServer() { Stop(); }
    // TRUE once the program listens for broadcasts.
    bool WaitUntilListening() const {
        const std::string socket = m_dir.file("volen/" + std::to_string(m_pid));
        for (int i = 0; i < 200 && m_pid > 0; ++i) {
            if (FileExists(socket))
                return true;
            ::usleep(50000);
        }
        return false;
    }
    // Ends the program in order; its exit code, -1 when it did not end normally.
    int Stop() {
        if (m_pid <= 0)
            return -1;
        ::usleep(300000); // let the broadcast in before the signal
        ::kill(m_pid, SIGTERM);
        int status = 0;
        const pid_t pid = m_pid;
        m_pid = -1;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

private:
    const TempDir& m_dir;
    pid_t m_pid = -1;
};

class WithServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FileExists(BinaryDir() + "/volen"))
            GTEST_SKIP() << "the volen program is not built";
        ::setenv("VOLEN_WINDIR", dir.path().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        platform::SetMessageBoxResponder([this](const std::string& text, UINT) {
            boxes.push_back(text);
            return platform::IDOK;
        });
        ::mkdir(dir.file("queues").c_str(), 0755);
        ::mkdir(dir.file("queues/text").c_str(), 0755);
        WriteFile(dir.file("queues/text/queue.ini"), "[Settings]\nEnabled=1\nRunning=1\n");
        WriteFile(dir.file("protocol.ini"), testsupport::FreeLpdProtocols());
        WriteFile(dir.file("volen.ini"),
                  "[Settings]\nQueueDir=" + dir.file("queues") + "\nIni=" + dir.file("volen.ini") +
                      "\n[Queues]\nQueue1=Text\n[Text]\nqueuedir=" + dir.file("queues/text") +
                      "\n[WindowPos]\nMain=0,1,-1,-1,-1,-1,10,20,610,460\n");
    }
    void TearDown() override {
        platform::SetMessageBoxResponder(nullptr);
        ::unsetenv("VOLEN_WINDIR");
    }
    // Picks a display mode in a fresh dialog and sets it.
    void SetDisplay(const QString& mode) {
        CAdminDlg dlg;
        dlg.OnInitDialog();
        dlg.DisplayList()->setCurrentIndex(dlg.DisplayList()->findText(mode));
        dlg.OnSetDisplay();
    }
    unsigned StoredShowCommand() const {
        unsigned flags = 0, show = 99;
        std::sscanf(CIniFile(dir.file("volen.ini")).GetString("WindowPos", "Main").c_str(),
                    "%u,%u,", &flags, &show);
        return show;
    }

    TempDir dir;
    std::vector<std::string> boxes;
};

} // namespace

// The server saves how its window is shown when it ends: hidden only when it followed
// the message, shown again only when it followed the second one.
TEST_F(WithServer, SetDisplayHidesAndShowsTheMainWindow) {
    {
        RunningServer server(dir);
        ASSERT_TRUE(server.WaitUntilListening());
        SetDisplay("Hidden");
        EXPECT_EQ(server.Stop(), 0);
    }
    EXPECT_EQ(StoredShowCommand(), 0u);
    {
        RunningServer server(dir);
        ASSERT_TRUE(server.WaitUntilListening());
        SetDisplay("Normal");
        EXPECT_EQ(server.Stop(), 0);
    }
    EXPECT_EQ(StoredShowCommand(), 1u);
    EXPECT_TRUE(boxes.empty());
}

namespace {

// Sends one LPD job (control file first) to 127.0.0.1:port with plain blocking sockets:
// the server is another process.
bool SendLpdJob(int port, const std::string& queue, int n, const std::string& data) {
    const int s = ConnectLoopback(port);
    if (s < 0)
        return false;
    const auto sendAll = [s](const std::string& bytes) { return SendAll(s, bytes); };
    const auto acked = [s] {
        char ack = 1;
        return ::recv(s, &ack, 1, 0) == 1 && ack == 0;
    };
    const std::string name = "A00" + std::to_string(n) + "host";
    const std::string control = "Hhost\nPalice\nJjob" + std::to_string(n) + "\nldf" + name + "\n";
    const bool ok = sendAll("\x02" + queue + "\n") && acked() &&
                    sendAll("\x02" + std::to_string(control.size()) + " cf" + name + "\n") &&
                    acked() && sendAll(control + std::string(1, '\0')) && acked() &&
                    sendAll("\x03" + std::to_string(data.size()) + " df" + name + "\n") &&
                    acked() && sendAll(data + std::string(1, '\0')) && acked();
    ::close(s);
    return ok;
}

// LPD "print any waiting jobs" for queue; true once the server has answered and closed.
bool StartQueueByLpd(int port, const std::string& queue) {
    const int s = ConnectLoopback(port);
    if (s < 0)
        return false;
    bool ok = SendAll(s, "\x01" + queue + "\n");
    char reply[256];
    ssize_t got = 0;
    while (ok && (got = ::recv(s, reply, sizeof reply, 0)) > 0) {
    }
    ok = ok && got == 0;
    ::close(s);
    return ok;
}

std::vector<std::string> CurrentJobs(const std::string& settings) {
    std::vector<std::string> keys;
    CIniFile(settings).GetKeys("CurrentJobs", keys);
    return keys;
}

int CountFiles(const std::string& dir, const std::string& suffix) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        n += name.size() > suffix.size() &&
             name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    return n;
}

bool Eventually(const std::function<bool()>& pred, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (pred())
            return true;
        ::usleep(50000);
    }
    return pred();
}

} // namespace

// Three jobs wait in a suspended queue; the administrator moves the queue's directory
// while the server runs; each job then prints exactly once, from the new directory.
TEST_F(WithServer, MovedQueuePrintsEachWaitingJobOnce) {
    const int port = FreeTcpPort();
    const std::string out = dir.file("out");
    ::mkdir(out.c_str(), 0755);
    WriteFile(dir.file("protocol.ini"), "[Protocols]\nProto1=lpd:" + std::to_string(port) + "\n");
    WriteFile(dir.file("win.ini"), "[windows]\nspooler=yes\n[devices]\nFiles=PDF," + out + "\n");
    WriteFile(dir.file("queues/text/queue.ini"),
              "[Settings]\nEnabled=1\nRunning=0\nType=0\nDevice=Files,PDF," + out + "\n");
    const std::string settings = dir.file("volen.ini");
    WriteFile(settings, ReadFile(settings) + "[Security]\nPort=1\n");
    ::setenv("CUPS_SERVER", dir.file("no-cups.sock").c_str(), 1); // file printers only

    RunningServer server(dir);
    ASSERT_TRUE(server.WaitUntilListening());
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(SendLpdJob(port, "Text", n, "page of job " + std::to_string(n) + "\n"));
    ASSERT_TRUE(Eventually([&] { return CurrentJobs(settings).size() == 3; }, 20));
    EXPECT_EQ(CountFiles(out, ".pdf"), 0);

    // Resume the queue on disk, then move it: the server learns both from the move.
    CIniFile(dir.file("queues/text/queue.ini")).WriteInt("Settings", "Running", 1);
    const std::string target = dir.file("moved");
    ::mkdir(target.c_str(), 0755);
    platform::SetDialogResponder([target](QDialog& d) {
        auto& chooser = dynamic_cast<CSelectDirDlg&>(d);
        chooser.SetCurrentDirectory(target);
        chooser.OnSelect();
        return platform::IDOK;
    });
    CAdminDlg dlg;
    dlg.OnInitDialog();
    dlg.OnBrowseQueueDir();
    dlg.OnSetQueueDir();
    platform::SetDialogResponder(nullptr);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(CIniFile(settings).GetString("Text", "queuedir"), target);

    EXPECT_TRUE(Eventually([&] { return CountFiles(out, ".pdf") == 3; }, 60));
    EXPECT_TRUE(Eventually([&] { return CurrentJobs(settings).empty(); }, 10));
    ::sleep(2); // nothing more may print
    EXPECT_EQ(CountFiles(out, ".pdf"), 3);
    EXPECT_EQ(CountFiles(target, ".ini"), 1); // only queue.ini is left there
    // Only queue.ini stays: no job file that a move back would print again.
    EXPECT_EQ(CountFiles(dir.file("queues/text"), ".ini"), 1);
    EXPECT_EQ(server.Stop(), 0);
    ::unsetenv("CUPS_SERVER");
}

namespace {

// A suspended text queue printing to a file printer in out, served by LPD on port.
class MovesWithServer : public WithServer {
protected:
    void SetUp() override {
        WithServer::SetUp();
        if (IsSkipped())
            return;
        port = FreeTcpPort();
        out = dir.file("out");
        ::mkdir(out.c_str(), 0755);
        WriteFile(dir.file("protocol.ini"),
                  "[Protocols]\nProto1=lpd:" + std::to_string(port) + "\n");
        WriteFile(dir.file("win.ini"),
                  "[windows]\nspooler=yes\n[devices]\nFiles=PDF," + out + "\n");
        WriteFile(dir.file("queues/text/queue.ini"),
                  "[Settings]\nEnabled=1\nRunning=0\nType=0\nDevice=Files,PDF," + out + "\n");
        WriteFile(settings, ReadFile(settings) + "[Security]\nPort=1\n");
        ::setenv("CUPS_SERVER", dir.file("no-cups.sock").c_str(), 1); // file printers only
    }
    void TearDown() override {
        ::unsetenv("CUPS_SERVER");
        WithServer::TearDown();
    }
    // Sends jobs 1 to 3, job 2 with size bytes of text, and waits until all are listed.
    void SendJobs(std::size_t size) {
        for (int n = 1; n <= 3; ++n) {
            std::string data = "page of job " + std::to_string(n) + "\n";
            if (n == 2)
                while (data.size() < size)
                    data += "a line of the long job\n";
            ASSERT_TRUE(SendLpdJob(port, "Text", n, data));
        }
        ASSERT_TRUE(Eventually([&] { return CurrentJobs(settings).size() == 3; }, 20));
    }
    // A dialog with target browsed to for the queue.
    void Browse(CAdminDlg& dlg, const std::string& target) {
        platform::SetDialogResponder([target](QDialog& d) {
            auto& chooser = dynamic_cast<CSelectDirDlg&>(d);
            chooser.SetCurrentDirectory(target);
            chooser.OnSelect();
            return platform::IDOK;
        });
        dlg.OnInitDialog();
        dlg.OnBrowseQueueDir();
        platform::SetDialogResponder(nullptr);
    }
    void MoveQueue(const std::string& target) {
        CAdminDlg dlg;
        Browse(dlg, target);
        dlg.OnSetQueueDir();
    }
    void Resume() { CIniFile(QueueDir() + "/queue.ini").WriteInt("Settings", "Running", 1); }
    std::string QueueDir() const { return CIniFile(settings).GetString("Text", "queuedir"); }

    int port = 0;
    std::string out;
    std::string settings = dir.file("volen.ini");
};

} // namespace

// Moved away and back: the old directory holds no job copies, so moving back is allowed
// and a restarted server finds nothing there to print again.
TEST_F(MovesWithServer, MovingBackPrintsNothingAgain) {
    const std::string home = dir.file("queues/text");
    const std::string away = dir.file("away");
    ::mkdir(away.c_str(), 0755);
    {
        RunningServer server(dir);
        ASSERT_TRUE(server.WaitUntilListening());
        SendJobs(0);
        MoveQueue(away);
        ASSERT_EQ(QueueDir(), away);
        // Back, with the jobs still waiting (a job being printed would make the queue busy);
        // then a client starts the queue, which also has the server look for jobs.
        MoveQueue(home);
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        ASSERT_EQ(QueueDir(), home);
        ASSERT_TRUE(StartQueueByLpd(port, "Text"));
        EXPECT_TRUE(Eventually([&] { return CountFiles(out, ".pdf") == 3; }, 60));
        EXPECT_TRUE(Eventually([&] { return CurrentJobs(settings).empty(); }, 10));
        EXPECT_EQ(server.Stop(), 0);
    }
    EXPECT_EQ(CountFiles(away, ".ini"), 1); // its queue.ini
    {
        RunningServer server(dir); // the start-up clean-up looks at the directory again
        ASSERT_TRUE(server.WaitUntilListening());
        ::sleep(3);
        EXPECT_EQ(CountFiles(out, ".pdf"), 3);
        EXPECT_TRUE(CurrentJobs(settings).empty());
        EXPECT_EQ(server.Stop(), 0);
    }
}

// The copy is killed part way through the long job's data file. The queue keeps its
// directory and its jobs; the next Set Dir to the same place clears the partial copy and
// completes, and every job prints once.
TEST_F(MovesWithServer, KilledMoveLeavesTheQueueAndTheRetryCompletes) {
    const std::string home = dir.file("queues/text");
    const std::string target = dir.file("moved");
    ::mkdir(target.c_str(), 0755);
    constexpr rlim_t kCutAt = 16 * 1024; // past every small file, inside the long one
    RunningServer server(dir);
    ASSERT_TRUE(server.WaitUntilListening());
    SendJobs(200 * 1024);
    const std::vector<std::string> jobsBefore = CurrentJobs(settings);
    const std::string settingsBefore = ReadFile(settings);
    std::string longData; // the one data file above the cut
    for (const auto& e : std::filesystem::directory_iterator(home)) {
        if (e.file_size() > kCutAt)
            longData = e.path().filename().string();
    }
    ASSERT_FALSE(longData.empty());
    const std::string longBytes = ReadFile(home + "/" + longData);

    CAdminDlg dlg;
    Browse(dlg, target);
    const pid_t child = ::fork();
    if (child == 0) {
        // The first write past the limit kills the copy where it stands, as a power cut
        // or a kill -9 would.
        std::signal(SIGXFSZ, [](int) { ::kill(::getpid(), SIGKILL); });
        const rlimit limit{kCutAt, kCutAt};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        dlg.OnSetQueueDir();
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_EQ(QueueDir(), home);
    EXPECT_EQ(CurrentJobs(settings), jobsBefore);
    EXPECT_EQ(ReadFile(settings), settingsBefore);
    ASSERT_TRUE(FileExists(target + "/" + longData));
    EXPECT_EQ(std::filesystem::file_size(target + "/" + longData), kCutAt); // partial

    // The operator tries again, with the queue resumed on disk: the server learns both
    // from the move.
    Resume();
    boxes.clear();
    dlg.OnSetQueueDir();
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(QueueDir(), target);
    EXPECT_TRUE(ReadFile(target + "/" + longData) == longBytes);
    EXPECT_FALSE(FileExists(target + "/.volenadm-move"));
    EXPECT_TRUE(Eventually([&] { return CountFiles(out, ".pdf") == 3; }, 90));
    EXPECT_TRUE(Eventually([&] { return CurrentJobs(settings).empty(); }, 10));
    ::sleep(2);
    EXPECT_EQ(CountFiles(out, ".pdf"), 3);
    EXPECT_EQ(server.Stop(), 0);
}
