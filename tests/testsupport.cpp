// Helpers shared by the tests.
#include "tests/testsupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <clocale>
#include <cstdlib>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace testsupport {

// An unset and an empty TMPDIR both fall back to /tmp. The template is a std::string because
// mkdtemp replaces its six X's in place; after the call it holds the name of the new directory,
// which only its owner can enter.
TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/volen-test-XXXXXX";
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

// The error_code overload keeps remove_all from throwing, which in a destructor would end the
// whole test program.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// The bytes come back unconverted, "\r\n" included. A file that can't be opened gives "", the same
// as an empty one.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces what the file held. Its folder must exist already, since ofstream makes no directories.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// True for directories too. stat follows symbolic links, so a dangling link counts as missing.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Polls every 20 ms and once more at the end: with ms = 50 the predicate runs at about 0, 20, 40
// and 60 ms. With ms = 0 it still runs once.
bool WaitUntil(const std::function<bool()>& pred, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

int FreeTcpPort() {
    // Below the kernel's ephemeral range: a port from that range can be taken by any
    // outgoing connection of a parallel test before the server binds it. The server binds
    // every interface, so that is what is checked.
    static std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> range(20000, 32000);
    for (int tries = 0; tries < 200; ++tries) {
        const int port = range(pick);
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        // Binding is the whole probe, and the socket is closed at once. The port is therefore not
        // reserved for the caller, only free at this moment.
        const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(s);
        if (free)
            return port;
    }
    return 0;
}

int ConnectLoopback(int port, int timeoutMs) {
    return ConnectLoopbackFrom(nullptr, port, timeoutMs);
}

// The caller owns the returned descriptor and must close it; each failure after the socket is made
// closes it here and gives -1. A null source leaves the local address to the kernel.
int ConnectLoopbackFrom(const char* source, int port, int timeoutMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // 2500 ms becomes 2 s and 500000 us. The limits stay on the returned socket, so they also end
    // a later ReadUpTo or SendAll that gets no further. Zero or less sets no limit.
    if (timeoutMs > 0) {
        // Set before the connect: on Linux the send timeout bounds the connect too.
        const timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (source) {
        // The port stays 0, so the kernel picks one and only the address is fixed.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    // With nobody listening on a port of the ephemeral range, the kernel may give the
    // socket that very port and connect it to itself: that is no server answering.
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
        local.sin_port == addr.sin_port) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL turns a closed
// peer into a false result instead of a SIGPIPE that would kill the test.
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

// count is a minimum to wait for, not a cap: asked for 10 with 50 bytes waiting, it can return all
// 50. Fewer come back when the peer closes, an error occurs or the receive timeout passes.
std::string ReadUpTo(int fd, std::size_t count) {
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

std::string FreeLpdProtocols() {
    return "[Protocols]\nProto1=lpd:" + std::to_string(FreeTcpPort()) + "\n";
}

std::string BinaryDir() {
    return VOLEN_BINARY_DIR;
}
std::string SourceDir() {
    return VOLEN_SOURCE_DIR;
}

// The child gets just these variables, nothing inherited from the test's environment. Returns its
// pid, which the caller has to end and wait for, or -1.
int SpawnVolen(const std::string& windir, const std::vector<std::string>& moreEnv) {
    const std::string exe = BinaryDir() + "/volen";
    std::vector<std::string> env = {"VOLEN_WINDIR=" + windir, "QT_QPA_PLATFORM=offscreen",
                                    "HOME=" + windir, "XDG_RUNTIME_DIR=" + windir};
    env.insert(env.end(), moreEnv.begin(), moreEnv.end());
    // These pointers lead into env's strings, so env must not change from here until the spawn.
    // The list ends with a null.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    pid_t pid = 0;
    return ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

ScopedLocale::ScopedLocale(Kind kind) {
    // A null name only asks for the current locale. The answer is copied because later setlocale
    // calls may overwrite it.
    const char* current = std::setlocale(LC_ALL, nullptr);
    previous_ = current ? current : "C";
    if (kind == C) {
        ok_ = std::setlocale(LC_ALL, "C") != nullptr;
        QLocale::setDefault(QLocale::c());
        return;
    }
    // Systems spell the codeset differently; the first name accepted wins. A refused name leaves
    // the locale as it was.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
        if (std::setlocale(LC_ALL, name)) {
            ok_ = true;
            break;
        }
    }
    if (ok_)
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

// Both settings belong to the whole process, so nested objects must go in reverse order of their
// making.
ScopedLocale::~ScopedLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
    QLocale::setDefault(previousQt_);
}

std::string ScopedLocale::error() const {
    return ok_ ? "" : "the locale de_DE.UTF-8 is missing: run scripts/install-deps.sh";
}

} // namespace testsupport
