// lpdsend: an LPD client of its own process for the tests, sending one job to a server on
// 127.0.0.1 with control and data files exactly as given (RFC 1179, receive job).
//
//   lpdsend PORT QUEUE NAME=FILE...
//
// Each NAME=FILE is sent in the order given, as a control file when NAME starts with "cf",
// else as a data file. Exits 0 when the server acknowledged every step, 1 when it refused
// one or the connection failed, 2 on a usage error.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The whole file, or false when it cannot be read.
bool ReadWhole(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

bool SendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends one step and reads its acknowledgement; false unless it is a zero byte.
bool SendStep(int fd, const std::string& bytes, const char* what) {
    char reply = 1;
    if (!SendAll(fd, bytes) || ::recv(fd, &reply, 1, 0) != 1) {
        std::fprintf(stderr, "lpdsend: no reply to %s\n", what);
        return false;
    }
    if (reply != 0) {
        std::fprintf(stderr, "lpdsend: %s refused with %d\n", what, reply);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: lpdsend PORT QUEUE NAME=FILE...\n");
        return 2;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        std::perror("lpdsend: socket");
        return 1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[1])));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A server that stops answering fails the job instead of hanging the test.
    const timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("lpdsend: connect");
        ::close(fd);
        return 1;
    }
    bool ok = SendStep(fd, "\x02" + std::string(argv[2]) + "\n", "receive job");
    for (int i = 3; ok && i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t eq = arg.find('=');
        std::string bytes;
        if (eq == std::string::npos || !ReadWhole(arg.substr(eq + 1), bytes)) {
            std::fprintf(stderr, "lpdsend: cannot read %s\n", arg.c_str());
            ::close(fd);
            return 2;
        }
        const std::string name = arg.substr(0, eq);
        const char command = name.rfind("cf", 0) == 0 ? '\x02' : '\x03';
        ok = SendStep(fd, command + std::to_string(bytes.size()) + " " + name + "\n",
                      name.c_str()) &&
             SendStep(fd, bytes + '\0', name.c_str());
    }
    ::close(fd);
    return ok ? 0 : 1;
}
