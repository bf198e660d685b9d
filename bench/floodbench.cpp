// floodbench: hostile connection loads against an LPD server, and how a normal client
// fares meanwhile. Plain POSIX sockets, nothing of Volen.
//
// Usage:
//   floodbench junk PORT QUEUE SECONDS
//     One client (127.0.0.1) sends a whole job, then for SECONDS sends the two-byte line
//     "x\n" and reads the reply, over and over. Meanwhile a second client (127.0.0.2)
//     sends a 1 KB job every 250 ms. Prints the lines answered, whether the server
//     closed the flooding connection, and the second client's job times.
//   floodbench idle PORT QUEUE COUNT SOURCES SERVER_PID
//     Opens COUNT silent connections (in child processes of 5,000 each), spread evenly
//     over SOURCES source addresses (127.0.1.1, 127.0.1.2, ...), waits until the
//     server's descriptor count settles,
//     then times five 1 KB jobs of a client on 127.0.0.2, one after the other, and the
//     server's processor time over 3 s of quiet with the connections open.
// A job's time runs from its connect to its last acknowledgement; a job that is not
// stored within 120 s counts as failed.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kJobTimeoutMs = 120000;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A blocking TCP connection from source to 127.0.0.1:port; -1 on failure.
int Connect(const char* source, int port, int timeoutMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes with a reset: thousands of closes from here must not leave their ports in
// TIME_WAIT, where they keep later servers of this machine from binding them.
void CloseAtOnce(int fd) {
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

bool SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Up to count bytes; fewer when the peer closed or the receive timed out.
std::string ReadUpTo(int fd, std::size_t count) {
    std::string got;
    char buf[256];
    while (got.size() < count) {
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, count - got.size()), 0);
        if (n <= 0)
            break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// One whole job as a client writes it, step by step; true when all five
// acknowledgements came.
std::string JobBytes(const std::string& queue, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%03d", number % 1000);
    const std::string host = "benchhost";
    const std::string data(1023, 'x');
    const std::string control = "H" + host + "\nPbench\nfdfA" + name + host + "\nNbench.txt\n";
    return "\x02" + queue + "\n" + "\x02" + std::to_string(control.size()) + " cfA" + name + host +
           "\n" + control + std::string(1, '\0') + "\x03" + std::to_string(data.size() + 1) +
           " dfA" + name + host + "\n" + data + "\n" + std::string(1, '\0');
}

// Seconds one job from source took until its last acknowledgement; -1 when it failed.
double TimeJob(const char* source, int port, const std::string& queue, int number) {
    const auto start = Clock::now();
    const int fd = Connect(source, port, kJobTimeoutMs);
    if (fd < 0)
        return -1;
    const bool ok = SendAll(fd, JobBytes(queue, number)) && ReadUpTo(fd, 5) == std::string(5, '\0');
    CloseAtOnce(fd);
    return ok ? SecondsSince(start) : -1;
}

void PrintTimes(const char* what, std::vector<double> times) {
    const auto failed = std::count(times.begin(), times.end(), -1.0);
    std::erase(times, -1.0);
    std::sort(times.begin(), times.end());
    if (times.empty()) {
        std::printf("%s: %zu jobs, all failed\n", what, static_cast<std::size_t>(failed));
        return;
    }
    std::printf("%s: %zu jobs stored, %zu failed; median %.3f s, max %.3f s\n", what, times.size(),
                static_cast<std::size_t>(failed), times[times.size() / 2], times.back());
}

long CountDescriptors(int pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return -1;
    long n = 0;
    while (const dirent* e = ::readdir(d))
        n += e->d_name[0] != '.';
    ::closedir(d);
    return n;
}

// User + system seconds of a process so far.
double CpuSeconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const auto end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (fields.size() < 13)
        return -1;
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / hz;
}

int Junk(int port, const std::string& queue, int seconds) {
    const int fd = Connect("127.0.0.1", port, 5000);
    if (fd < 0 || !SendAll(fd, JobBytes(queue, 1)) || ReadUpTo(fd, 5) != std::string(5, '\0')) {
        std::fprintf(stderr, "floodbench: the flooding client's job was not taken\n");
        return 1;
    }
    std::atomic<bool> done{false};
    std::vector<double> times;
    std::thread other([&] {
        for (int n = 2; !done; ++n) {
            times.push_back(TimeJob("127.0.0.2", port, queue, n));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    const auto start = Clock::now();
    long answered = 0;
    bool closed = false;
    while (SecondsSince(start) < seconds) {
        if (!SendAll(fd, "x\n") || ReadUpTo(fd, 6).size() < 6) {
            closed = true;
            break;
        }
        ++answered;
    }
    // The rest of the time with the flood over: the second client keeps sending.
    while (SecondsSince(start) < seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    done = true;
    other.join();
    CloseAtOnce(fd);
    std::printf("junk lines answered: %ld; flooding connection closed by the server: %s\n",
                answered, closed ? "yes" : "no");
    PrintTimes("second client during the flood", times);
    return 0;
}

// One process holds at most this many of the idle connections (each process has its
// own descriptor limit).
constexpr int kConnectionsPerProcess = 5000;

// A child that opens connections first..first+count-1 (source k % sources), writes how
// many it holds to report, and keeps them until hold reaches its end.
void HoldIdleConnections(int port, int first, int count, int sources, int report, int hold) {
    std::vector<int> idle;
    int failed = 0;
    for (int i = first; i < first + count && failed < 100; ++i) {
        char source[32];
        const int k = i % sources;
        std::snprintf(source, sizeof source, "127.0.%d.%d", 1 + k / 250, 1 + k % 250);
        if (const int fd = Connect(source, port, 10000); fd >= 0)
            idle.push_back(fd);
        else if (++failed == 1)
            std::fprintf(stderr, "floodbench: connection %d from %s: %s\n", i, source,
                         std::strerror(errno));
    }
    const int held = static_cast<int>(idle.size());
    [[maybe_unused]] const ssize_t n = ::write(report, &held, sizeof held);
    char byte;
    while (::read(hold, &byte, 1) > 0) {
    }
    for (const int fd : idle)
        CloseAtOnce(fd);
    std::_Exit(0);
}

int Idle(int port, const std::string& queue, int count, int sources, int pid) {
    int report[2];
    int hold[2];
    if (::pipe(report) != 0 || ::pipe(hold) != 0)
        return 1;
    const auto start = Clock::now();
    std::vector<pid_t> children;
    for (int first = 0; first < count; first += kConnectionsPerProcess) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(hold[1]);
            HoldIdleConnections(port, first, std::min(kConnectionsPerProcess, count - first),
                                sources, report[1], hold[0]);
        }
        children.push_back(child);
    }
    ::close(hold[0]);
    int opened = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        int held = 0;
        if (::read(report[0], &held, sizeof held) == sizeof held)
            opened += held;
    }
    std::printf("idle connections open: %d of %d, from %d addresses, in %.1f s\n", opened, count,
                sources, SecondsSince(start));
    // Until the server has taken what it will take: its descriptor count stays put.
    long last = -1;
    auto steadySince = Clock::now();
    const auto settleStart = Clock::now();
    while (SecondsSince(steadySince) < 2 && SecondsSince(settleStart) < 300) {
        const long now = CountDescriptors(pid);
        if (now != last) {
            last = now;
            steadySince = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("server descriptors open: %ld (settled after %.1f s)\n", last,
                SecondsSince(settleStart) - 2);
    const double cpuBefore = CpuSeconds(pid);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    std::printf("server processor time over 3 s of quiet: %.2f s\n", CpuSeconds(pid) - cpuBefore);
    std::vector<double> times;
    for (int n = 0; n < 5; ++n)
        times.push_back(TimeJob("127.0.0.2", port, queue, n + 1));
    PrintTimes("job from another address", times);
    ::close(hold[1]);
    for (const pid_t child : children)
        ::waitpid(child, nullptr, 0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Many connections: as many descriptors as the kernel allows us (root may raise it).
    rlimit limit{1 << 18, 1 << 18};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 && ::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "junk" && argc == 5)
        return Junk(std::atoi(argv[2]), argv[3], std::atoi(argv[4]));
    if (mode == "idle" && argc == 7)
        return Idle(std::atoi(argv[2]), argv[3], std::atoi(argv[4]),
                    std::max(1, std::atoi(argv[5])), std::atoi(argv[6]));
    std::fprintf(stderr, "usage: floodbench junk PORT QUEUE SECONDS\n"
                         "       floodbench idle PORT QUEUE COUNT SOURCES SERVER_PID\n");
    return 2;
}
