// Windows directory and module file name on Linux.
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

// Makes every missing directory of path with the given mode.
void MakeDirectories(const std::string& path, mode_t mode) {
    // Starts at 1 so that the root of an absolute path is not taken for an empty name. For /a/b it
    // makes /a at position 2 and /a/b at position 4.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            const std::string part = path.substr(0, pos);
            // Parents that exist are the normal case. After another error the deeper levels could
            // not be made either.
            if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
                return;
        }
    }
}

} // namespace

std::string WindowsDirectoryPath() {
    std::string dir;
    // A variable set to the empty string counts as unset, here and below. This one is taken as it
    // stands, while the other two get the program's own subdirectory.
    if (const char* env = std::getenv("VOLEN_WINDIR"); env && *env) {
        dir = env;
    } else {
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        if (xdg && *xdg) {
            dir = xdg;
        } else {
            const char* home = std::getenv("HOME");
            dir = std::string(home && *home ? home : "/tmp") + "/.config";
        }
        dir += "/volen";
    }
    // Stops at one character, so that the root stays a slash.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

std::string GetWindowsDirectory() {
    const std::string dir = WindowsDirectoryPath();
    // Profile reads ask for it all the time: make it once per distinct directory.
    static std::string made;
    // A changed environment gives another path, which is then made in its turn.
    if (dir != made) {
        MakeDirectories(dir, 0700);
        made = dir;
    }
    return dir;
}

std::string GetModuleFileName() {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    // readlink writes no terminating zero, so the length must come from its result.
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string GetModuleDirectory() {
    const std::string exe = GetModuleFileName();
    const auto slash = exe.rfind('/');
    // Covers the empty name of a failed lookup. A program directly in the root, such as /prog, has
    // its slash at 0 and gives the root itself.
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string ResolveInWindowsDirectory(const std::string& file) {
    // One slash is enough to leave the name alone, so ./a.ini stays relative to the current
    // directory.
    if (file.find('/') != std::string::npos)
        return file;
    return JoinPath(GetWindowsDirectory(), file);
}

} // namespace platform
