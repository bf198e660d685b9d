// Batched INI rewrites under the profile engine's directory lock.
#include "server/inibatch.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <unordered_map>

namespace {

// Folds A to Z only and leaves other bytes as they are, so the result does not depend on the
// locale.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Returns a view into the caller's text, valid only as long as that text lives.
std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One line as the file may hold it: a line break would start a new line.
std::string OneLine(const std::string& text) {
    std::string s = text;
    for (char& c : s) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    return std::string(Trim(s));
}

// Holds an exclusive flock for the lifetime of the object; closing the descriptor releases it. The
// directory is locked rather than the file because rename puts a new file in place, and a lock on
// the old one would no longer keep others out.
class DirLock {
public:
    explicit DirLock(const std::string& dir)
        : m_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd >= 0) {
            // A signal can interrupt the wait for the lock, so it is taken up again.
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~DirLock() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DirLock(const DirLock&) = delete;
    DirLock& operator=(const DirLock&) = delete;
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd;
};

bool ReadAll(const std::string& path, std::string& bytes, bool& exists, mode_t& mode) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        exists = false;
        // A missing file counts as success with no content. Other failures to open must stop the
        // caller, or it would replace a file it could not read with one holding just the changes.
        return errno == ENOENT;
    }
    exists = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        mode = st.st_mode;
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // What was read up to the error stays in bytes, but the false result keeps the caller from
        // writing a shortened file back.
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// The file as lines with an index of sections and their keys, rebuilt after each
// structural change (changes are grouped by section, so that stays rare).
struct Lines {
    std::vector<std::string> lines;

    // [header, end) of the first section of that name, or header = npos.
    void FindSection(const std::string& lowerName, std::size_t& header, std::size_t& end) const {
        header = std::string::npos;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string_view t = Trim(lines[i]);
            // A line with "[" but no "]" is not a header and stays inside the section around it.
            if (t.empty() || t.front() != '[' || t.find(']') == std::string_view::npos)
                continue;
            if (header != std::string::npos) {
                end = i;
                return;
            }
            // Blanks inside the brackets and case do not count: "[ Host Rules ]" is found as "host
            // rules".
            if (Lower(Trim(t.substr(1, t.find(']') - 1))) == lowerName)
                header = i;
        }
        end = lines.size();
    }
};

// Gives "" for blank lines, comments, headers and lines without "=", which the index then skips.
// "R1 = x" gives "r1".
std::string KeyOf(const std::string& line) {
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[')
        return {};
    const auto eq = t.find('=');
    if (eq == std::string_view::npos)
        return {};
    return Lower(Trim(t.substr(0, eq)));
}

} // namespace

