// A private CUPS scheduler for tests, with printers that record the bytes they receive.
//
// The scheduler runs from a temporary directory and listens only on DIR/cups.sock; the
// process's CUPS_SERVER points there, so libcups, Qt and the CUPS tools reach it and never
// the machine's own scheduler. A recording printer is a raw queue on socket://127.0.0.1:PORT
// whose listener (a thread of the test) keeps each connection's bytes.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A TCP listener on 127.0.0.1 storing each connection's bytes until EOF.
class RecordingListener {
public:
    RecordingListener();
    ~RecordingListener();
    RecordingListener(const RecordingListener&) = delete;
    RecordingListener& operator=(const RecordingListener&) = delete;

    int port() const { return port_; }
    bool ok() const { return listenFd_ >= 0; }

    // Connections completed so far, each with every byte it carried.
    std::vector<std::string> Connections() const;

    // Waits (pumping no events) until count connections completed or seconds passed.
    bool WaitForConnections(size_t count, int seconds) const;

private:
    void Run();

    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> connections_;
    std::thread thread_;
};

// The scheduler of one test program.
class CupsScheduler {
public:
    CupsScheduler();
    ~CupsScheduler();
    CupsScheduler(const CupsScheduler&) = delete;
    CupsScheduler& operator=(const CupsScheduler&) = delete;

    // TRUE once the scheduler answers; otherwise error() says why.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& dir() const { return dir_; }
    std::string socketPath() const { return dir_ + "/cups.sock"; }

    // Adds a raw queue that sends its jobs to a new recording listener. Empty result on
    // success, else the reason.
    std::string AddRawPrinter(const std::string& name);
    RecordingListener* Recorder(const std::string& name);

    // Runs a CUPS tool (lpadmin, cancel, lpstat...) against this scheduler. Returns its
    // exit code (-1 when it could not run); output goes to *output when given.
    int RunTool(const std::string& program, const std::vector<std::string>& args,
                std::string* output = nullptr);

    // The state of a job (IPP job-state, 3 pending ... 9 completed), 0 when unknown.
    int JobState(int jobId);

    // Waits until the job reached a final state (canceled, aborted, completed).
    bool WaitForJobEnd(int jobId, int seconds);

    // The last lines of the scheduler's error log, for failure messages.
    std::string LogTail() const;

private:
    bool Start();
    bool WaitUntilAnswering(int seconds);

    std::string dir_;
    std::string error_;
    pid_t cupsdPid_ = -1;
    std::map<std::string, std::unique_ptr<RecordingListener>> recorders_;
};

// Base of tests that need the scheduler: one scheduler per test program, started on first
// use; a test fails with the scheduler's error when it could not be started.
class CupsTest : public ::testing::Test {
protected:
    void SetUp() override;
    static CupsScheduler& Cups();
};

} // namespace testsupport
