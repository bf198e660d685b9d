// The INI engine: parsing, lookups and atomic rewrites of INI files.
//
// Design notes:
// - A file is held as its lines plus an index of sections and keys. Lookups use the
//   first section and, within it, the first key of a name; other lines are kept as text.
// - Reads go through a cache entry per path that is valid while the file's device,
//   inode, size and modification time stay the same. The cache keeps the most recently
//   read files only, and forgets a file found missing.
// - A write takes an exclusive flock(2) on the file's directory, parses the file afresh,
//   changes its lines, writes them to a temporary file in the same directory and renames
//   it over the file. Locking the directory, not the file, matters: the rename replaces
//   the file's inode, so a lock on the old inode would not exclude the next writer.
//   The new text is flushed (fdatasync) before the rename, so a crash leaves the old
//   file or the new one, and at worst a temporary file that RemoveStaleRewrites clears.
// - No file is ever written where a reader can see it: a reader needs no lock, and sees
//   a file's old text or its new one, never part of either. A rewrite frees the old
//   inode, so files that are rewritten soon after they are made (job files) are made as
//   links of one inode per directory and text (CreatePrivateProfileShared): their
//   rewrites free none. On ext4 without a journal every inode freed in the last minute is
//   stepped over by each later create in its group, so a freed inode per job slowed
//   every create that followed.
// - Only regular files (or links to them) are read or replaced, and a read never waits
//   on a FIFO. A rewrite through a symbolic link replaces the file it leads to; the link
//   stays.
#include "platform/profile.h"

#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace platform {

namespace {

struct KeyEntry {
    std::string name;
    std::string value; // trimmed, quotes still on
    std::size_t line;
};

struct SectionEntry {
    std::string name;
    std::size_t header; // line of "[name]"
    std::size_t end;    // first line after the section
    std::vector<KeyEntry> keys;
    std::unordered_map<std::string, std::size_t> firstKey; // lower-case name -> index
};

struct IniText {
    std::vector<std::string> lines;
    std::vector<SectionEntry> sections;
    std::unordered_map<std::string, std::size_t> firstSection; // lower-case name -> index
};

struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    std::int64_t mtimeNs = -1;
    bool operator==(const FileStamp&) const = default;
};

struct CacheEntry {
    FileStamp stamp;
    std::shared_ptr<const IniText> text;
};

// Helpers, in the order they are used.
std::string ToLower(std::string_view s);
std::string_view Trim(std::string_view s);
std::shared_ptr<IniText> ParseIni(const std::string& bytes);
bool StatFile(const std::string& path, FileStamp& stamp, mode_t* mode = nullptr);
bool ReadWholeFile(const std::string& path, std::string& bytes);
std::shared_ptr<const IniText> LoadIni(const std::string& path);
const SectionEntry* FindSection(const IniText& ini, std::string_view name);
const KeyEntry* FindKey(const SectionEntry& section, std::string_view name);
std::string Unquote(std::string_view value);
std::string OneLine(const char* text);
DWORD CopyOut(std::string_view text, char* buf, DWORD size);
DWORD CopyList(const std::vector<std::string>& names, char* buf, DWORD size);
bool RewriteIni(const std::string& path, const std::vector<ProfileChange>& changes,
                bool sync = true);

std::mutex& CacheMutex() {
    static std::mutex mutex;
    return mutex;
}

// The parsed files by path, the most recently read first. Bounded: a server reads the INI
// of every job it ever had, and a file nobody reads again has no business in memory.
class ReadCache {
public:
    std::shared_ptr<const IniText> Find(const std::string& path, const FileStamp& stamp) {
        const auto it = index_.find(path);
        if (it == index_.end() || it->second->second.stamp != stamp)
            return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second.text;
    }
    void Put(const std::string& path, CacheEntry entry) {
        erase(path);
        order_.emplace_front(path, std::move(entry));
        index_[path] = order_.begin();
        while (order_.size() > kProfileCacheEntries) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }
    void erase(const std::string& path) {
        const auto it = index_.find(path);
        if (it == index_.end())
            return;
        order_.erase(it->second);
        index_.erase(it);
    }
    std::size_t size() const { return order_.size(); }

private:
    using Entries = std::list<std::pair<std::string, CacheEntry>>;
    Entries order_;
    std::unordered_map<std::string, Entries::iterator> index_;
};

