// Helpers of the installation: SETUP.INF values, file search, the system directory, LZ errors.
#include "setup/setuphelpers.h"

#include "platform/textcodec.h"
#include "setup/stringids.h"

#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/lzexpand.h"
#include "platform/paths.h"

#include <QString>

#include <algorithm>
#include <vector>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the setup dialogs and the copy their small decisions: reading sizes, checking names,
// finding files and directories, wording errors and working out the percentage. The functions keep
// no state between calls and show no messages. Failure comes back as a value the caller must test:
// an empty string, false or -1. Sizes read here are added up by the setup dialog, and the sum
// becomes the total against which the copy measures its progress.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// Reads the leading digits and stops at the first other character, so "250 KB" gives 250, and text
// without a leading digit gives 0. A number too long for 64 bits gives UINT64_MAX / 100, of which
// a hundred still add up without wrapping.
std::uint64_t ParseSetupSize(const std::string& value) {
    std::string text = value;
    if (const auto comma = text.find(','); comma != std::string::npos)
        text.erase(comma, 1);
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        // No file is this large; stop before the sum could wrap.
        if (n > (UINT64_MAX - 9) / 10)
            return UINT64_MAX / 100;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

bool IsPlainFileName(const std::string& name) {
    // Accepts exactly one path component that names an entry of its directory, so neither the
    // directory itself nor its parent.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// Tests each piece between slashes by itself. "manual/a.htm" passes; "/etc" fails on its empty
// first piece, "a/../b" on the middle one and "a/" on the empty last one.
bool IsRelativeFileName(const std::string& name) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        // For the last piece slash is npos, and the huge count makes substr take the rest of the
        // name.
        if (!IsPlainFileName(name.substr(start, slash - start)))
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

// The first regular file found wins, in this order: current directory, Windows directory, its
// system directory, programDir, then PATH from left to right. An empty result means not found.
std::string SearchFile(const std::string& name, const std::string& programDir) {
    if (name.empty())
        return {};
    // A name with a slash is a path already: it is tested as it stands and no directory is
    // searched.
    if (name.find('/') != std::string::npos)
        return IsRegularFile(name) ? name : std::string();
    std::vector<std::string> dirs;
    if (char* cwd = ::getcwd(nullptr, 0)) {
        dirs.emplace_back(cwd);
        std::free(cwd);
    }
    // Looking must not create the Windows directory or its system directory.
    dirs.push_back(platform::WindowsDirectoryPath());
    dirs.push_back(platform::JoinPath(platform::WindowsDirectoryPath(), "system"));
    dirs.push_back(programDir);
    if (const char* path = std::getenv("PATH")) {
        const std::string list = path;
        for (std::size_t from = 0; from <= list.size();) {
            // min turns npos into the list's end, so the last entry needs no colon.
            // "/bin::/usr/bin" gives "/bin" and "/usr/bin"; the empty entry between the colons is
            // dropped.
            const auto colon = std::min(list.find(':', from), list.size());
            if (colon > from)
                dirs.push_back(list.substr(from, colon - from));
            from = colon + 1;
        }
    }
    for (const std::string& dir : dirs) {
        const std::string candidate = platform::JoinPath(dir, name);
        if (!dir.empty() && IsRegularFile(candidate))
            return candidate;
    }
    return {};
}

std::string GetSystemDirectory() {
    const std::string dir = platform::JoinPath(platform::GetWindowsDirectory(), "system");
    // An existing entry is no error here, but it may be a plain file, so the stat below still
    // checks for a directory. CopyInstallFiles takes the empty string as a failure and stops.
    if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
        return {};
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? dir : std::string();
}

std::string LzErrorText(int code) {
    switch (code) {
    case platform::LZERROR_BADINHANDLE:
        return LoadString(IDS_SOURCE_OPENED_INCORRECTLY);
    case platform::LZERROR_READ:
        return LoadString(IDS_SOURCE_FORMAT_INVALID);
    case platform::LZERROR_GLOBALLOC:
        return LoadString(IDS_TOO_MANY_COMPRESSED_FILES);
    case platform::LZERROR_GLOBLOCK:
        return LoadString(IDS_GLOBALLOCK_FAILED);
    case platform::LZERROR_UNKNOWNALG:
        return LoadString(IDS_UNKNOWN_COMPRESSION);
    // A code without a text of its own is shown as its number.
    default: {
        CMsgString text;
        text.AppendFormatId(IDS_UNKNOWN_ERROR, code);
        return text;
    }
    }
}

std::string LzInitErrorText(int code, int err, const std::string& source) {
    // Only a write error needs the directory, the system's reason and the size; the other codes
    // have fixed texts.
    if (code != platform::LZERROR_WRITE)
        return LzErrorText(code);
    // The expanded copy goes to the temporary directory first: say how much room it takes.
    std::uint64_t size = 0;
    if (platform::LZGetExpandedSize(source, size) != TRUE)
        size = 0;
    CMsgString text;
    // err is the errno the caller saved right after LZInit, since later calls may change it.
    // Kilobytes are rounded up: 1025 bytes need 2, 1024 need 1.
    text.AppendFormatId(IDS_TEMP_DIRECTORY_EXPAND_FAILED, platform::LZTemporaryDirectory().c_str(),
                        std::strerror(err), std::to_string((size + 1023) / 1024).c_str());
    return text;
}

std::string ExpandHome(const std::string& path) {
    if (path.empty() || path[0] != '~')
        return path;
    const auto slash = path.find('/');
    // "~guest/dir" has its slash at 6, so 5 characters give "guest". "~/dir" gives an empty name,
    // which means the present user; "~guest" alone takes all after the tilde.
    const std::string user = path.substr(1, slash == std::string::npos ? slash : slash - 1);
    std::string home;
    if (user.empty()) {
        const char* env = std::getenv("HOME");
        if (env && *env) {
            home = env;
        } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
            home = pw->pw_dir;
        }
    } else if (const passwd* pw = ::getpwnam(user.c_str()); pw && pw->pw_dir) {
        home = pw->pw_dir;
    }
    if (home.empty())
        return path; // an unknown user: the name stays as typed
    // A bare "~" or "~guest" is the home directory itself; otherwise what follows the first slash
    // is joined to it.
    return slash == std::string::npos ? home : platform::JoinPath(home, path.substr(slash + 1));
}

std::string DisplayText(const std::string& bytes) {
    // Bytes are decoded to Unicode first and leave as UTF-8.
    return platform::DecodeText(bytes).toUtf8().toStdString();
}

// Returns 0 to 100, or -1 when no total is known, on which the callers leave the bar alone. 100
// appears only once done has reached required; before that the result is at most 99.
int PercentDone(std::uint64_t done, std::uint64_t required) {
    if (required == 0)
        return -1;
    // done may pass required when a Size value is too small; the bar stops at 100.
    if (done >= required)
        return 100;
    // Up to this limit done * 100 can't overflow, so the exact division is used: 512 of 2048 gives
    // 51200 / 2048 = 25.
    if (done <= UINT64_MAX / 100)
        return static_cast<int>(done * 100 / required);
    // Here required exceeds 10^17, so a hundredth of it loses nothing that shows.
    return static_cast<int>(std::min<std::uint64_t>(99, done / (required / 100)));
}
