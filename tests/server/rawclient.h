// Test helpers for raw-port clients on 127.0.0.1 and the jobs they leave in a queue.
#pragma once

#include "common/inifile.h"
#include "server/queuemgr.h"
#include "tests/testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace rawtest {

// Pumps the server's messages until pred holds or ms pass.
inline bool Pump(const std::function<bool()>& pred, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A client socket on 127.0.0.1 whose reads never block, so the test can pump the server.
class RawClient {
public:
    explicit RawClient(int port) {
        m_fd = testsupport::ConnectLoopback(port);
        m_connected = m_fd >= 0;
        if (m_connected)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return m_connected; }
    // Sends everything, pumping the server while the socket is full.
    bool Send(const std::string& bytes) {
        std::size_t done = 0;
        return Pump([&] {
                   while (done < bytes.size()) {
                       const ssize_t n =
                           ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                       if (n <= 0)
                           return errno != EAGAIN && errno != EWOULDBLOCK;
                       done += static_cast<std::size_t>(n);
                   }
                   return true;
               }) &&
               done == bytes.size();
    }
    // Reads what the server sends until it closes; true when it did.
    bool ReadToEnd(std::string& text, int ms = 10000) {
        return Pump(
            [&] {
                char buf[4096];
                while (true) {
                    const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
                    if (n > 0) {
                        text.append(buf, static_cast<std::size_t>(n));
                        continue;
                    }
                    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                }
            },
            ms);
    }
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// One job of a queue as the job store holds it.
struct Job {
    int seqno;
    std::string ini;
    bool complete;
    std::string data; // the bytes of its data files
};

inline std::vector<Job> JobsOf(const std::string& queueDir, bool withData = true) {
    std::vector<Job> jobs;
    for (const auto& e : std::filesystem::directory_iterator(queueDir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("cf", 0) != 0 || e.path().extension() != ".ini")
            continue;
        Job job{std::atoi(name.c_str() + 2), e.path().string(), false, {}};
        job.complete = !CQueueMgr::IsTransferring(job.ini);
        for (const std::string& file : CQueueMgr::GetOwnDataFiles(job.ini))
            if (withData)
                job.data += testsupport::ReadFile(file);
        jobs.push_back(std::move(job));
    }
    std::sort(jobs.begin(), jobs.end(),
              [](const Job& a, const Job& b) { return a.seqno < b.seqno; });
    return jobs;
}

inline std::size_t CompleteJobs(const std::string& queueDir) {
    const auto jobs = JobsOf(queueDir, false);
    return static_cast<std::size_t>(
        std::count_if(jobs.begin(), jobs.end(), [](const Job& j) { return j.complete; }));
}

// Bytes stored in the queue's data files so far.
inline std::uint64_t StoredBytes(const std::string& queueDir) {
    std::uint64_t total = 0;
    for (const auto& e : std::filesystem::directory_iterator(queueDir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("df", 0) == 0 && e.is_regular_file())
            total += e.file_size();
    }
    return total;
}

} // namespace rawtest