ReadCache& Cache() {
    static ReadCache cache;
    return cache;
}

SectionProvider& WinIniProvider() {
    static SectionProvider provider;
    return provider;
}

std::string ToLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Splits the file into lines and indexes its sections and keys.
std::shared_ptr<IniText> ParseIni(const std::string& bytes) {
    auto ini = std::make_shared<IniText>();
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t nl = bytes.find('\n', start);
        if (nl == std::string::npos)
            nl = bytes.size();
        std::string line = bytes.substr(start, nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ini->lines.push_back(std::move(line));
        start = nl + 1;
    }
    for (std::size_t i = 0; i < ini->lines.size(); ++i) {
        const std::string_view t = Trim(ini->lines[i]);
        if (!t.empty() && t.front() == '[') {
            const auto close = t.find(']');
            if (close != std::string_view::npos) {
                if (!ini->sections.empty())
                    ini->sections.back().end = i;
                SectionEntry section;
                section.name = std::string(Trim(t.substr(1, close - 1)));
                section.header = i;
                section.end = ini->lines.size();
                ini->firstSection.try_emplace(ToLower(section.name), ini->sections.size());
                ini->sections.push_back(std::move(section));
                continue;
            }
        }
        if (ini->sections.empty() || t.empty() || t.front() == ';')
            continue;
        const auto eq = t.find('=');
        if (eq == std::string_view::npos)
            continue;
        SectionEntry& section = ini->sections.back();
        KeyEntry key{std::string(Trim(t.substr(0, eq))), std::string(Trim(t.substr(eq + 1))), i};
        section.firstKey.try_emplace(ToLower(key.name), section.keys.size());
        section.keys.push_back(std::move(key));
    }
    return ini;
}

bool StatFile(const std::string& path, FileStamp& stamp, mode_t* mode) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (mode)
        *mode = st.st_mode;
    return true;
}

// Only a regular file (or a link to one) is read: opening a FIFO would wait for a writer,
// so the open does not wait, and anything else is refused (EINVAL).
bool ReadWholeFile(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    bytes.clear();
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

// The parsed file as it is on disk now; an empty text for a missing file, or for one
// that is no regular file.
std::shared_ptr<const IniText> LoadIni(const std::string& path) {
    FileStamp stamp;
    mode_t mode = 0;
    if (!StatFile(path, stamp, &mode) || !S_ISREG(mode)) {
        std::lock_guard lock(CacheMutex());
        Cache().erase(path);
        return std::make_shared<IniText>();
    }
    {
        std::lock_guard lock(CacheMutex());
        if (std::shared_ptr<const IniText> text = Cache().Find(path, stamp))
            return text;
    }
    std::string bytes;
    if (!ReadWholeFile(path, bytes))
        return std::make_shared<IniText>();
    std::shared_ptr<const IniText> text = ParseIni(bytes);
    // Only cache what was read under the stamp we saw; a concurrent rewrite shows up as
    // a different stamp on the next read.
    FileStamp after;
    if (StatFile(path, after) && after == stamp && static_cast<off_t>(bytes.size()) == stamp.size) {
        std::lock_guard lock(CacheMutex());
        Cache().Put(path, CacheEntry{stamp, text});
    }
    return text;
}

const SectionEntry* FindSection(const IniText& ini, std::string_view name) {
    const auto it = ini.firstSection.find(ToLower(Trim(name)));
    return it == ini.firstSection.end() ? nullptr : &ini.sections[it->second];
}

const KeyEntry* FindKey(const SectionEntry& section, std::string_view name) {
    const auto it = section.firstKey.find(ToLower(Trim(name)));
    return it == section.firstKey.end() ? nullptr : &section.keys[it->second];
}

std::string Unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// A name or value as it may stand on one line: line breaks would start new lines.
std::string OneLine(const char* text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), '\n', ' ');
    std::replace(s.begin(), s.end(), '\r', ' ');
    return std::string(Trim(s));
}

