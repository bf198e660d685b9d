// SZDD expansion on libmspack, with handles of our own.
#include "platform/lzexpand.h"

#include "platform/fdholder.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace platform {

namespace {

struct LzHandle {
    int fd = -1;
    bool writable = false;
};

std::map<int, LzHandle>& Handles() {
    static std::map<int, LzHandle> handles;
    return handles;
}

// ---- mspack I/O on descriptors ----
//
// The "file name" mspack passes back to us is the address of one of these.

struct FdFile {
    mspack_file base; // first, so an FdFile* is also an mspack_file*
    int fd = -1;
};

mspack_file* SysOpen(mspack_system*, const char* filename, int) {
    return reinterpret_cast<mspack_file*>(const_cast<char*>(filename));
}

void SysClose(mspack_file*) {} // the descriptor belongs to the caller

int SysRead(mspack_file* file, void* buffer, int bytes) {
    const int fd = reinterpret_cast<FdFile*>(file)->fd;
    ssize_t n;
    do {
        n = ::read(fd, buffer, static_cast<std::size_t>(std::max(bytes, 0)));
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

int SysWrite(mspack_file* file, void* buffer, int bytes) {
    const int fd = reinterpret_cast<FdFile*>(file)->fd;
    const char* p = static_cast<const char*>(buffer);
    int left = bytes;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        p += n;
        left -= static_cast<int>(n);
    }
    return bytes;
}

int SysSeek(mspack_file* file, off_t offset, int mode) {
    const int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET
                       : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR
                                                     : SEEK_END;
    return ::lseek(reinterpret_cast<FdFile*>(file)->fd, offset, whence) < 0 ? -1 : 0;
}

off_t SysTell(mspack_file* file) {
    return ::lseek(reinterpret_cast<FdFile*>(file)->fd, 0, SEEK_CUR);
}

void SysMessage(mspack_file*, const char*, ...) {}

void* SysAlloc(mspack_system*, std::size_t bytes) {
    return std::malloc(bytes);
}

void SysFree(void* ptr) {
    std::free(ptr);
}

void SysCopy(void* src, void* dest, std::size_t bytes) {
    std::memmove(dest, src, bytes);
}

mspack_system* FdSystem() {
    static mspack_system sys = {SysOpen,    SysClose, SysRead, SysWrite, SysSeek, SysTell,
                                SysMessage, SysAlloc, SysFree, SysCopy,  nullptr};
    return &sys;
}

const char* AsName(FdFile& file) {
    return reinterpret_cast<const char*>(&file);
}

struct DecompressorDeleter {
    void operator()(msszdd_decompressor* d) const { mspack_destroy_szdd_decompressor(d); }
};
using Decompressor = std::unique_ptr<msszdd_decompressor, DecompressorDeleter>;

// The SZDD header of an open SZDD decompressor's file; closes it when it goes.
class SzddFile {
public:
    SzddFile(msszdd_decompressor* d, FdFile& in) : d_(d), header_(d->open(d, AsName(in))) {}
    ~SzddFile() {
        if (header_)
            d_->close(d_, header_);
    }
    SzddFile(const SzddFile&) = delete;
    SzddFile& operator=(const SzddFile&) = delete;
    msszddd_header* header() const { return header_; }

private:
    msszdd_decompressor* d_;
    msszddd_header* header_;
};

// The LZERROR code of an mspack error.
int CodeOfMspackError(int err) {
    switch (err) {
    case MSPACK_ERR_NOMEMORY:
        return LZERROR_GLOBALLOC;
    case MSPACK_ERR_DATAFORMAT:
        return LZERROR_UNKNOWNALG;
    case MSPACK_ERR_WRITE:
        return LZERROR_WRITE;
    default:
        return LZERROR_READ;
    }
}

// TRUE when fd starts with one of the SZDD signatures mspack knows.
bool HasSzddSignature(int fd) {
    static const unsigned char kNormal[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
    static const unsigned char kQBasic[8] = {'S', 'Z', ' ', 0x88, 0xF0, 0x27, 0x33, 0xD1};
    unsigned char sig[8] = {};
    if (::pread(fd, sig, sizeof sig, 0) != static_cast<ssize_t>(sizeof sig))
        return false;
    return std::memcmp(sig, kNormal, 8) == 0 || std::memcmp(sig, kQBasic, 8) == 0;
}

// An unnamed read-write file in $TMPDIR (or /tmp) that vanishes when closed.
int MakeTemporaryFile() {
    const char* env = std::getenv("TMPDIR");
    const std::string dir = env && *env ? env : "/tmp";
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string templ = dir + "/volen-lz-XXXXXX";
    const int tmp = ::mkostemp(templ.data(), O_CLOEXEC);
    if (tmp >= 0)
        ::unlink(templ.c_str());
    return tmp;
}

// Expands the SZDD file in into a temporary file; its descriptor, or an LZERROR code.
int ExpandToTemporary(int in) {
    Decompressor d(mspack_create_szdd_decompressor(FdSystem()));
    if (!d)
        return LZERROR_GLOBALLOC;
    FdFile input;
    input.fd = in;
    if (::lseek(in, 0, SEEK_SET) < 0)
        return LZERROR_READ;
    const SzddFile szdd(d.get(), input);
    if (!szdd.header())
        return CodeOfMspackError(d->last_error(d.get()));
    FdHolder out(MakeTemporaryFile());
    if (out.get() < 0)
        return LZERROR_GLOBALLOC;
    FdFile output;
    output.fd = out.get();
    if (const int err = d->extract(d.get(), szdd.header(), AsName(output)); err != MSPACK_ERR_OK)
        return CodeOfMspackError(err);
    // mspack stops quietly at the end of a cut-off file; a shorter result than the
    // header promises is a failed read, not a smaller file.
    const off_t expanded = ::lseek(out.get(), 0, SEEK_END);
    if (expanded != static_cast<off_t>(szdd.header()->length))
        return LZERROR_READ;
    if (::lseek(out.get(), 0, SEEK_SET) < 0)
        return LZERROR_READ;
    return out.release();
}

int AddHandle(int fd, bool writable) {
    auto& handles = Handles();
    int h = LZ_MIN_HANDLE;
    while (handles.contains(h))
        ++h;
    handles[h] = LzHandle{fd, writable};
    return h;
}

LzHandle* FindHandle(int hFile) {
    auto& handles = Handles();
    const auto it = handles.find(hFile);
    return it == handles.end() ? nullptr : &it->second;
}

// The missing last character c in the letter case of name.
char InCaseOf(const std::string& name, char c) {
    const bool lower =
        std::any_of(name.begin(), name.end(), [](unsigned char x) { return std::islower(x); });
    const bool upper =
        std::any_of(name.begin(), name.end(), [](unsigned char x) { return std::isupper(x); });
    const auto u = static_cast<unsigned char>(c);
    if (lower && !upper)
        return static_cast<char>(std::tolower(u));
    if (upper && !lower)
        return static_cast<char>(std::toupper(u));
    return c;
}

} // namespace

int LZOpenFile(const std::string& path, UINT style) {
    if (style & OF_CREATE) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        return fd < 0 ? LZERROR_BADOUTHANDLE : AddHandle(fd, true);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return LZERROR_BADINHANDLE;
    return LZInit(fd);
}

int LZInit(int fd) {
    FdHolder in(fd);
    if (in.get() < 0)
        return LZERROR_BADINHANDLE;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return LZERROR_BADINHANDLE;
    if (!HasSzddSignature(in.get())) {
        // Not compressed: its bytes are read as they are.
        if (::lseek(in.get(), 0, SEEK_SET) < 0)
            return LZERROR_READ;
        return AddHandle(in.release(), false);
    }
    const int expanded = ExpandToTemporary(in.get());
    return expanded < 0 ? expanded : AddHandle(expanded, false);
}

int LZRead(int hFile, char* buf, int size) {
    const LzHandle* h = FindHandle(hFile);
    if (!h || h->writable)
        return LZERROR_BADINHANDLE;
    if (size < 0)
        return LZERROR_BADVALUE;
    ssize_t n;
    do {
        n = ::read(h->fd, buf, static_cast<std::size_t>(size));
    } while (n < 0 && errno == EINTR);
    return n < 0 ? LZERROR_READ : static_cast<int>(n);
}

int LZWrite(int hFile, const char* buf, int size) {
    const LzHandle* h = FindHandle(hFile);
    if (!h || !h->writable)
        return LZERROR_BADOUTHANDLE;
    if (size < 0)
        return LZERROR_BADVALUE;
    FdFile out;
    out.fd = h->fd;
    return SysWrite(&out.base, const_cast<char*>(buf), size) == size ? size : LZERROR_WRITE;
}

LONG LZCopy(int hSource, int hDest) {
    const LzHandle* src = FindHandle(hSource);
    if (!src || src->writable)
        return LZERROR_BADINHANDLE;
    const LzHandle* dst = FindHandle(hDest);
    if (!dst || !dst->writable)
        return LZERROR_BADOUTHANDLE;
    std::int64_t total = 0;
    char buf[8192];
    for (;;) {
        const int n = LZRead(hSource, buf, sizeof buf);
        if (n < 0)
            return n;
        if (n == 0)
            break;
        if (LZWrite(hDest, buf, n) != n)
            return LZERROR_WRITE;
        total += n;
    }
    return static_cast<LONG>(std::min<std::int64_t>(total, std::numeric_limits<LONG>::max()));
}

void LZClose(int hFile) {
    auto& handles = Handles();
    const auto it = handles.find(hFile);
    if (it == handles.end())
        return;
    ::close(it->second.fd);
    handles.erase(it);
}

int GetExpandedName(const std::string& source, std::string& expanded) {
    FdHolder in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return LZERROR_BADINHANDLE;
    expanded = source;
    if (!HasSzddSignature(in.get()))
        return TRUE;
    Decompressor d(mspack_create_szdd_decompressor(FdSystem()));
    if (!d)
        return LZERROR_GLOBALLOC;
    FdFile input;
    input.fd = in.get();
    const SzddFile szdd(d.get(), input);
    if (!szdd.header())
        return CodeOfMspackError(d->last_error(d.get()));
    const char missing = szdd.header()->missing_char;
    const std::size_t slash = source.rfind('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    if (missing != '\0' && !name.empty() && name.back() == '_')
        expanded.back() = InCaseOf(name.substr(0, name.size() - 1), missing);
    return TRUE;
}

} // namespace platform
