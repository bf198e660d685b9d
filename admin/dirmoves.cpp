// Directory moves of the administrator: change directory, copy, rename, re-point.
#include "admin/dirmoves.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "platform/crt.h"
#include "platform/msgbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kCopyChunk = 512;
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

} // namespace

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

BOOL CopyFileToDir(const std::string& source, const std::string& target, const std::string& name,
                   CMoveRecord* record) {
    const std::string from = JoinName(source, name);
    const std::string to = JoinName(target, name);
    // Opening the source itself for writing would empty it.
    if (SameFile(from, to))
        return TRUE;

    platform::CrtFile in;
    if (!in.Open(from, "rb")) {
        CMsgString msg;
        msg.AppendFormat("Can't open file for reading:\n\t%s\n%s", from.c_str(),
                         ErrorText(errno).c_str());
        Tell(msg, platform::MB_ICONEXCLAMATION);
        return FALSE;
    }
    const bool existed = Exists(to);
    platform::CrtFile out;
    if (!out.Open(to, "wb")) {
        const int err = errno;
        in.Close();
        CMsgString msg;
        msg.AppendFormat("Can't open file for writing:\n\t%s\n%s", to.c_str(),
                         ErrorText(err).c_str());
        Tell(msg, platform::MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (!existed && record)
        record->NoteCreated(to);

    CMsgString msg;
    std::string buffer(kCopyChunk, '\0');
    for (;;) {
        errno = 0;
        const std::size_t n = in.Read(buffer.data(), buffer.size());
        if (in.Error()) {
            msg.AppendFormat("Read error on %s:\n%s", from.c_str(),
                             ErrorText(errno ? errno : EIO).c_str());
            break;
        }
        if (n == 0) {
            in.Close();
            // A write the file system only refuses at close is a failed copy too.
            if (out.Close())
                return TRUE;
            msg.AppendFormat("Write error on %s:\n%s", to.c_str(),
                             ErrorText(errno ? errno : EIO).c_str());
            break;
        }
        if (!out.Write(buffer.substr(0, n))) {
            msg.AppendFormat("Write error on %s:\n%s", to.c_str(),
                             ErrorText(errno ? errno : EIO).c_str());
            break;
        }
    }
    in.Close();
    out.Close();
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

    // Names without an extension match both patterns and stand in the list twice.
    std::vector<std::string> names = platform::FindFiles(fullSource, "*.*");
    for (std::string& name : platform::FindFiles(fullSource, "*"))
        names.push_back(std::move(name));

    BOOL ok = TRUE;
    for (const std::string& name : names) {
        if (oneDrive && !Exists(JoinName(fullSource, name)))
            ok = MoveFileToDir(fullSource, fullTarget, name, record);
        else
            ok = CopyFileToDir(fullSource, fullTarget, name, record);
        if (!ok)
            break;
    }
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
