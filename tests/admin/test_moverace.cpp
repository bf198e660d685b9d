// The administrator's queue moves against a real server taking jobs: what the server
// acknowledged survives every move and prints once, in the order it arrived.
#include "admin/admindlg.h"
#include "common/inifile.h"
#include "platform/msgbox.h"
#include "tests/serverprocess.h"
#include "ui/selectdirdlg.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kAcks(5, '\0');

// A suspended pass-through queue "lp" in a real server, and the administrator of its
// configuration in this process; the queue moves between its first directory and a second.
class QueueMoves : public ::testing::Test {
protected:
    void SetUp() override {
        ServerProcessConfig config;
        config.running = false;
        // A port found free can be taken before the server binds it on a busy machine:
        // then another server, with other ports.
        for (int attempt = 0; attempt < 5; ++attempt) {
            server = std::make_unique<ServerProcess>(config);
            if (server->Start())
                break;
        }
        ASSERT_TRUE(server->IsRunning()) << server->LogText();
        home = server->queueDir();
        away = server->dir() + "/queues/away";
        ::mkdir(away.c_str(), 0755);
        ::setenv("VOLEN_WINDIR", server->dir().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", server->dir().c_str(), 1);
        platform::SetMessageBoxResponder([this](const std::string& text, UINT) {
            std::lock_guard lock(boxesMutex);
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    void TearDown() override {
        platform::SetMessageBoxResponder(nullptr);
        platform::SetDialogResponder(nullptr);
        ::unsetenv("VOLEN_WINDIR");
        ::unsetenv("XDG_RUNTIME_DIR");
    }

    std::string QueueDir() const {
        return CIniFile(server->settingsPath()).GetString("lp", "queuedir");
    }
    // Set Dir to target in a fresh dialog; true when the queue's directory is target then.
    bool MoveQueue(const std::string& target) {
        platform::SetDialogResponder([target](QDialog& d) {
            auto& chooser = dynamic_cast<CSelectDirDlg&>(d);
            chooser.SetCurrentDirectory(target);
            chooser.OnSelect();
            return platform::IDOK;
        });
        CAdminDlg dlg;
        dlg.OnInitDialog();
        dlg.OnBrowseQueueDir();
        platform::SetDialogResponder(nullptr);
        dlg.OnSetQueueDir();
        return QueueDir() == target;
    }
    // The boxes shown so far other than "the queue is busy".
    std::vector<std::string> OtherBoxes() {
        std::lock_guard lock(boxesMutex);
        std::vector<std::string> other;
        for (const std::string& b : boxes) {
            if (b.rfind("This queue is busy now!", 0) != 0)
                other.push_back(b);
        }
        return other;
    }
    // Resumes the queue in its directory of now and has the server print what waits.
    void ResumeAndPrint() {
        CIniFile(QueueDir() + "/queue.ini").WriteInt("Settings", "Running", 1);
        LpdClient client(server->port());
        ASSERT_TRUE(client.Send("\x01lp\n"));
        client.ReadToEnd();
    }
    // The job lines of the short queue state.
    std::vector<std::string> QueueStateLines() {
        LpdClient client(server->port());
        EXPECT_TRUE(client.Send("\x03lp\n"));
        const std::string text = client.ReadToEnd();
        std::vector<std::string> lines;
        for (std::size_t at = text.find('\n'); at != std::string::npos;) {
            const std::size_t end = text.find('\n', at + 1);
            if (end == std::string::npos)
                break;
            const std::string line = text.substr(at + 1, end - at - 1);
            if (line.size() > 5 && line[4] >= '0' && line[4] <= '9')
                lines.push_back(line);
            at = end;
        }
        return lines;
    }

    std::unique_ptr<ServerProcess> server;
    std::string home;
    std::string away;
    std::mutex boxesMutex;
    std::vector<std::string> boxes;
};

} // namespace

// Five jobs wait; eight more are acknowledged 300 ms before Set Dir, before the server's
// own list of them reached the settings file. After the move the queue state lists all
// thirteen, no more, in the order they arrived, and they print in that order.
TEST_F(QueueMoves, JobsArrivingJustBeforeAMoveKeepTheirOrder) {
    std::vector<std::string> sent;
    const auto send = [&](int n) {
        const std::string data = "job " + std::to_string(n) + "\n";
        LpdClient client(server->port());
        ASSERT_EQ(client.SendJob("lp", data, false), kAcks) << n;
        sent.push_back(data);
    };
    for (int n = 1; n <= 5; ++n)
        ASSERT_NO_FATAL_FAILURE(send(n));
    ASSERT_TRUE(WaitUntil([&] { return server->ListedJobs().size() == 5; }, 30000));
    const auto start = Clock::now();
    for (int n = 6; n <= 13; ++n)
        ASSERT_NO_FATAL_FAILURE(send(n));
    std::this_thread::sleep_until(start + std::chrono::milliseconds(300));
    ASSERT_TRUE(MoveQueue(away)) << (boxes.empty() ? "" : boxes.front());
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    const std::vector<std::string> lines = QueueStateLines();
    ASSERT_EQ(lines.size(), sent.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(std::atoi(lines[i].c_str()), static_cast<int>(i) + 1) << lines[i];
    ASSERT_NO_FATAL_FAILURE(ResumeAndPrint());
    EXPECT_TRUE(WaitUntil([&] { return server->Outputs().size() >= sent.size(); }, 30000))
        << server->LogText();
    EXPECT_TRUE(WaitUntil([&] { return server->ListedJobs().empty(); }, 30000));
    server->Stop();
    EXPECT_EQ(server->PrintedInOrder(), sent) << server->LogText();
}

namespace {

// One job a client sent: its bytes, when its sending began, and whether and when its
// last acknowledgement came.
struct SentJob {
    std::string data;
    Clock::time_point start;
    Clock::time_point acked;
    bool ok = false;
};

} // namespace

// Eight clients send bursts of jobs while the queue's directory moves back and forth. Every
// job the server acknowledged prints exactly once, nothing else prints, each client's
// jobs print in the order it sent them, and a job acknowledged before another was sent
// prints before it.
TEST_F(QueueMoves, AcknowledgedJobsSurviveMovesDuringArrivals) {
    constexpr int kClients = 8;
    constexpr int kMoves = 200;
    ASSERT_NO_FATAL_FAILURE(ResumeAndPrint()); // printing goes on all along
    std::atomic<bool> stop{false};
    std::vector<std::vector<SentJob>> jobs(kClients);
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int k = 0; !stop; ++k) {
                SentJob job;
                job.data = "client " + std::to_string(c) + " job " + std::to_string(k) + "\n";
                job.start = Clock::now();
                LpdClient client(server->port());
                job.ok = client.SendJob("lp", job.data, k % 2 == 1) == kAcks;
                job.acked = Clock::now();
                jobs[static_cast<std::size_t>(c)].push_back(job);
                if (k % 3 == 2) // bursts of three, a few a second
                    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 37 * c));
            }
        });
    }
    int moved = 0;
    int tries = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (moved < kMoves && Clock::now() < deadline && OtherBoxes().empty()) {
        const std::string target = QueueDir() == home ? away : home;
        moved += MoveQueue(target) ? 1 : 0;
        ++tries;
    }
    stop = true;
    for (std::thread& t : clients)
        t.join();
    EXPECT_TRUE(OtherBoxes().empty()) << OtherBoxes().front();
    EXPECT_GE(moved, 10) << "the queue hardly moved: " << tries << " tries";

    // Everything acknowledged prints, and a restart brings back nothing.
    std::map<std::string, const SentJob*> acked;
    int refused = 0;
    for (const auto& list : jobs) {
        for (const SentJob& job : list) {
            if (job.ok)
                acked[job.data] = &job;
            else
                ++refused;
        }
    }
    ASSERT_GT(acked.size(), 50u);
    RecordProperty("moves", moved);
    RecordProperty("tries", tries);
    RecordProperty("acknowledged", static_cast<int>(acked.size()));
    RecordProperty("refused", refused);
    EXPECT_TRUE(WaitUntil([&] { return server->Outputs().size() >= acked.size(); }, 60000))
        << server->Outputs().size() << " of " << acked.size();
    EXPECT_TRUE(WaitUntil([&] { return server->ListedJobs().empty(); }, 30000));
    ASSERT_TRUE(server->Stop());
    ASSERT_TRUE(server->Start()) << server->LogText();
    std::this_thread::sleep_for(std::chrono::seconds(2)); // nothing more may print
    server->Stop();

    const std::vector<std::string> printed = server->PrintedInOrder();
    std::map<std::string, std::size_t> position;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        EXPECT_TRUE(position.emplace(printed[i], i).second) << "printed twice: " << printed[i];
        EXPECT_TRUE(acked.count(printed[i]) != 0 || printed[i].rfind("client ", 0) == 0)
            << "printed what no client sent: " << printed[i];
    }
    for (const auto& [data, job] : acked)
        EXPECT_TRUE(position.count(data) != 0) << "acknowledged, never printed: " << data;
    for (const auto& [data, job] : acked) {
        for (const auto& [other, later] : acked) {
            if (job->acked < later->start && position.count(data) && position.count(other)) {
                EXPECT_LT(position[data], position[other]) << data << " then " << other;
            }
        }
    }
    if (HasFailure())
        ADD_FAILURE() << server->LogText().substr(0, 20000);
}
