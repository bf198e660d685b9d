// Helpers shared by the tests: temporary directories and small file utilities.
#pragma once

#include <string>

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

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeTcpPort();

// protocol.ini text with one LPD entry on a free port: a server a test starts must not
// take the default port 515, which tests running at once would fight over.
std::string FreeLpdProtocols();

// The build directory and the source directory of the project.
std::string BinaryDir();
std::string SourceDir();

} // namespace testsupport