// Reads the whole file, applies the changes in memory, writes a temporary file and renames it over
// the original. Readers see the old or the new content, not a mixture, and a failure before the
// rename leaves the old file as it was.
bool WriteIniChanges(const std::string& path, const std::vector<CIniChange>& changes) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return false;
    const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    // Taken before reading and held to the end, so that a change by another holder of this lock
    // cannot fall between the read and the rename and be lost.
    DirLock lock(dir);
    if (!lock.ok())
        return false;

    std::string bytes;
    bool exists = false;
    mode_t mode = 0644;
    if (!ReadAll(path, bytes, exists, mode))
        return false;
    Lines file;
    // "a\nb" and "a\nb\n" both give two lines. A carriage return at a line end is dropped here, so
    // the file is written back with plain line feeds.
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t nl = bytes.find('\n', start);
        if (nl == std::string::npos)
            nl = bytes.size();
        std::string line = bytes.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        file.lines.push_back(std::move(line));
        start = nl + 1;
    }

    // Apply section by section: the key index of a section is built once per run of
    // changes to it.
    std::size_t i = 0;
    // The inner loop advances i. Its first change belongs to this section by definition, so every
    // round uses up at least one change.
    while (i < changes.size()) {
        const std::string section = Lower(Trim(changes[i].section));
        std::size_t header = 0;
        std::size_t end = 0;
        file.FindSection(section, header, end);
        if (header == std::string::npos) {
            if (!file.lines.empty() && !Trim(file.lines.back()).empty())
                file.lines.emplace_back();
            file.lines.push_back("[" + OneLine(changes[i].section) + "]");
            header = file.lines.size() - 1;
            end = file.lines.size();
        }
        std::unordered_map<std::string, std::size_t> keys; // first occurrence wins
        for (std::size_t l = header + 1; l < end; ++l) {
            std::string k = KeyOf(file.lines[l]);
            if (!k.empty())
                keys.try_emplace(std::move(k), l);
        }
        // Lines appended to this section in this run, inserted at its end afterwards.
        std::size_t insertAt = end;
        // Steps back over blank lines so that new keys follow the last used line. With the header
        // at 0, a key at 1, a blank at 2 and end 3, insertAt becomes 2 and the blank still
        // separates the next section.
        while (insertAt > header + 1 && Trim(file.lines[insertAt - 1]).empty())
            --insertAt;
        std::vector<std::string> appended;
        // Lines are only noted for removal here; erasing them at once would shift the positions
        // held in keys.
        std::vector<std::size_t> removed;
        std::unordered_map<std::string, std::size_t> appendedKeys;
        for (; i < changes.size() && Lower(Trim(changes[i].section)) == section; ++i) {
            const CIniChange& c = changes[i];
            const std::string key = Lower(Trim(OneLine(c.key)));
            const auto found = keys.find(key);
            const auto added = appendedKeys.find(key);
            if (!c.value) {
                if (found != keys.end()) {
                    removed.push_back(found->second);
                    // Once forgotten, the key counts as new if a later change in the run sets it
                    // again, and its line goes to the end of the section.
                    keys.erase(found);
                } else if (added != appendedKeys.end()) {
                    // Emptied but kept, because appendedKeys holds positions in this vector. The
                    // rebuild leaves empty strings out; a real entry contains at least "=".
                    appended[added->second].clear();
                    appendedKeys.erase(added);
                }
                continue;
            }
            std::string line = OneLine(c.key) + "=" + OneLine(*c.value);
            if (found != keys.end())
                file.lines[found->second] = std::move(line);
            else if (added != appendedKeys.end())
                appended[added->second] = std::move(line);
            else {
                appendedKeys.emplace(key, appended.size());
                appended.push_back(std::move(line));
            }
        }
        std::vector<std::string> rebuilt;
        rebuilt.reserve(file.lines.size() + appended.size());
        std::vector<bool> drop(file.lines.size(), false);
        for (std::size_t r : removed)
            drop[r] = true;
        // Runs one step past the last line, because insertAt equals the line count when the
        // section ends the file without trailing blanks.
        for (std::size_t l = 0; l <= file.lines.size(); ++l) {
            if (l == insertAt) {
                for (std::string& a : appended) {
                    if (!a.empty())
                        rebuilt.push_back(std::move(a));
                }
            }
            if (l < file.lines.size() && !drop[l])
                rebuilt.push_back(std::move(file.lines[l]));
        }
        file.lines = std::move(rebuilt);
    }

    std::string out;
    out.reserve(bytes.size() + 64);
    for (const std::string& line : file.lines) {
        out += line;
        out += '\n';
    }
    // The temporary file lies in the same directory because rename cannot cross file systems.
    // mkostemp fills in the X characters in place, so temp holds the real name afterwards.
    std::string temp = dir + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!exists) {
        // The mask can be read only by setting it, so it is put back at once. It must be applied
        // by hand because fchmod ignores it: mask 027 turns 0644 into 0640.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0644 & ~mask;
    }
    // mkostemp creates the file for its owner alone, so the mode is set explicitly. 07777 strips
    // the file type bits that fstat delivers, and write permission for others is removed: 0666
    // becomes 0664.
    bool written = ::fchmod(fd, mode & 07777 & ~0002) == 0;
    // write may take less than it was given, so each round goes on from the bytes already done.
    for (std::size_t done = 0; written && done < out.size();) {
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            written = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // The data goes to disk before the rename; otherwise a crash could leave the final name on an
    // incomplete file.
    written = written && ::fdatasync(fd) == 0;
    // The order of the tests matters: close runs in any case, so the descriptor is not leaked, and
    // rename is reached only when all steps before it succeeded.
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
