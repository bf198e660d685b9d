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
#include <vector>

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
    // Output only: mspack hands its expanded bytes over one at a time, so they are
    // gathered here and written in large pieces.
    std::string pending;
    std::uint64_t written = 0;
    int error = 0; // errno of the first failed write; later writes fail at once
    const LzProgress* progress = nullptr;
};

constexpr std::size_t kWritePiece = 256 * 1024;

// Writes size bytes to fd whole; 0, or the errno of the failure.
int WriteAll(int fd, const char* p, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes what file has gathered; FALSE when this or an earlier write failed.
bool FlushPending(FdFile& file) {
    if (file.error != 0)
        return false;
    if (file.pending.empty())
        return true;
    file.error = WriteAll(file.fd, file.pending.data(), file.pending.size());
    if (file.error != 0)
        return false;
    file.written += file.pending.size();
    file.pending.clear();
    if (file.progress && *file.progress)
        (*file.progress)(file.written);
    return true;
}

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
    auto& out = *reinterpret_cast<FdFile*>(file);
    if (bytes < 0 || out.error != 0)
        return -1;
    out.pending.append(static_cast<const char*>(buffer), static_cast<std::size_t>(bytes));
    if (out.pending.size() >= kWritePiece && !FlushPending(out))
        return -1;
    return bytes;
}

int SysSeek(mspack_file* file, off_t offset, int mode) {
    if (!FlushPending(*reinterpret_cast<FdFile*>(file)))
        return -1;
    const int whence = mode == MSPACK_SYS_SEEK_START ? SEEK_SET
                       : mode == MSPACK_SYS_SEEK_CUR ? SEEK_CUR
                                                     : SEEK_END;
    return ::lseek(reinterpret_cast<FdFile*>(file)->fd, offset, whence) < 0 ? -1 : 0;
}

off_t SysTell(mspack_file* file) {
    if (!FlushPending(*reinterpret_cast<FdFile*>(file)))
        return -1;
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

// An unnamed read-write file in the temporary directory that vanishes when closed.
int MakeTemporaryFile() {
    const std::string dir = LZTemporaryDirectory();
    const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    std::string templ = dir + "/volen-lz-XXXXXX";
    const int tmp = ::mkostemp(templ.data(), O_CLOEXEC);
    if (tmp >= 0)
        ::unlink(templ.c_str());
    return tmp;
}

// Expands the SZDD file in into a temporary file; its descriptor, or an LZERROR code
// with errno telling why a write failed.
int ExpandToTemporary(int in, const LzProgress& progress) {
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
    output.progress = &progress;
    output.pending.reserve(kWritePiece + 4096);
    const int err = d->extract(d.get(), szdd.header(), AsName(output));
    if (err == MSPACK_ERR_OK)
        FlushPending(output);
    if (output.error != 0) {
        errno = output.error;
        return LZERROR_WRITE;
    }
    if (err != MSPACK_ERR_OK)
        return CodeOfMspackError(err);
    // mspack stops quietly at the end of a cut-off file; a shorter result than the
    // header promises is a failed read, not a smaller file.
    if (output.written != static_cast<std::uint64_t>(szdd.header()->length))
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

// Reads the header of the SZDD file open on in and hands it to use: the LZERROR code when
// it cannot be read, else what use returns.
template <typename Use> int WithSzddHeader(int in, const Use& use) {
    Decompressor d(mspack_create_szdd_decompressor(FdSystem()));
    if (!d)
        return LZERROR_GLOBALLOC;
    FdFile input;
    input.fd = in;
    const SzddFile szdd(d.get(), input);
    if (!szdd.header())
        return CodeOfMspackError(d->last_error(d.get()));
    return use(*szdd.header());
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
    return LZInit(fd, LzProgress());
}

int LZInit(int fd, const LzProgress& progress) {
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
    const int expanded = ExpandToTemporary(in.get(), progress);
    if (expanded < 0) {
        const int err = errno;
        ::close(in.release());
        errno = err;
        return expanded;
    }
    return AddHandle(expanded, false);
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
    if (const int err = WriteAll(h->fd, buf, static_cast<std::size_t>(size)); err != 0) {
        errno = err;
        return LZERROR_WRITE;
    }
    return size;
}

LONG LZCopy(int hSource, int hDest) {
    const LzHandle* src = FindHandle(hSource);
    if (!src || src->writable)
        return LZERROR_BADINHANDLE;
    const LzHandle* dst = FindHandle(hDest);
    if (!dst || !dst->writable)
        return LZERROR_BADOUTHANDLE;
    std::int64_t total = 0;
    std::vector<char> buf(256 * 1024);
    for (;;) {
        const int n = LZRead(hSource, buf.data(), static_cast<int>(buf.size()));
        if (n < 0)
            return n;
        if (n == 0)
            break;
        if (LZWrite(hDest, buf.data(), n) != n)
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

std::string LZTemporaryDirectory() {
    const char* env = std::getenv("TMPDIR");
    return env && *env ? env : "/tmp";
}

int LZGetExpandedSize(const std::string& source, std::uint64_t& size) {
    FdHolder in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
        return LZERROR_BADINHANDLE;
    size = static_cast<std::uint64_t>(st.st_size);
    if (!HasSzddSignature(in.get()))
        return TRUE;
    return WithSzddHeader(in.get(), [&](const msszddd_header& header) {
        size = static_cast<std::uint64_t>(header.length);
        return TRUE;
    });
}

int GetExpandedName(const std::string& source, std::string& expanded) {
    FdHolder in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return LZERROR_BADINHANDLE;
    expanded = source;
    if (!HasSzddSignature(in.get()))
        return TRUE;
    char missing = '\0';
    const int got = WithSzddHeader(in.get(), [&](const msszddd_header& header) {
        missing = header.missing_char;
        return TRUE;
    });
    if (got != TRUE)
        return got;
    const std::size_t slash = source.rfind('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    if (missing != '\0' && !name.empty() && name.back() == '_')
        expanded.back() = InCaseOf(name.substr(0, name.size() - 1), missing);
    return TRUE;
}

} // namespace platform
