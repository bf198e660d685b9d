// Helpers shared by the tests.
#include "tests/testsupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <clocale>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/volen-test-XXXXXX";
    if (!::mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

int FreeTcpPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(s);
    return port;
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

ScopedLocale::ScopedLocale(Kind kind) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    previous_ = current ? current : "C";
    if (kind == C) {
        ok_ = std::setlocale(LC_ALL, "C") != nullptr;
        QLocale::setDefault(QLocale::c());
        return;
    }
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
        if (std::setlocale(LC_ALL, name)) {
            ok_ = true;
            break;
        }
    }
    if (ok_)
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

ScopedLocale::~ScopedLocale() {
    std::setlocale(LC_ALL, previous_.c_str());
    QLocale::setDefault(previousQt_);
}

std::string ScopedLocale::error() const {
    return ok_ ? "" : "the locale de_DE.UTF-8 is missing: run scripts/install-deps.sh";
}

} // namespace testsupport