DWORD CopyOut(std::string_view text, char* buf, DWORD size) {
    if (!buf || size == 0)
        return 0;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return static_cast<DWORD>(n);
}

// Names each ended by a NUL, then one more NUL; a list that does not fit is cut and
// still ends with two NULs, and the result is size - 2, as Windows reports it.
DWORD CopyList(const std::vector<std::string>& names, char* buf, DWORD size) {
    if (!buf || size == 0)
        return 0;
    if (size == 1) {
        buf[0] = '\0';
        return 0;
    }
    std::size_t pos = 0;
    for (const std::string& name : names) {
        if (pos + name.size() + 1 > size - 1) {
            const std::size_t room = size - 2 > pos ? size - 2 - pos : 0;
            std::memcpy(buf + pos, name.data(), room);
            buf[size - 2] = '\0';
            buf[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buf + pos, name.data(), name.size());
        pos += name.size();
        buf[pos++] = '\0';
    }
    buf[pos] = '\0';
    return static_cast<DWORD>(pos == 0 ? 0 : pos);
}

// Pairs of a section, first occurrence of each key, values unquoted.
std::vector<std::pair<std::string, std::string>> SectionPairs(const IniText& ini,
                                                              const char* section) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const SectionEntry* s = FindSection(ini, section);
    if (!s)
        return pairs;
    for (std::size_t i = 0; i < s->keys.size(); ++i) {
        const KeyEntry& k = s->keys[i];
        if (s->firstKey.at(ToLower(k.name)) == i)
            pairs.emplace_back(k.name, Unquote(k.value));
    }
    return pairs;
}

// The pairs a read sees: the provider's for win.ini sections it supplies, else the file's.
std::vector<std::pair<std::string, std::string>> ReadPairs(const std::string& path,
                                                           const char* section, bool winIni) {
    auto pairs = SectionPairs(*LoadIni(path), section);
    if (winIni && WinIniProvider()) {
        if (auto provided = WinIniProvider()(std::string(Trim(section)), pairs))
            return *provided;
    }
    return pairs;
}

// An exclusive advisory lock on a directory for the length of a rewrite.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::string& dir)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~DirectoryLock() {
        if (fd_ >= 0)
            ::close(fd_); // closing releases the lock
    }
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file as lines; sections are found by scanning, keys through an index built once
// per run of changes to the same section.
std::string KeyOf(const std::string& line) {
    const std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[')
        return {};
    const auto eq = t.find('=');
    return eq == std::string_view::npos ? std::string() : ToLower(Trim(t.substr(0, eq)));
}

// [header, end) of the first section of that (lower-case) name; header npos if none.
void FindSectionLines(const std::vector<std::string>& lines, const std::string& name,
                      std::size_t& header, std::size_t& end) {
    header = std::string::npos;
    end = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view t = Trim(lines[i]);
        if (t.empty() || t.front() != '[' || t.find(']') == std::string_view::npos)
            continue;
        if (header != std::string::npos) {
            end = i;
            return;
        }
        if (ToLower(Trim(t.substr(1, t.find(']') - 1))) == name)
            header = i;
    }
}

