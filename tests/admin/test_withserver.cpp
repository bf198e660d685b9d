// The administrator against a running volen program: the display mode it follows.
#include "admin/admindlg.h"
#include "common/inifile.h"
#include "platform/msgbox.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include "ui/selectdirdlg.h"

#include <QComboBox>
#include <QDialog>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <spawn.h>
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
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(s);
        return false;
    }
    const auto sendAll = [s](const std::string& bytes) {
        return ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    };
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
    EXPECT_EQ(CountFiles(target, ".ini"), 1);                  // only queue.ini is left there
    EXPECT_EQ(CountFiles(dir.file("queues/text"), ".ini"), 4); // the old copies stay
    EXPECT_EQ(server.Stop(), 0);
    ::unsetenv("CUPS_SERVER");
}
