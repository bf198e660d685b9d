// C run-time pieces with DOS meaning on POSIX files.
#include "platform/crt.h"

#include "platform/fdholder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {

// Gives files, formatting and renaming their DOS behaviour on top of POSIX calls. Reading runs in
// layers: RawGet refills the buffer, Getc adds pushback and text translation, and Read and
// ReadLine take their bytes from Getc, while Write goes straight to the descriptor. RenameFile
// tries the kernel's rename without replacement first, then falls back to links or, between file
// systems, to a copy that is finished before the source is deleted. Failures of the file
// operations are mostly reported through errno.
constexpr int kCtrlZ = 0x1A;
constexpr std::size_t kReadChunk = 8192;
constexpr mode_t kFileMode = 0644;

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Wildcard match of one name part: '*' any run, '?' one byte; case ignored.
bool MatchPart(const std::string& pattern, const std::string& text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() &&
            (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end of the text match an empty run.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Splits a file name at its last '.' into name and extension parts.
void SplitExtension(const std::string& name, std::string& base, std::string& ext) {
    const auto dot = name.rfind('.');
    base = dot == std::string::npos ? name : name.substr(0, dot);
    ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// path, or the nearest of its parents that exists.
std::string NearestExisting(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p =
        std::filesystem::absolute(path.empty() ? "." : path, ec).lexically_normal();
    struct stat st {};
    // The root is its own parent, which is what ends the climb if nothing below it exists.
    while (::stat(p.c_str(), &st) != 0 && p.has_parent_path() && p != p.parent_path())
        p = p.parent_path();
    return p.string();
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    // write may take only part of the data, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Puts the finished copy temp at target without replacing anything there.
int LinkNoReplace(const std::string& temp, const std::string& target) {
    if (::link(temp.c_str(), target.c_str()) == 0) {
        ::unlink(temp.c_str());
        return 0;
    }
    if (errno == EEXIST)
        return -1;
    // File systems without hard links: a rename, with the target checked just before.
    struct stat st {};
    // lstat does not follow links, so even a link that points nowhere counts as an existing
    // target.
    if (::lstat(target.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(temp.c_str(), target.c_str());
}

// Copies source to a temporary beside target, keeps mode and times, then moves it into place.
int CopyAcross(const std::string& source, const std::string& target) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EXDEV;
        return -1;
    }
    struct stat existing {};
    // Checking here saves copying all the data only to be refused at the end; LinkNoReplace checks
    // again when the copy is done.
    if (::lstat(target.c_str(), &existing) == 0) {
        errno = EEXIST;
        return -1;
    }
    FdHolder in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        return -1;
    const std::filesystem::path t(target);
    // The temporary lies in the target's directory, hence on its file system, where link and
    // rename can work. For "/b/job.txt" the template is "/b/.job.txt.XXXXXX"; the leading dot
    // keeps it out of FindFiles listings.
    std::string temp = (t.parent_path() / ("." + t.filename().string() + ".XXXXXX")).string();
    FdHolder out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0)
        return -1;

    // Copy; any failure removes the partial copy and leaves the source alone.
    bool ok = true;
    std::string buf(kReadChunk, '\0');
    for (;;) {
        const ssize_t n = ::read(in.get(), buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !WriteAll(out.get(), buf.data(), static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // Times are set after the last write, which would otherwise change them. The mask drops
    // special bits and writing by others, so 0666 becomes 0664. fsync must succeed before the
    // source may go.
    ok = ok && ::fchmod(out.get(), st.st_mode & 0777 & ~S_IWOTH) == 0 &&
         ::futimens(out.get(), times) == 0 && ::fsync(out.get()) == 0;
    // close stands before ok so that it runs after a failed copy as well, and its own error counts
    // as a failure. release keeps the holder from closing the descriptor twice.
    ok = ::close(out.release()) == 0 && ok;
    if (!ok || LinkNoReplace(temp, target) != 0) {
        // The cleanup may overwrite errno, so the cause of the failure is kept for the caller.
        const int err = errno;
        ::unlink(temp.c_str());
        errno = err;
        return -1;
    }
    // Both copies exist now; if the source cannot go, undo so the rename did nothing.
    if (::unlink(source.c_str()) != 0) {
        const int err = errno;
        ::unlink(target.c_str());
        errno = err;
        return -1;
    }
    return 0;
}

} // namespace

// ---- CrtFile ----

CrtFile::~CrtFile() {
    Close();
}

bool CrtFile::Open(const std::string& path, const std::string& mode) {
    Close();
    if (mode.empty() || mode.find('+') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    int flags = O_CLOEXEC;
    switch (mode[0]) {
    case 'r':
        flags |= O_RDONLY;
        break;
    case 'w':
        // "x": a new file only, as C11's fopen; a link at the name is not followed either.
        flags |= O_WRONLY | O_CREAT |
                 (mode.find('x') != std::string::npos ? O_EXCL | O_NOFOLLOW : O_TRUNC);
        break;
    case 'a':
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return false;
    }
    fd_ = ::open(path.c_str(), flags, kFileMode);
    if (fd_ < 0)
        return false;
    text_ = mode.find('b') == std::string::npos;
    eof_ = error_ = false;
    pushback_ = CRT_EOF;
    buffer_.clear();
    pos_ = 0;
    return true;
}

bool CrtFile::Close() {
    if (fd_ < 0)
        return true;
    // error_ carries an earlier read or write error into the result, so callers can check once, at
    // the end.
    const bool ok = ::close(fd_) == 0 && !error_;
    fd_ = -1;
    return ok;
}

int CrtFile::RawGet() {
    if (pos_ >= buffer_.size()) {
        buffer_.resize(kReadChunk);
        ssize_t n;
        do {
            n = ::read(fd_, buffer_.data(), buffer_.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            error_ = true;
        buffer_.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        pos_ = 0;
        if (n <= 0)
            return CRT_EOF;
    }
    // The cast keeps byte 0xFF at 255, distinct from CRT_EOF.
    return static_cast<unsigned char>(buffer_[pos_++]);
}

int CrtFile::Getc() {
    // A pushed-back byte is returned as it is, without a second text translation.
    if (pushback_ != CRT_EOF)
        return std::exchange(pushback_, CRT_EOF);
    if (fd_ < 0 || eof_)
        return CRT_EOF;
    int c = RawGet();
    if (c != CRT_EOF && text_) {
        if (c == kCtrlZ) {
            c = CRT_EOF;
        } else if (c == '\r') {
            // A CR needs the next byte to be judged: CR LF becomes one LF, while in CR B the CR is
            // returned and B follows. Stepping back is possible even after a refill, because
            // RawGet has just moved pos_ past that byte.
            const int next = RawGet();
            if (next == '\n')
                c = '\n';
            else if (next != CRT_EOF)
                --pos_; // the byte after a lone CR is read next
        }
    }
    if (c == CRT_EOF)
        eof_ = true;
    return c;
}

void CrtFile::Ungetc(int c) {
    if (c == CRT_EOF)
        return;
    // There is one slot, so a second call before a Getc replaces the first byte. The mask keeps
    // the stored value from equalling CRT_EOF.
    pushback_ = c & 0xFF;
    eof_ = false;
}

std::size_t CrtFile::Read(char* buf, std::size_t size) {
    std::size_t n = 0;
    while (n < size) {
        const int c = Getc();
        if (c == CRT_EOF)
            break;
        buf[n++] = static_cast<char>(c);
    }
    return n;
}

bool CrtFile::ReadLine(std::string& line, std::size_t bufferSize) {
    line.clear();
    if (bufferSize < 2)
        return false;
    // Leaves room for the terminator fgets would store: with a size of 5, "abcdefg" and LF come
    // back as "abcd", then "efg" with the LF.
    while (line.size() < bufferSize - 1) {
        const int c = Getc();
        if (c == CRT_EOF)
            break;
        line += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    return !line.empty();
}

bool CrtFile::Seek(std::int64_t offset) {
    if (fd_ < 0 || offset < 0 || ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
        return false;
    // The buffer holds bytes read ahead from the old position, so it and the pushback must go. In
    // text mode offsets are not counts of Getc results, since CR LF is two bytes on disk.
    buffer_.clear();
    pos_ = 0;
    pushback_ = CRT_EOF;
    eof_ = false;
    return true;
}

bool CrtFile::Write(const std::string& bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (!WriteAll(fd_, bytes.data(), bytes.size())) {
        error_ = true;
        return false;
    }
    return true;
}

// ---- ctime and formatting ----

std::string FormatCTime(std::time_t t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct tm tm {};
    // The range checks protect the lookups in the two name arrays.
    if (!::localtime_r(&t, &tm) || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 ||
        tm.tm_mon > 11)
        return {};
    return FormatBounded(64, "%s %s %02d %02d:%02d:%02d %d\n", kDays[tm.tm_wday],
                         kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                         tm.tm_year + 1900);
}

std::string VFormatBounded(std::size_t maxLength, const char* format, std::va_list args) {
    std::va_list measure;
    // Measuring uses up an argument list, and the real formatting needs it again, hence the copy.
    va_copy(measure, args);
    const int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0)
        return {};
    // With a limit of 4, the number 123456 needs 6 bytes; 5 are reserved for text and terminator,
    // and the result is "1234".
    const std::size_t length = std::min(static_cast<std::size_t>(needed), maxLength);
    std::string out(length + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(length);
    return out;
}

std::string FormatBounded(std::size_t maxLength, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string out = VFormatBounded(maxLength, format, args);
    va_end(args);
    return out;
}

int FormatBounded(char* buf, std::size_t size, const char* format, ...) {
    if (size == 0)
        return 0;
    std::va_list args;
    va_start(args, format);
    const int needed = std::vsnprintf(buf, size, format, args);
    va_end(args);
    if (needed < 0) {
        buf[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length it wanted, not what it stored: 6 wanted in a buffer of 4 gives
    // 3.
    return static_cast<int>(std::min(static_cast<std::size_t>(needed), size - 1));
}

// ---- files and directories ----

bool MatchFilePattern(const std::string& pattern, const std::string& name) {
    std::string pBase, pExt, nBase, nExt;
    SplitExtension(pattern, pBase, pExt);
    SplitExtension(name, nBase, nExt);
    // Both parts must match on their own. "*.*" accepts "readme" because '*' matches its empty
    // extension, but "*" rejects "a.txt" because an empty pattern does not match "txt".
    return MatchPart(pBase, nBase) && MatchPart(pExt, nExt);
}

std::vector<std::string> FindFiles(const std::string& directory, const std::string& pattern) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || !MatchFilePattern(pattern, name))
            continue;
        struct stat st {};
        // The flag 0 follows links, so a link to a regular file is listed too.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool PathsEqual(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool SameDrive(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Paths that do not exist yet are judged by their nearest existing parent, so a planned target
    // can be compared.
    return ::stat(NearestExisting(a).c_str(), &sa) == 0 &&
           ::stat(NearestExisting(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

int RenameFile(const std::string& source, const std::string& target) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EXDEV)
        return CopyAcross(source, target);
    // Only these two codes lead to the fallback; any other error is final.
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    // The file system cannot refuse to replace: link and unlink do the same for files.
    struct stat st {};
    if (::lstat(source.c_str(), &st) != 0)
        return -1;
    if (S_ISREG(st.st_mode) && ::link(source.c_str(), target.c_str()) == 0) {
        // Both names exist after the link. If the source cannot be removed, the new name is taken
        // away again.
        if (::unlink(source.c_str()) == 0)
            return 0;
        const int err = errno;
        ::unlink(target.c_str());
        errno = err;
        return -1;
    }
    // Reached for directories and other special files, or when the link failed; the target is
    // looked up before the plain rename, which could replace it.
    if (errno == EEXIST || ::lstat(target.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(source.c_str(), target.c_str());
}

int Access(const std::string& path, int mode) {
    if (mode & ~6) {
        errno = EINVAL;
        return -1;
    }
    // DOS and POSIX agree on the bits: 2 is write, 4 is read.
    return ::faccessat(AT_FDCWD, path.c_str(), mode == 0 ? F_OK : mode, AT_EACCESS);
}

bool GetDiskFreeSpace(const std::string& path, std::uint64_t& bytesFree) {
    struct statvfs vfs {};
    if (::statvfs(NearestExisting(path).c_str(), &vfs) != 0)
        return false;
    // f_bavail counts blocks open to unprivileged users, in units of f_frsize. Both are widened
    // first so that the product is formed in 64 bits.
    bytesFree = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    return true;
}

} // namespace platform
