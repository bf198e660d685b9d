// The volen program run as a child process on a temporary configuration, for behaviour
// that belongs to the process: its CPU time, its descriptor limit, whether it survives.
#pragma once

#include "tests/testsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace proctest {

// A blocking client socket on 127.0.0.1 with a receive timeout; -1 when it cannot connect.
inline int ConnectTo(int port, int timeoutMs = 5000) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// What arrives until the server closes, count bytes are there, or the timeout passes.
inline std::string ReadUpTo(int fd, std::size_t count = SIZE_MAX) {
    std::string got;
    char buf[4096];
    while (got.size() < count) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// A whole LPD job for queue "text" as one byte string, as a client may write it at once.
inline std::string WholeJob(const std::string& user, const std::string& data) {
    const std::string control = "Hclienthost\nP" + user + "\nfdfA001clienthost\nNnotes.txt\n";
    return "\x02text\n\x02" + std::to_string(control.size()) + " cfA001clienthost\n" + control +
           std::string(1, '\0') + "\x03" + std::to_string(data.size()) + " dfA001clienthost\n" +
           data + std::string(1, '\0');
}

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Writes a configuration with queue "text" (held, so nothing prints), an LPD port and
    // a raw port for that queue, the three windows open, and starts the program. A
    // descriptor limit above 0 becomes its soft and hard limit.
    bool Start(rlim_t fileLimit = 0, const std::string& extraSettings = "") {
        using testsupport::WriteFile;
        lpdPort = testsupport::FreeTcpPort();
        do
            rawPort = testsupport::FreeTcpPort();
        while (rawPort == lpdPort);
        const std::string queues = m_dir.file("queues");
        ::mkdir(queues.c_str(), 0755);
        ::mkdir((queues + "/text").c_str(), 0755);
        WriteFile(queues + "/text/queue.ini", "[Settings]\nEnabled=1\nRunning=1\nHold=1\n");
        WriteFile(m_dir.file("volen.ini"),
                  "[Settings]\nQueueDir=" + queues + "\nIni=" + m_dir.file("volen.ini") +
                      "\n[Queues]\nQueue1=text\n[text]\nqueuedir=" + queues +
                      "/text\n[Security]\nPort=1\n[LogOptions]\nLogNetwork=1\n"
                      "[WindowPos]\nVisible=QueueStatus,PrintStatus\n" +
                      extraSettings);
        const std::string raw = "telnet:" + std::to_string(rawPort);
        WriteFile(m_dir.file("protocol.ini"), "[Protocols]\nProto1=lpd:" + std::to_string(lpdPort) +
                                                  "\nProto2=" + raw + "\n[" + raw +
                                                  "]\nQueue=text\n");

        const std::string exe = testsupport::BinaryDir() + "/volen";
        std::vector<std::string> env = {"VOLEN_WINDIR=" + m_dir.path(), "QT_QPA_PLATFORM=offscreen",
                                        "HOME=" + m_dir.path(), "XDG_RUNTIME_DIR=" + m_dir.path(),
                                        "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        const std::string errPath = m_dir.file("stderr.txt");
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (err >= 0)
                ::dup2(err, 2);
            if (fileLimit > 0) {
                const rlimit limit{fileLimit, fileLimit};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            ::execve(exe.c_str(), argv, envp.data());
            ::_exit(127);
        }
        if (m_pid < 0)
            return false;
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!Alive())
                return false;
            if (const int fd = ConnectTo(lpdPort); fd >= 0) {
                ::close(fd);
                return true;
            }
        }
        return false;
    }

    bool Alive() {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_status = status;
            m_pid = -1;
            return false;
        }
        return true;
    }
    // How the process ended, for a failure message.
    std::string EndText() const {
        if (WIFSIGNALED(m_status))
            return "killed by signal " + std::to_string(WTERMSIG(m_status));
        return "exit status " + std::to_string(WEXITSTATUS(m_status));
    }

    // User and system CPU seconds the process has used.
    double CpuSeconds() const {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto paren = text.rfind(')');
        if (paren == std::string::npos)
            return -1;
        std::istringstream fields(text.substr(paren + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    // Descriptors the process has open.
    long OpenDescriptors() const {
        long n = 0;
        std::error_code ec;
        for (auto it =
                 std::filesystem::directory_iterator("/proc/" + std::to_string(m_pid) + "/fd", ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
            ++n;
        return n;
    }

    // Bytes of all log files so far, and their text.
    std::uintmax_t LogBytes() const {
        std::uintmax_t total = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.file("queues/logfiles"), ec))
            total += e.file_size();
        return total;
    }
    std::string LogText() const {
        std::string all;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(m_dir.file("queues/logfiles"), ec))
            all += testsupport::ReadFile(e.path());
        return all;
    }
    std::string StderrText() const { return testsupport::ReadFile(m_dir.file("stderr.txt")); }
    std::string QueueDir() const { return m_dir.file("queues/text"); }

    // Complete jobs in the queue (job files whose transfer flag is clear).
    int CompleteJobs() const {
        int n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(QueueDir(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("cf", 0) == 0 && e.path().extension() == ".ini" &&
                testsupport::ReadFile(e.path()).find("Xfer=0") != std::string::npos)
                ++n;
        }
        return n;
    }

    // SIGTERM, then SIGKILL when it does not end in a few seconds.
    void Stop() {
        if (!Alive())
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!Alive())
                return;
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &m_status, 0);
        m_pid = -1;
    }

    pid_t pid() const { return m_pid; }
    int lpdPort = 0;
    int rawPort = 0;

private:
    testsupport::TempDir m_dir;
    pid_t m_pid = -1;
    int m_status = 0;
};

} // namespace proctest
