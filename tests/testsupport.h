// Helpers shared by the tests: temporary directories and small file utilities.
#pragma once

#include <QLocale>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under $TMPDIR, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Polls pred every 20 ms for up to ms; true as soon as it holds.
bool WaitUntil(const std::function<bool()>& pred, int ms = 20000);

// A TCP port that nothing listens on right now, outside the range of outgoing ports.
int FreeTcpPort();

// A blocking client socket connected to 127.0.0.1 on port; -1 when it cannot connect.
// A timeout above 0 bounds the connect and each send and receive on it.
int ConnectLoopback(int port, int timeoutMs = 0);
// The same from another loopback address (127.0.0.2, ...), as a client on another host.
int ConnectLoopbackFrom(const char* source, int port, int timeoutMs = 0);
// Writes all of bytes to a blocking socket; false when the peer went away.
bool SendAll(int fd, const std::string& bytes);
// What a blocking socket receives until the peer closes, count bytes are there, or a
// receive times out.
std::string ReadUpTo(int fd, std::size_t count = SIZE_MAX);

// protocol.ini text with one LPD entry on a free port: a server a test starts must not
// take the default port 515, which tests running at once would fight over.
std::string FreeLpdProtocols();

// The build directory and the source directory of the project.
std::string BinaryDir();
std::string SourceDir();

// Starts the volen program of the build on the Windows directory windir, offscreen and
// with its home there, its environment those words and moreEnv; its process id, or -1
// when it did not start.
int SpawnVolen(const std::string& windir, const std::vector<std::string>& moreEnv = {});

// While it lives, the process (C library and Qt) uses the C locale or one whose decimal
// separator is a comma, as a German user's; the previous locale comes back afterwards.
// scripts/install-deps.sh generates the comma-decimal one.
class ScopedLocale {
public:
    enum Kind { C, CommaDecimal };
    explicit ScopedLocale(Kind kind);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    // False when the system lacks the locale; error() says so.
    bool ok() const { return ok_; }
    std::string error() const;

private:
    std::string previous_;
    QLocale previousQt_;
    bool ok_ = false;
};

} // namespace testsupport