// Applies the changes of one section that follow each other, from changes[i] on;
// returns the index of the first change not applied.
std::size_t ApplySectionChanges(std::vector<std::string>& lines,
                                const std::vector<ProfileChange>& changes, std::size_t i) {
    const std::string section = ToLower(Trim(changes[i].section));
    std::size_t header = 0, end = 0;
    FindSectionLines(lines, section, header, end);
    if (!changes[i].key) { // delete the whole section
        if (header != std::string::npos)
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header),
                        lines.begin() + static_cast<std::ptrdiff_t>(end));
        return i + 1;
    }
    if (header == std::string::npos) {
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.emplace_back();
        lines.push_back("[" + OneLine(changes[i].section.c_str()) + "]");
        header = lines.size() - 1;
        end = lines.size();
    }
    std::unordered_map<std::string, std::size_t> keys; // first occurrence wins
    for (std::size_t l = header + 1; l < end; ++l) {
        std::string k = KeyOf(lines[l]);
        if (!k.empty())
            keys.try_emplace(std::move(k), l);
    }
    // New keys go after the section's last non-blank line, so blank separators stay at
    // its end; they are inserted once the run is done.
    std::size_t insertAt = end;
    while (insertAt > header + 1 && Trim(lines[insertAt - 1]).empty())
        --insertAt;
    std::vector<std::string> appended;
    std::unordered_map<std::string, std::size_t> appendedKeys;
    std::vector<bool> drop(lines.size(), false);
    for (; i < changes.size() && changes[i].key && ToLower(Trim(changes[i].section)) == section;
         ++i) {
        const ProfileChange& c = changes[i];
        const std::string key = ToLower(OneLine(c.key->c_str()));
        const auto found = keys.find(key);
        const auto added = appendedKeys.find(key);
        if (!c.value) {
            if (found != keys.end()) {
                drop[found->second] = true;
                keys.erase(found);
            } else if (added != appendedKeys.end()) {
                appended[added->second].clear();
                appendedKeys.erase(added);
            }
            continue;
        }
        std::string line = OneLine(c.key->c_str()) + "=" + OneLine(c.value->c_str());
        if (found != keys.end()) {
            lines[found->second] = std::move(line);
        } else if (added != appendedKeys.end()) {
            appended[added->second] = std::move(line);
        } else {
            appendedKeys.emplace(key, appended.size());
            appended.push_back(std::move(line));
        }
    }
    std::vector<std::string> rebuilt;
    rebuilt.reserve(lines.size() + appended.size());
    for (std::size_t l = 0; l <= lines.size(); ++l) {
        if (l == insertAt) {
            for (std::string& a : appended) {
                if (!a.empty())
                    rebuilt.push_back(std::move(a));
            }
        }
        if (l < lines.size() && !drop[l])
            rebuilt.push_back(std::move(lines[l]));
    }
    lines = std::move(rebuilt);
    return i;
}

bool RewriteByRename(const std::string& path, const std::string& dir, const std::string& name,
                     bool exists, mode_t mode, const std::string& out, bool sync) {
    std::string temp = dir + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0644 & ~mask;
    }
    const bool written = ::fchmod(fd, mode & 07777 & ~0002) == 0 && WriteAll(fd, out) &&
                         (!sync || ::fdatasync(fd) == 0);
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    std::lock_guard cacheLock(CacheMutex());
    Cache().erase(path);
    return true;
}

// The file a rewrite replaces: the path, or where its symbolic link leads, so that the
// link stays. False (errno set) for a link that leads nowhere and for anything but a
// regular file.
bool ResolveRewriteTarget(const std::string& path, std::string& target) {
    struct stat st {};
    target = path;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT; // a new file
    if (S_ISLNK(st.st_mode)) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
        if (!real || ::stat(real.get(), &st) != 0)
            return false;
        target = real.get();
    }
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

bool RewriteIni(const std::string& given, const std::vector<ProfileChange>& changes, bool sync) {
    std::string path;
    if (!ResolveRewriteTarget(given, path))
        return false;
    if (path != given) {
        std::lock_guard cacheLock(CacheMutex());
        Cache().erase(given);
    }
    const auto slash = path.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    DirectoryLock lock(dir);
    if (!lock.ok())
        return false;

    // Read afresh under the lock: another program may have written since our last read.
    std::string bytes;
    mode_t mode = 0;
    FileStamp stamp;
    const bool exists = StatFile(path, stamp, &mode);
    if (exists && (!S_ISREG(mode) || !ReadWholeFile(path, bytes))) {
        errno = S_ISREG(mode) ? errno : EINVAL;
        return false;
    }
    std::vector<std::string> lines = std::move(ParseIni(bytes)->lines);
    for (std::size_t i = 0; i < changes.size();)
        i = ApplySectionChanges(lines, changes, i);

    std::string out;
    out.reserve(bytes.size() + 64);
    for (const std::string& line : lines) {
        out += line;
        out += '\n';
    }
    if (exists && out == bytes)
        return true;
    return RewriteByRename(path, dir, name, exists, mode, out, sync);
}

