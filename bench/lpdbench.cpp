// lpdbench: a load generator for any LPD server (RFC 1179) or raw TCP print port.
//
// Usage: lpdbench [OPTIONS] HOST:PORT:QUEUE CLIENTS JOBS SIZE
//        lpdbench --raw HOST:PORT SENDERS SIZE
//        lpdbench --sink [--sync] HOST:PORT FILE
//        lpdbench --reap PROGRAM [ARGS...]
// LPD: starts CLIENTS concurrent clients; each sends JOBS jobs of one SIZE-byte data file,
// one job per connection, waiting for every acknowledgement as real clients do. The jobs
// come from host "localhost", a name every server can resolve without asking a DNS server.
// Options: --first N numbers the jobs of the run from N on (default 0; a server may hold
// back a job whose number it still holds), --digits D writes job numbers with D digits
// (3, or 6 for servers that take longer ones), --seconds S starts no job after S seconds,
// --files N sends N data files of SIZE bytes per job, all of them before the control file
// (which names the first: a server keeps every data file that came), and prints the time
// per data file as well.
// Raw: starts SENDERS concurrent senders; each connects, sends SIZE bytes and closes, as
// a host printing to a port 9100 style printer does.
// Sink: the yardstick for large transfers. Accepts one connection, copies everything it
// sends into FILE with large reads and writes, and closes when the sender has closed.
// With --sync it closes only once FILE is on the disk (fdatasync), as a receiver that
// acknowledges only what it stored durably must.
// Reap: runs PROGRAM as a child subreaper, so every process it starts, also one whose
// parent went away before it, is reaped here: this process's children time in
// /proc/PID/stat is then the processor time of the whole server. Ends when PROGRAM and
// everything it started have ended; SIGTERM is passed on to PROGRAM.
// Prints jobs per second and megabytes (10^6 bytes) of data per second over the whole run.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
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

struct Numbering {
    long first = 0;
    int digits = 3;
    int files = 1; // data files per job
};

// Failures are counted; only the first few are told, so a dead server does not flood.
std::atomic<int> g_told{0};

bool Tell() {
    return g_told++ < 5;
}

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
bool SendDataFile(int fd, const std::string& name, const std::string& block, std::uint64_t size) {
    bool ok = SendText(fd, "\x03" + std::to_string(size) + " " + name + "\n") && ReadAck(fd);
    for (std::uint64_t left = size; ok && left > 0;) {
        const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        ok = SendAll(fd, block.data(), n);
        left -= n;
    }
    return ok && SendAll(fd, "", 1) && ReadAck(fd);
}

bool SendJob(const Target& target, long number, int digits, int files, const std::string& block,
             std::uint64_t size) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 ||
        ::connect(fd, reinterpret_cast<const sockaddr*>(&target.addr), sizeof target.addr) != 0) {
        if (Tell())
            std::perror("lpdbench: connect");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Each step waits for its acknowledgement anyway; Nagle would only delay the small ones.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    char name[16];
    long modulo = 1;
    for (int i = 0; i < digits; ++i)
        modulo *= 10;
    std::snprintf(name, sizeof name, "%0*ld", digits, number % modulo);
    const std::string control =
        "Hlocalhost\nPbench\nJlpdbench job\nldfA" + std::string(name) + "localhost\nNbench.dat\n";
    if (files > 1) {
        bool ok = SendText(fd, "\x02" + target.queue + "\n") && ReadAck(fd);
        for (int k = 0; ok && k < files; ++k) {
            const std::string file = k == 0 ? "dfA" + std::string(name) + "localhost"
                                            : "df" + std::to_string(k) + "_" + name + "localhost";
            ok = SendDataFile(fd, file, block, size);
        }
        ok =
            ok &&
            SendText(fd, "\x02" + std::to_string(control.size()) + " cfA" + name + "localhost\n") &&
            ReadAck(fd) && SendAll(fd, control.c_str(), control.size() + 1) && ReadAck(fd);
        if (!ok && Tell())
            std::fprintf(stderr, "lpdbench: job %s was refused or cut off\n", name);
        ::close(fd);
        return ok;
    }
    bool ok =
        SendText(fd, "\x02" + target.queue + "\n") && ReadAck(fd) &&
        SendText(fd, "\x02" + std::to_string(control.size()) + " cfA" + name + "localhost\n") &&
        ReadAck(fd) && SendAll(fd, control.c_str(), control.size() + 1) && ReadAck(fd) &&
        SendText(fd, "\x03" + std::to_string(size) + " dfA" + name + "localhost\n") && ReadAck(fd);
    for (std::uint64_t left = size; ok && left > 0;) {
        const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        ok = SendAll(fd, block.data(), n);
        left -= n;
    }
    ok = ok && SendAll(fd, "", 1) && ReadAck(fd);
    if (!ok && Tell())
        std::fprintf(stderr, "lpdbench: job %s was refused or cut off\n", name);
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

// Accepts one connection and copies it into a file: what any receiver of a large job
// has to do at least.
int RunSink(int argc, char** argv) {
    sockaddr_in addr{};
    const bool sync = argc > 2 && std::strcmp(argv[2], "--sync") == 0;
    if (sync) {
        --argc;
        ++argv;
    }
    if (argc != 4 || !ParseHostPort(argv[2], addr)) {
        std::fprintf(stderr, "usage: lpdbench --sink [--sync] HOST:PORT FILE\n");
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (listener < 0 ||
        ::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0) {
        std::perror("lpdbench: listen");
        return 1;
    }
    // Ready: the caller waits for this line before it sends.
    std::printf("listening\n");
    std::fflush(stdout);
    const int fd = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || out < 0) {
        std::perror("lpdbench: sink");
        return 1;
    }
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const ssize_t w = ::write(out, buffer.data() + at, static_cast<std::size_t>(n - at));
            if (w <= 0) {
                std::perror("lpdbench: write");
                return 1;
            }
            at += w;
        }
        total += static_cast<std::uint64_t>(n);
    }
    // The sender waits for this close: with --sync it comes after the data is durable.
    if (sync && ::fdatasync(out) != 0) {
        std::perror("lpdbench: fdatasync");
        return 1;
    }
    ::close(out);
    ::close(fd);
    std::printf("%llu bytes stored\n", static_cast<unsigned long long>(total));
    return 0;
}

