// Directory moves of the administrator: change directory, copy, rename, re-point.
#include "admin/dirmoves.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "platform/crt.h"
#include "platform/msgbox.h"

#include "platform/fdholder.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>

namespace {

// Pieces of a copy: large, so a big queue moves in few calls.
constexpr std::size_t kCopyPiece = 8 * 1024 * 1024;
constexpr std::size_t kBufferPiece = 1024 * 1024;
constexpr std::size_t kMaxPath = 260;

std::string ErrorText(int err) {
    return std::strerror(err);
}

std::string JoinName(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string TrimSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void Tell(const CMsgString& text, UINT icon) {
    platform::AfxMessageBox(text, platform::MB_OK | icon);
}

// The absolute form of a path, "" when it would not fit the path buffers.
std::string FullPath(const std::string& path) {
    std::string full = path;
    if (full.empty() || full.front() != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        full = JoinName(cwd, path);
    }
    return full.size() < kMaxPath ? full : std::string();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Makes what was written to dir's entries survive a power loss.
void SyncDirectory(const std::string& dir) {
    const platform::FdHolder fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

// The names a journal lists (NUL-separated), "" entries dropped.
std::vector<std::string> ReadJournal(const std::string& path) {
    std::vector<std::string> names;
    platform::CrtFile in;
    if (!in.Open(path, "rb"))
        return names;
    std::string text, piece(4096, '\0');
    for (std::size_t n; (n = in.Read(piece.data(), piece.size())) > 0;)
        text.append(piece, 0, n);
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\0', from), text.size());
        if (end > from)
            names.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return names;
}

bool IsPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

} // namespace

void CMoveRecord::RemoveLeftovers(const std::string& target) {
    const std::string journal = JoinName(target, kMoveJournal);
    // What a cut-off move made here is partial; none of it may pass for a queue's files.
    for (const std::string& name : ReadJournal(journal)) {
        if (IsPlainName(name))
            ::unlink(JoinName(target, name).c_str());
    }
    ::unlink(journal.c_str());
}

BOOL CMoveRecord::Begin(const std::string& target, const std::vector<std::string>& names) {
    m_journal = JoinName(target, kMoveJournal);
    std::string text;
    for (const std::string& name : names)
        text += name + '\0';
    // A fresh file: never written through a link left in its place.
    ::unlink(m_journal.c_str());
    const platform::FdHolder fd(
        ::open(m_journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    int err = fd.get() < 0 ? errno : 0;
    if (err == 0) {
        errno = 0;
        if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            ::fsync(fd.get()) != 0)
            err = errno ? errno : EIO;
    }
    if (err != 0) {
        ::unlink(m_journal.c_str());
        m_journal.clear();
        CMsgString msg;
        msg.AppendFormat("Can't open file for writing:\n\t%s\n%s",
                         JoinName(target, kMoveJournal).c_str(), ErrorText(err).c_str());
        Tell(msg, platform::MB_ICONEXCLAMATION);
        return FALSE;
    }
    SyncDirectory(target);
    return TRUE;
}

void CMoveRecord::NoteCreated(const std::string& path) {
    if (std::find(m_created.begin(), m_created.end(), path) == m_created.end())
        m_created.push_back(path);
}

void CMoveRecord::NoteRenamed(const std::string& from, const std::string& to) {
    m_renamed.emplace_back(from, to);
}

void CMoveRecord::Undo() {
    for (auto it = m_renamed.rbegin(); it != m_renamed.rend(); ++it)
        platform::RenameFile(it->second, it->first);
    for (const std::string& path : m_created)
        ::unlink(path.c_str());
    m_created.clear();
    m_renamed.clear();
    RemoveJournal();
}

void CMoveRecord::Commit() {
    m_created.clear();
    m_renamed.clear();
    RemoveJournal();
}

void CMoveRecord::RemoveJournal() {
    if (m_journal.empty())
        return;
    ::unlink(m_journal.c_str());
    SyncDirectory(DirectoryOf(m_journal));
    m_journal.clear();
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::int16_t ChangeDir(const std::string& path) {
    if (path.empty()) {
        Tell("Trying to chdir to an empty dir", platform::MB_ICONEXCLAMATION);
        errno = ENOENT;
        return -1;
    }
    // Paths carry no drive here, so there is no drive to make current first.
    return ::chdir(path.c_str()) == 0 ? 0 : -1;
}

BOOL MoveFileToDir(const std::string& source, const std::string& target, const std::string& name,
                   CMoveRecord* record) {
    const std::string from = JoinName(source, name);
    const std::string to = JoinName(target, name);
    if (platform::RenameFile(from, to) != 0) {
        CMsgString msg;
        msg.AppendFormat("Renaming %s\nto %s :\n%s", from.c_str(), to.c_str(),
                         ErrorText(errno).c_str());
        Tell(msg, platform::MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (record)
        record->NoteRenamed(from, to);
    return TRUE;
}

namespace {

// The side of a copy that failed, with its errno.
struct CopyError {
    bool read = false;
    int err = 0;
};

// Tells whether copy_file_range or sendfile could not take these descriptors at all,
// as opposed to failing while copying.
bool NotForTheseFiles(int err) {
    return err == EXDEV || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EBADF ||
           err == ETXTBSY;
}

// Repeats piece (one kernel copy call) until the end of the file; copied counts on. No
// value when the call cannot take these files and nothing was copied: the next way takes
// over.
template <typename Piece>
std::optional<CopyError> CopyInKernel(const Piece& piece, std::uint64_t& copied) {
    for (;;) {
        const ssize_t n = piece();
        if (n > 0) {
            copied += static_cast<std::uint64_t>(n);
            continue;
        }
        if (n == 0)
            return CopyError{};
        if (errno == EINTR)
            continue;
        if (copied > 0 || !NotForTheseFiles(errno))
            return CopyError{false, errno};
        return std::nullopt;
    }
}

// Copies the rest of in to out; copied gets the count. err 0 when all went.
CopyError CopyData(int in, int out, std::uint64_t& copied) {
    copied = 0;
    // In the kernel first (a reflink or a server-side copy where the file system has one).
    if (const auto done = CopyInKernel(
            [&] { return ::copy_file_range(in, nullptr, out, nullptr, kCopyPiece, 0); }, copied))
        return *done;
    if (const auto done =
            CopyInKernel([&] { return ::sendfile(out, in, nullptr, kCopyPiece); }, copied))
        return *done;
    std::vector<char> buffer(kBufferPiece);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {true, errno};
        if (n == 0)
            return {};
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return {false, w < 0 ? errno : EIO};
            done += w;
        }
        copied += static_cast<std::uint64_t>(n);
    }
}

} // namespace

BOOL CopyFileToDir(const std::string& source, const std::string& target, const std::string& name,
                   CMoveRecord* record) {
    const std::string from = JoinName(source, name);
    const std::string to = JoinName(target, name);
    // Opening the source itself for writing would empty it.
    if (SameFile(from, to))
        return TRUE;

    platform::FdHolder in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) {
        CMsgString msg;
        msg.AppendFormat("Can't open file for reading:\n\t%s\n%s", from.c_str(),
                         ErrorText(errno).c_str());
        Tell(msg, platform::MB_ICONEXCLAMATION);
        return FALSE;
    }
    const bool existed = Exists(to);
    platform::FdHolder out(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0666));
    if (out.get() < 0) {
        CMsgString msg;
        msg.AppendFormat("Can't open file for writing:\n\t%s\n%s", to.c_str(),
                         ErrorText(errno).c_str());
        Tell(msg, platform::MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (!existed && record)
        record->NoteCreated(to);

    std::uint64_t copied = 0;
    CopyError failure = CopyData(in.get(), out.get(), copied);
    // The copy counts once it is on the disk: the old file goes after it.
    if (failure.err == 0) {
        struct stat written {};
        if (::fsync(out.get()) != 0 && errno != EINVAL && errno != EROFS)
            failure = {false, errno};
        else if (::fstat(out.get(), &written) == 0 && S_ISREG(written.st_mode) &&
                 static_cast<std::uint64_t>(written.st_size) != copied)
            failure = {false, EIO};
    }
    // A write the file system only refuses at close is a failed copy too.
    if (::close(out.release()) != 0 && failure.err == 0)
        failure = {false, errno};
    if (failure.err == 0)
        return TRUE;
    CMsgString msg;
    if (failure.read)
        msg.AppendFormat("Read error on %s:\n%s", from.c_str(), ErrorText(failure.err).c_str());
    else
        msg.AppendFormat("Write error on %s:\n%s", to.c_str(), ErrorText(failure.err).c_str());
    Tell(msg, platform::MB_ICONEXCLAMATION);
    return FALSE;
}

BOOL MoveDirectoryContents(const std::string& source, const std::string& target,
                           CMoveRecord* record) {
    const std::string fullSource = FullPath(source);
    const std::string fullTarget = FullPath(target);

    char remembered[PATH_MAX];
    const bool haveCwd = ::getcwd(remembered, sizeof remembered) != nullptr;

    if (fullSource.empty() || fullTarget.empty() || ChangeDir(fullSource) != 0) {
        const int err = fullSource.empty() || fullTarget.empty() ? ENAMETOOLONG : errno;
        CMsgString msg;
        msg.AppendFormat("Can't go to dir\n\t%s :\n%s", source.c_str(), ErrorText(err).c_str());
        Tell(msg, platform::MB_ICONSTOP);
        return FALSE;
    }
    // The same directory by another spelling already holds every file.
    if (SameFile(fullSource, fullTarget)) {
        if (haveCwd)
            ChangeDir(remembered);
        return TRUE;
    }
    const bool oneDrive = platform::SameDrive(fullSource, fullTarget);

    // Both patterns find a name without an extension; it is copied once.
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const char* pattern : {"*.*", "*"}) {
        for (std::string& name : platform::FindFiles(fullSource, pattern)) {
            if (seen.insert(name).second)
                names.push_back(std::move(name));
        }
    }

    BOOL ok = TRUE;
    if (record) {
        CMoveRecord::RemoveLeftovers(fullTarget);
        std::vector<std::string> fresh;
        for (const std::string& name : names) {
            if (!Exists(JoinName(fullTarget, name)))
                fresh.push_back(name);
        }
        ok = record->Begin(fullTarget, fresh);
    }
    for (const std::string& name : ok ? names : std::vector<std::string>{}) {
        if (oneDrive && !Exists(JoinName(fullSource, name)))
            ok = MoveFileToDir(fullSource, fullTarget, name, record);
        else
            ok = CopyFileToDir(fullSource, fullTarget, name, record);
        if (!ok)
            break;
    }
    if (ok)
        SyncDirectory(fullTarget);
    if (haveCwd)
        ChangeDir(remembered);
    return ok;
}

BOOL RelinkControlFile(const std::string& jobIniPath, const std::string& newDir,
                       const std::string& oldDir) {
    CIniFile job(jobIniPath);
    const std::string oldTrimmed = TrimSlashes(oldDir);
    const auto inOldDir = [&](const std::string& value) {
        if (value.find('/') == std::string::npos)
            return false;
        const std::string dir = DirectoryOf(value);
        return dir == oldTrimmed || SameFile(dir, oldTrimmed);
    };

    // Every value, not only the first TotalDataFiles requests: a data file named only by
    // a later request or by a Data<k> key would otherwise still point into the old place.
    std::vector<std::string> keys;
    job.GetKeys("Files", keys);
    for (const std::string& key : keys) {
        const std::string old = job.GetString("Files", key.c_str());
        if (!inOldDir(old))
            continue;
        const std::string moved = JoinName(TrimSlashes(newDir), old.substr(old.rfind('/') + 1));
        if (!job.WriteString("Files", key.c_str(), moved)) {
            CMsgString msg;
            msg.AppendFormat("Write error on %s:\n%s", jobIniPath.c_str(),
                             ErrorText(errno ? errno : EIO).c_str());
            Tell(msg, platform::MB_ICONEXCLAMATION);
            return FALSE;
        }
    }
    return TRUE;
}