// The hidden names in a directory that keep the inodes of CreatePrivateProfileShared,
// one per directory and text; removed when the program ends.
class SharedTexts {
public:
    ~SharedTexts() {
        for (const auto& [key, name] : names_)
            ::unlink(name.c_str());
    }

    // Links path to the directory's inode of that text; 0 or an errno.
    int Link(const std::string& dir, const std::string& text, const std::string& path) {
        std::lock_guard lock(mutex_);
        const auto key = std::make_pair(dir, text);
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto it = names_.find(key);
            if (it == names_.end()) {
                std::string name;
                if (const int err = MakeText(dir, text, name); err != 0)
                    return err;
                it = names_.emplace(key, std::move(name)).first;
            }
            if (::link(it->second.c_str(), path.c_str()) == 0)
                return 0;
            const int err = errno;
            // A file system without hard links: each file is made on its own.
            if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS)
                return CreateAlone(text, path);
            // A start-up sweep of another program may have taken the hidden name, or the
            // inode has all the links it can: anew.
            if ((err != ENOENT && err != EMLINK) || attempt > 0 || ::access(dir.c_str(), F_OK) != 0)
                return err;
            if (err == EMLINK)
                ::unlink(it->second.c_str()); // its files keep the inode
            names_.erase(it);
        }
        return ENOENT;
    }

private:
    // The file made exclusively and written: a reader may see it before its text.
    static int CreateAlone(const std::string& text, const std::string& path) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
            return errno;
        const bool written = WriteAll(fd, text);
        const int err = errno;
        if (::close(fd) != 0 || !written) {
            ::unlink(path.c_str());
            return written ? EIO : (err != 0 ? err : EIO);
        }
        return 0;
    }

    // The text, whole, under a hidden name of the rewrites' pattern, so that what a crash
    // leaves is swept at the next start.
    static int MakeText(const std::string& dir, const std::string& text, std::string& name) {
        DirectoryLock lock(dir); // a sweep under way waits for no such name
        if (!lock.ok())
            return errno;
        name = dir + "/.shared.ini.XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return errno;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        const bool written = ::fchmod(fd, 0644 & ~mask & ~0002) == 0 && WriteAll(fd, text);
        const int err = errno;
        if (::close(fd) != 0 || !written) {
            ::unlink(name.c_str());
            return written ? EIO : (err != 0 ? err : EIO);
        }
        return 0;
    }

    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> names_;
};

SharedTexts& Shared() {
    static SharedTexts shared;
    return shared;
}

// ".<name>.ini.XXXXXX": the temporary name RewriteIni gives its new text.
bool IsRewriteTemp(const std::string& name) {
    constexpr std::size_t kSuffix = 7; // ".XXXXXX"
    if (name.size() < 1 + 4 + 1 + kSuffix || name.front() != '.' ||
        name[name.size() - kSuffix] != '.')
        return false;
    for (std::size_t i = name.size() - kSuffix + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    const std::string base = name.substr(1, name.size() - 1 - kSuffix);
    return base.size() > 4 && ToLower(base.substr(base.size() - 4)) == ".ini";
}

std::string ProfilePath(const char* file) {
    return ResolveInWindowsDirectory(file ? file : "win.ini");
}

bool IsWinIni(const std::string& path) {
    // Every read asks; resolving the Windows directory is the dear part, and only a path
    // with this ending can be it.
    constexpr std::string_view kName = "win.ini";
    if (!std::string_view(path).ends_with(kName))
        return false;
    return path == ResolveInWindowsDirectory(std::string(kName));
}

} // namespace

