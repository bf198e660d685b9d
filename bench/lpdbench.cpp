// lpdbench: a load generator for any LPD server (RFC 1179) or raw TCP print port.
//
// Usage: lpdbench HOST:PORT:QUEUE CLIENTS JOBS SIZE
//        lpdbench --raw HOST:PORT SENDERS SIZE
// LPD: starts CLIENTS concurrent clients; each sends JOBS jobs of one SIZE-byte data file,
// one job per connection, waiting for every acknowledgement as real clients do.
// Raw: starts SENDERS concurrent senders; each connects, sends SIZE bytes and closes, as
// a host printing to a port 9100 style printer does.
// Prints jobs per second and megabytes (10^6 bytes) of data per second over the whole run.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Target {
    sockaddr_in addr{};
    std::string queue;
};

bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SendText(int fd, const std::string& text) {
    return SendAll(fd, text.data(), text.size());
}

// One acknowledgement: a zero byte.
bool ReadAck(int fd) {
    char c = 1;
    return ::recv(fd, &c, 1, 0) == 1 && c == 0;
}

// Sends one job; false (with the reason on stderr) when the server refused or went away.
bool SendJob(const Target& target, int client, int job, const std::string& block,
             std::uint64_t size) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&target.addr), sizeof target.addr) != 0) {
        std::perror("lpdbench: connect");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Each step waits for its acknowledgement anyway; Nagle would only delay the small ones.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const std::string name = std::to_string((client * 1000 + job) % 1000);
    const std::string control =
        "Hlpdbench\nPbench\nJlpdbench job\nldfA" + name + "lpdbench\nNbench.dat\n";
    bool ok =
        SendText(fd, "\x02" + target.queue + "\n") && ReadAck(fd) &&
        SendText(fd, "\x02" + std::to_string(control.size()) + " cfA" + name + "lpdbench\n") &&
        ReadAck(fd) && SendAll(fd, control.c_str(), control.size() + 1) && ReadAck(fd) &&
        SendText(fd, "\x03" + std::to_string(size) + " dfA" + name + "lpdbench\n") && ReadAck(fd);
    for (std::uint64_t left = size; ok && left > 0;) {
        const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        ok = SendAll(fd, block.data(), n);
        left -= n;
    }
    ok = ok && SendAll(fd, "", 1) && ReadAck(fd);
    if (!ok)
        std::fprintf(stderr, "lpdbench: client %d job %d was refused or cut off\n", client, job);
    ::close(fd);
    return ok;
}

// Sends size bytes on one connection and closes it; false when the server went away.
bool SendRaw(const sockaddr_in& addr, int sender, const std::string& block, std::uint64_t size) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("lpdbench: connect");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool ok = true;
    for (std::uint64_t left = size; ok && left > 0;) {
        const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        ok = SendAll(fd, block.data(), n);
        left -= n;
    }
    // An orderly close: the server sees the end of the job once every byte is in.
    ok = ok && ::shutdown(fd, SHUT_WR) == 0;
    char c;
    while (ok && ::recv(fd, &c, 1, 0) > 0) {
    }
    if (!ok)
        std::fprintf(stderr, "lpdbench: sender %d was cut off\n", sender);
    ::close(fd);
    return ok;
}

bool ResolveAddress(const std::string& host, const std::string& port, sockaddr_in& addr) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return false;
    std::memcpy(&addr, found->ai_addr, sizeof addr);
    ::freeaddrinfo(found);
    return true;
}

bool ParseTarget(const std::string& text, Target& target) {
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos)
        return false;
    const std::string host = text.substr(0, first);
    const std::string port = text.substr(first + 1, second - first - 1);
    target.queue = text.substr(second + 1);
    return !target.queue.empty() && ResolveAddress(host, port, target.addr);
}

bool ParseHostPort(const std::string& text, sockaddr_in& addr) {
    const auto colon = text.find(':');
    return colon != std::string::npos &&
           ResolveAddress(text.substr(0, colon), text.substr(colon + 1), addr);
}

// The data every job sends: lines of letters, 80 bytes each.
std::string MakeBlock() {
    std::string block(64 * 1024, '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i % 80 == 79 ? '\n' : 'a' + i % 26);
    return block;
}

void PrintFigures(const char* what, int done, std::uint64_t size, int clients, double seconds) {
    const double megabytes = static_cast<double>(done) * static_cast<double>(size) / 1e6;
    std::printf("%d %s of %llu bytes from %d clients in %.3f s: %.1f jobs/s, %.1f MB/s\n", done,
                what, static_cast<unsigned long long>(size), clients, seconds, done / seconds,
                megabytes / seconds);
}

int RunRaw(int argc, char** argv) {
    sockaddr_in addr{};
    if (argc != 5 || !ParseHostPort(argv[2], addr)) {
        std::fprintf(stderr, "usage: lpdbench --raw HOST:PORT SENDERS SIZE\n");
        return 2;
    }
    const int senders = std::atoi(argv[3]);
    const std::uint64_t size = std::strtoull(argv[4], nullptr, 10);
    if (senders <= 0 || size == 0) {
        std::fprintf(stderr, "lpdbench: SENDERS and SIZE must be positive\n");
        return 2;
    }
    const std::string block = MakeBlock();
    std::atomic<int> done{0}, failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
        threads.emplace_back([&, s] { (SendRaw(addr, s, block, size) ? done : failed)++; });
    for (std::thread& t : threads)
        t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PrintFigures("raw jobs", done, size, senders, seconds);
    if (failed > 0)
        std::printf("%d senders failed\n", failed.load());
    return failed > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--raw") == 0)
        return RunRaw(argc, argv);
    Target target;
    if (argc != 5 || !ParseTarget(argv[1], target)) {
        std::fprintf(stderr, "usage: lpdbench HOST:PORT:QUEUE CLIENTS JOBS SIZE\n"
                             "       lpdbench --raw HOST:PORT SENDERS SIZE\n");
        return 2;
    }
    const int clients = std::atoi(argv[2]);
    const int jobs = std::atoi(argv[3]);
    const std::uint64_t size = std::strtoull(argv[4], nullptr, 10);
    if (clients <= 0 || jobs <= 0 || size == 0) {
        std::fprintf(stderr, "lpdbench: CLIENTS, JOBS and SIZE must be positive\n");
        return 2;
    }
    const std::string block = MakeBlock();
    std::atomic<int> done{0}, failed{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            for (int j = 0; j < jobs; ++j)
                (SendJob(target, c, j, block, size) ? done : failed)++;
        });
    }
    for (std::thread& t : threads)
        t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PrintFigures("jobs", done, size, clients, seconds);
    if (failed > 0)
        std::printf("%d jobs failed\n", failed.load());
    return failed > 0 ? 1 : 0;
}
