// The administrator against a running volen program: the display mode it follows.
#include "admin/admindlg.h"
#include "common/inifile.h"
#include "platform/msgbox.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <csignal>
#include <spawn.h>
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