std::vector<std::string> RemoveStaleRewrites(const std::string& dir) {
    std::vector<std::string> removed;
    // Under the lock no rewrite is under way, so every temporary file is a dead one's.
    DirectoryLock lock(dir);
    DIR* d = lock.ok() ? ::opendir(dir.c_str()) : nullptr;
    if (!d)
        return removed;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!IsRewriteTemp(name))
            continue;
        const std::string path = dir + "/" + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
            removed.push_back(path);
    }
    ::closedir(d);
    return removed;
}

BOOL CreatePrivateProfileShared(const char* file, const std::string& text) {
    const std::string path = ProfilePath(file);
    const auto slash = path.rfind('/');
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int err = Shared().Link(dir, text, path);
    if (err != 0) {
        errno = err;
        return FALSE;
    }
    std::lock_guard lock(CacheMutex());
    Cache().erase(path);
    return TRUE;
}

std::size_t ProfileCacheEntries() {
    std::lock_guard lock(CacheMutex());
    return Cache().size();
}

DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                              DWORD size, const char* file) {
    const std::string path = ProfilePath(file);
    if (!section) {
        std::vector<std::string> names;
        for (const SectionEntry& s : LoadIni(path)->sections)
            names.push_back(s.name);
        return CopyList(names, buf, size);
    }
    if (key && !IsWinIni(path)) {
        const auto ini = LoadIni(path);
        const SectionEntry* s = FindSection(*ini, section);
        const KeyEntry* k = s ? FindKey(*s, key) : nullptr;
        return CopyOut(k ? Unquote(k->value) : std::string(Trim(def ? def : "")), buf, size);
    }
    const auto pairs = ReadPairs(path, section, IsWinIni(path));
    if (!key) {
        std::vector<std::string> names;
        names.reserve(pairs.size());
        for (const auto& p : pairs)
            names.push_back(p.first);
        return CopyList(names, buf, size);
    }
    const std::string wanted = ToLower(Trim(key));
    for (const auto& [name, value] : pairs) {
        if (ToLower(name) == wanted)
            return CopyOut(value, buf, size);
    }
    return CopyOut(Trim(def ? def : ""), buf, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file) {
    char buf[64];
    if (!section || !key || GetPrivateProfileString(section, key, "", buf, sizeof buf, file) == 0)
        return def;
    const char* p = buf;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    long long n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > 0x7FFFFFFF)
            n = 0x7FFFFFFF; // saturate rather than wrap on absurd values
    }
    return static_cast<int>(negative ? -n : n);
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file) {
    if (!section)
        return TRUE; // the all-null flush: every write is already on disk
    ProfileChange change{section, std::nullopt, std::nullopt};
    if (key)
        change.key = key;
    if (key && value)
        change.value = value;
    return RewriteIni(ProfilePath(file), {change}) ? TRUE : FALSE;
}

BOOL WritePrivateProfileChanges(const std::vector<ProfileChange>& changes, const char* file) {
    return changes.empty() || RewriteIni(ProfilePath(file), changes) ? TRUE : FALSE;
}

BOOL WritePrivateProfileChangesUnsynced(const std::vector<ProfileChange>& changes,
                                        const char* file) {
    return changes.empty() || RewriteIni(ProfilePath(file), changes, false) ? TRUE : FALSE;
}

std::vector<std::string> GetPrivateProfileKeys(const char* section, const char* file) {
    std::vector<std::string> names;
    if (!section)
        return names;
    const std::string path = ProfilePath(file);
    for (auto& p : ReadPairs(path, section, IsWinIni(path)))
        names.push_back(std::move(p.first));
    return names;
}

DWORD GetProfileString(const char* section, const char* key, const char* def, char* buf,
                       DWORD size) {
    return GetPrivateProfileString(section, key, def, buf, size, "win.ini");
}

int GetProfileInt(const char* section, const char* key, int def) {
    return GetPrivateProfileInt(section, key, def, "win.ini");
}

BOOL WriteProfileString(const char* section, const char* key, const char* value) {
    return WritePrivateProfileString(section, key, value, "win.ini");
}

void SetWinIniProvider(SectionProvider provider) {
    WinIniProvider() = std::move(provider);
}

std::string FoldProfileName(std::string_view name) {
    return ToLower(Trim(name));
}

} // namespace platform
