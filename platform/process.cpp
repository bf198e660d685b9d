// Starting and watching external programs on posix_spawnp.
#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

extern char** environ;

namespace platform {

namespace {

struct Child {
    pid_t pid = 0;
    std::string path;
};

// Instance handles of programs not yet seen ended.
std::map<UINT, Child>& Children() {
    static std::map<UINT, Child> children;
    return children;
}

constexpr UINT kFirstHandle = 32;
constexpr UINT kLastHandle = 0xFFFF;

// Forgets every child that has ended; waitpid reaps it, so no zombie stays behind.
void ReapChildren() {
    auto& children = Children();
    for (auto it = children.begin(); it != children.end();) {
        int status = 0;
        const pid_t r = ::waitpid(it->second.pid, &status, WNOHANG);
        if (r == it->second.pid || (r < 0 && errno == ECHILD))
            it = children.erase(it);
        else
            ++it;
    }
}

// A free handle, counting up from the last one given so that handles are not soon reused.
UINT AllocateHandle() {
    static UINT next = kFirstHandle;
    const auto& children = Children();
    for (UINT tries = 0; tries <= kLastHandle - kFirstHandle; ++tries) {
        const UINT h = next;
        next = next >= kLastHandle ? kFirstHandle : next + 1;
        if (!children.contains(h))
            return h;
    }
    return 0;
}

// The WinExec code for the errno of a failed look-up or start.
UINT CodeOfErrno(int err) {
    switch (err) {
    case ENOENT:
        return WINEXEC_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return WINEXEC_PATH_NOT_FOUND;
    case EACCES:
    case ENOEXEC:
    case EISDIR:
    case ELIBBAD:
    case ETXTBSY:
        return WINEXEC_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
        return WINEXEC_NO_MEMORY_TO_START;
    default:
        return WINEXEC_OUT_OF_MEMORY;
    }
}

// 0 when path is a regular file we may execute, else the WinExec error code.
UINT CheckProgramFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return CodeOfErrno(errno);
        // A missing file in an existing directory is "file not found", else "path not found".
        const auto parent = std::filesystem::path(path).parent_path();
        struct stat dir {};
        if (!parent.empty() && (::stat(parent.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)))
            return WINEXEC_PATH_NOT_FOUND;
        return WINEXEC_FILE_NOT_FOUND;
    }
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return WINEXEC_BAD_EXE_FORMAT;
    return 0;
}

// Finds program as a path or on $PATH; the absolute path in resolved, or the error code.
// Empty $PATH entries (the current directory) are not searched.
UINT ResolveProgram(const std::string& program, std::string& resolved) {
    if (program.find('/') != std::string::npos) {
        const UINT code = CheckProgramFile(program);
        if (code == 0)
            resolved = std::filesystem::absolute(program).lexically_normal().string();
        return code;
    }
    const char* env = std::getenv("PATH");
    const std::string path = env && *env ? env : "/usr/local/bin:/usr/bin:/bin";
    UINT code = WINEXEC_FILE_NOT_FOUND;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t colon = std::min(path.find(':', start), path.size());
        const std::string dir = path.substr(start, colon - start);
        start = colon + 1;
        if (dir.empty())
            continue;
        const std::string candidate = dir + "/" + program;
        const UINT c = CheckProgramFile(candidate);
        if (c == 0) {
            resolved = std::filesystem::absolute(candidate).lexically_normal().string();
            return 0;
        }
        if (c == WINEXEC_BAD_EXE_FORMAT)
            code = c; // found, but not runnable; keep looking for one that is
    }
    return code;
}

// Spawn attributes and file actions that give the child a clean start.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawnattr_init(&attr_);
        ::posix_spawn_file_actions_init(&actions_);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        ::posix_spawnattr_setsigdefault(&attr_, &all);
        ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawnattr_t* attr() const { return &attr_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
};

} // namespace

std::vector<std::string> SplitCommandLine(const std::string& cmdLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : cmdLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

UINT WinExec(const std::string& cmdLine, UINT /*show*/) {
    ReapChildren();
    const std::vector<std::string> words = SplitCommandLine(cmdLine);
    if (words.empty() || words.front().empty())
        return WINEXEC_FILE_NOT_FOUND;

    // Find the program first, so that its path is known and errors get their own codes.
    std::string resolved;
    if (const UINT code = ResolveProgram(words.front(), resolved); code != 0)
        return code;
    const UINT handle = AllocateHandle();
    if (handle == 0)
        return WINEXEC_NO_MEMORY_TO_START;

    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    // The path holds a '/', so posix_spawnp runs exactly that file and no shell.
    const SpawnSetup setup;
    pid_t pid = 0;
    const int err =
        ::posix_spawnp(&pid, resolved.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
    if (err != 0)
        return CodeOfErrno(err);
    Children()[handle] = Child{pid, resolved};
    return handle;
}

int GetModuleUsage(UINT hInstance) {
    ReapChildren();
    return Children().contains(hInstance) ? 1 : 0;
}

std::string GetModuleFileName(UINT hInstance) {
    ReapChildren();
    const auto& children = Children();
    const auto it = children.find(hInstance);
    return it == children.end() ? std::string() : it->second.path;
}

} // namespace platform
