// szddpack: compresses one file into SZDD form for the distribution.
//
// Usage: szddpack INPUT OUTPUT [MISSING]. MISSING is the name character the compressed
// name lacks (default: none). The output keeps the input's executable bits.
#include "setup/szddcompress.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads the whole input into memory, compresses it and writes the result, with exit code 2 for
// wrong usage and 1 for a failure. The input's mode travels from the read to the write, where it
// decides whether the output is executable. Both file helpers report by a bool, and main prints
// the message.
bool ReadAll(const char* path, std::string& data, mode_t& mode) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    mode = st.st_mode;
    char buf[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt the call before any byte arrives; that is no error, so the read
        // is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

bool WriteAll(const char* path, const std::string& data, mode_t mode) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than asked, so each round goes on from done.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    // The mode given to open is cut by the umask and ignored for an existing file; fchmod sets it
    // exactly.
    const bool ok = done == data.size() && ::fchmod(fd, mode) == 0;
    // close comes first in the condition so that the descriptor is closed even when ok is false.
    return ::close(fd) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strlen(argv[3]) != 1)) {
        std::fprintf(stderr, "usage: szddpack INPUT OUTPUT [MISSING]\n");
        return 2;
    }
    std::string data;
    mode_t mode = 0;
    if (!ReadAll(argv[1], data, mode)) {
        std::fprintf(stderr, "szddpack: cannot read %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    const std::string packed = SzddCompress(data, argc == 4 ? argv[3][0] : '\0');
    if (packed.empty()) {
        std::fprintf(stderr, "szddpack: %s is too large\n", argv[1]);
        return 1;
    }
    const mode_t out = (mode & 0111) ? 0755 : 0644;
    if (!WriteAll(argv[2], packed, out)) {
        std::fprintf(stderr, "szddpack: cannot write %s: %s\n", argv[2], std::strerror(errno));
        return 1;
    }
    return 0;
}
