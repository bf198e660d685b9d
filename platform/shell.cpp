// The desktop's default program for a file, from the XDG MIME application files.
#include "platform/shell.h"

#include <QMimeDatabase>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

namespace platform {

namespace {

// One key file (mimeapps.list, defaults.list, a desktop file): group -> key -> value.
using KeyFile = std::map<std::string, std::map<std::string, std::string>>;

// A file that cannot be opened gives an empty map, as the loop never starts, so callers need no
// check of their own. Pairs before the first header, or after one without ']', go to the group "".
// Escapes stay in the values until UnescapeValue removes them.
KeyFile ReadKeyFile(const std::string& path) {
    KeyFile groups;
    std::ifstream in(path, std::ios::binary);
    std::string line, group;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const auto close = line.find(']');
            group = close == std::string::npos ? std::string() : line.substr(1, close - 1);
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        groups[group].emplace(key, value); // first occurrence wins
    }
    return groups;
}

// Empty items are dropped, so a trailing separator adds nothing: "a;;b;" gives a and b.
std::vector<std::string> SplitList(const std::string& value, char sep) {
    std::vector<std::string> items;
    std::string item;
    for (const char c : value) {
        if (c == sep) {
            if (!item.empty())
                items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        items.push_back(item);
    return items;
}

std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

std::string HomeDir() {
    return EnvOr("HOME", "/tmp");
}

// The user's directory comes first; MimeAppsLists relies on this order as the order of precedence.
std::vector<std::string> ConfigDirs() {
    std::vector<std::string> dirs{EnvOr("XDG_CONFIG_HOME", HomeDir() + "/.config")};
    for (const auto& d : SplitList(EnvOr("XDG_CONFIG_DIRS", "/etc/xdg"), ':'))
        dirs.push_back(d);
    return dirs;
}

std::vector<std::string> DataDirs() {
    std::vector<std::string> dirs{EnvOr("XDG_DATA_HOME", HomeDir() + "/.local/share")};
    for (const auto& d : SplitList(EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share"), ':'))
        dirs.push_back(d);
    return dirs;
}

// The association files in the order of precedence of the XDG MIME applications rules.
std::vector<std::string> MimeAppsLists() {
    // The file names carry the desktop in lower case: with ubuntu:GNOME each directory contributes
    // ubuntu-mimeapps.list, gnome-mimeapps.list and then mimeapps.list.
    std::vector<std::string> desktops;
    for (const auto& d : SplitList(EnvOr("XDG_CURRENT_DESKTOP", ""), ':')) {
        std::string lower;
        for (const char c : d)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        desktops.push_back(lower);
    }
    std::vector<std::string> files;
    const auto addDir = [&](const std::string& dir, bool legacy) {
        for (const auto& desktop : desktops)
            files.push_back(dir + "/" + desktop + "-mimeapps.list");
        files.push_back(dir + "/mimeapps.list");
        if (legacy)
            files.push_back(dir + "/defaults.list");
    };
    // The earlier a file is listed, the sooner ProgramOfMimeType tries its entries, so the config
    // directories go before the data directories.
    for (const auto& d : ConfigDirs())
        addDir(d, false);
    for (const auto& d : DataDirs())
        addDir(d + "/applications", true);
    return files;
}

// Desktop file id -> path: applications/a/b.desktop has the id a-b.desktop; the first data
// directory that has an id wins.
std::map<std::string, std::string> InstalledDesktopFiles() {
    std::map<std::string, std::string> ids;
    for (const auto& d : DataDirs()) {
        const std::filesystem::path root = d + "/applications";
        // With ec the walk does not throw: a missing directory sets it and is skipped, and each
        // directory starts with a fresh one.
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().extension() != ".desktop" || !it->is_regular_file(ec))
                continue;
            std::string id = it->path().lexically_relative(root).string();
            for (char& c : id)
                if (c == '/')
                    c = '-';
            ids.emplace(id, it->path().string());
        }
    }
    return ids;
}

// Removes the key-file escapes of a string value.
std::string UnescapeValue(const std::string& value) {
    // Any other escaped character stands for itself, so a doubled backslash becomes one; a lone
    // backslash at the end is kept.
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char c = value[++i];
        out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// The first word of an Exec value, quotes removed.
std::string FirstExecWord(const std::string& exec) {
    // Only the program matters here; arguments and field codes such as %f come in later words. A
    // backslash escapes the next character only inside quotes.
    std::size_t i = 0;
    while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t'))
        ++i;
    std::string word;
    if (i < exec.size() && exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size())
                ++i;
            word += exec[i];
        }
        return word;
    }
    while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t')
        word += exec[i++];
    return word;
}

// S_ISREG is needed because directories usually have execute permission too and would pass
// access().
bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The full path of program, itself a path or a name on $PATH; empty when not found.
std::string ResolveOnPath(const std::string& program) {
    if (program.empty())
        return {};
    // A program with a slash is not searched for: it is taken as it stands or not at all.
    if (program.find('/') != std::string::npos)
        return IsExecutableFile(program) ? program : std::string();
    for (const auto& dir : SplitList(EnvOr("PATH", "/usr/local/bin:/usr/bin:/bin"), ':')) {
        const std::string candidate = dir + "/" + program;
        if (IsExecutableFile(candidate))
            return candidate;
    }
    return {};
}

// The program of an installed, usable desktop file id; empty otherwise.
std::string ProgramOfDesktopId(const std::map<std::string, std::string>& installed,
                               const std::string& id) {
    // An empty result covers each way an id can fail, such as not installed, hidden or program not
    // found, so callers just go on to the next id.
    const auto it = installed.find(id);
    if (it == installed.end())
        return {};
    const KeyFile desktop = ReadKeyFile(it->second);
    const auto group = desktop.find("Desktop Entry");
    if (group == desktop.end())
        return {};
    const auto value = [&](const char* key) {
        const auto k = group->second.find(key);
        return k == group->second.end() ? std::string() : k->second;
    };
    // A missing Type is accepted; Hidden=true means the entry counts as deleted.
    if (value("Hidden") == "true" || (!value("Type").empty() && value("Type") != "Application"))
        return {};
    // There are two layers of escapes, and the key-file layer must go first: "/opt/a\\$b" becomes
    // "/opt/a\$b", from which FirstExecWord gets /opt/a$b.
    return ResolveOnPath(FirstExecWord(UnescapeValue(value("Exec"))));
}

// The default program for one MIME type name (and its aliases); empty when none.
std::string ProgramOfMimeType(const std::vector<std::string>& names,
                              const std::map<std::string, std::string>& installed) {
    // The files are read once here and scanned several times below.
    std::vector<KeyFile> lists;
    for (const auto& file : MimeAppsLists())
        lists.push_back(ReadKeyFile(file));
    // Collects ids in the order of names, so within one file the type's own name goes before its
    // aliases.
    const auto entries = [&](const KeyFile& list, const char* group) {
        std::vector<std::string> ids;
        const auto g = list.find(group);
        if (g == list.end())
            return ids;
        for (const auto& name : names)
            if (const auto k = g->second.find(name); k != g->second.end())
                for (const auto& id : SplitList(k->second, ';'))
                    ids.push_back(id);
        return ids;
    };

    // 1. Default Applications, file by file in order of precedence.
    for (const auto& list : lists)
        for (const auto& id : entries(list, "Default Applications"))
            if (std::string p = ProgramOfDesktopId(installed, id); !p.empty())
                return p;

    // 2. Added Associations, then the desktop files that name the type, less removed ones.
    std::set<std::string> removed;
    // Removals from all the files are gathered before any candidate is tried. They do not affect
    // step 1.
    for (const auto& list : lists)
        for (const auto& id : entries(list, "Removed Associations"))
            removed.insert(id);
    // An id may appear twice; that only repeats a failed try, since the first usable one returns.
    std::vector<std::string> candidates;
    for (const auto& list : lists)
        for (const auto& id : entries(list, "Added Associations"))
            candidates.push_back(id);
    // These come last, so an added association beats a desktop file's own claim to the type.
    for (const auto& d : DataDirs())
        for (const auto& id :
             entries(ReadKeyFile(d + "/applications/mimeinfo.cache"), "MIME Cache"))
            candidates.push_back(id);
    for (const auto& id : candidates)
        if (!removed.contains(id))
            if (std::string p = ProgramOfDesktopId(installed, id); !p.empty())
                return p;
    return {};
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

// The return value tells a missing directory, a missing file and a missing association apart;
// result is filled only on success.
UINT FindExecutable(const std::string& file, const std::string& directory, std::string& result) {
    result.clear();
    if (!directory.empty() && !Exists(directory))
        return SE_ERR_PNF;
    const std::string path =
        directory.empty() || (!file.empty() && file[0] == '/') ? file : directory + "/" + file;
    if (file.empty() || !Exists(path))
        return SE_ERR_FNF;

    // The type by name alone, as Windows goes by the extension; then its parent types.
    const QMimeDatabase db;
    // MatchExtension leaves the content unread, so an empty file gets the same type as a full one;
    // FindExecutableForExtension depends on this.
    const QMimeType type =
        db.mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchExtension);
    // The file's own type is tried first, so a program for a parent, such as text/plain for a
    // source file, is used only when nothing serves the exact type.
    std::vector<QMimeType> types{type};
    for (const QString& parent : type.allAncestors())
        types.push_back(db.mimeTypeForName(parent));

    const auto installed = InstalledDesktopFiles();
    for (const QMimeType& t : types) {
        // Association files may list a type under one of its aliases, so those are looked up as
        // well.
        std::vector<std::string> names{t.name().toStdString()};
        for (const QString& alias : t.aliases())
            names.push_back(alias.toStdString());
        if (std::string program = ProgramOfMimeType(names, installed); !program.empty()) {
            result = program;
            return SE_FINDEXECUTABLE_OK;
        }
    }
    return SE_ERR_NOASSOC;
}

UINT FindExecutableForExtension(const std::string& extension, std::string& result) {
    result.clear();
    // The extension comes without its dot. A slash in it would make the probe a path into another
    // directory.
    if (extension.find('/') != std::string::npos)
        return SE_ERR_FNF;
    // dir deletes the directory and the probe when it goes out of scope, after the search below
    // has finished.
    const QTemporaryDir dir;
    if (!dir.isValid())
        return SE_ERR_PNF;
    const std::string probe = dir.path().toStdString() + "/foo." + extension;
    // FindExecutable wants an existing file, so an empty one is made: txt gives foo.txt. The
    // unnamed stream closes it at once.
    if (!std::ofstream(probe, std::ios::binary))
        return SE_ERR_FNF;
    return FindExecutable(probe, {}, result); // the directory goes with dir
}

} // namespace platform