pid_t g_program = -1;

void PassOn(int signal) {
    if (g_program > 0)
        ::kill(g_program, signal);
}

int RunReap(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: lpdbench --reap PROGRAM [ARGS...]\n");
        return 2;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Set before the fork: a SIGTERM to the whole group must not end us before the child.
    struct sigaction action {};
    action.sa_handler = PassOn;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    g_program = ::fork();
    if (g_program == 0) {
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        ::execvp(argv[2], argv + 2);
        std::perror("lpdbench: exec");
        ::_exit(127);
    }
    if (g_program < 0) {
        std::perror("lpdbench: fork");
        return 1;
    }
    int status = 0, result = 0;
    for (;;) {
        const pid_t pid = ::waitpid(-1, &status, 0);
        if (pid < 0 && errno == EINTR)
            continue;
        if (pid < 0)
            break;
        if (pid == g_program)
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--raw") == 0)
        return RunRaw(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--sink") == 0)
        return RunSink(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--reap") == 0)
        return RunReap(argc, argv);
    Numbering numbering;
    double limit = 0;
    int arg = 1;
    for (; arg + 1 < argc && std::strncmp(argv[arg], "--", 2) == 0; arg += 2) {
        if (std::strcmp(argv[arg], "--first") == 0)
            numbering.first = std::atol(argv[arg + 1]);
        else if (std::strcmp(argv[arg], "--digits") == 0)
            numbering.digits = std::atoi(argv[arg + 1]);
        else if (std::strcmp(argv[arg], "--seconds") == 0)
            limit = std::atof(argv[arg + 1]);
        else if (std::strcmp(argv[arg], "--files") == 0)
            numbering.files = std::atoi(argv[arg + 1]);
        else
            break;
    }
    argc -= arg - 1;
    argv += arg - 1;
    Target target;
    if (argc != 5 || !ParseTarget(argv[1], target) || numbering.digits < 3 ||
        numbering.digits > 6 || numbering.first < 0 || numbering.files < 1) {
        std::fprintf(stderr, "usage: lpdbench [--first N] [--digits 3|6] [--seconds S] [--files N] "
                             "HOST:PORT:QUEUE CLIENTS JOBS SIZE\n"
                             "       lpdbench --raw HOST:PORT SENDERS SIZE\n"
                             "       lpdbench --sink [--sync] HOST:PORT FILE\n");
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
    std::atomic<long> next{numbering.first};
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(limit));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            for (int j = 0; j < jobs; ++j) {
                if (limit > 0 && std::chrono::steady_clock::now() >= deadline)
                    break;
                (SendJob(target, next++, numbering.digits, numbering.files, block, size)
                     ? done
                     : failed)++;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    PrintFigures("jobs", done, size, clients, seconds);
    if (numbering.files > 1 && done > 0)
        std::printf("%d data files per job: %.3f ms per data file\n", numbering.files,
                    seconds * 1000 / (static_cast<double>(done) * numbering.files));
    if (failed > 0)
        std::printf("%d jobs failed\n", failed.load());
    return failed > 0 ? 1 : 0;
}
