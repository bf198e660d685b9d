// Program Manager commands carried out as XDG menu, directory and desktop entry files.
#include "platform/progman.h"

#include "platform/textcodec.h"

#include "platform/process.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace platform {

namespace {

// The icon of an item given no image, from the desktop's icon theme.
constexpr const char* kThemeIcon = "printer";
// Where desktop menus file the items: the programs of a print server.
constexpr const char* kCategories = "Settings;HardwareSettings;Printing;";

// Turns Program Manager command strings into desktop entry, directory and merged menu files,
// reached through DDE-style client calls. A client initializes an instance, makes string handles,
// connects and sends an execute transaction; its text is parsed completely into Command values,
// which the instance's ProgmanExecutor then runs in order. The executor remembers the selected
// group between transactions, so CreateGroup or ShowGroup has to succeed before AddItem. Groups
// and items are recorded only by the files on disk: a menu is rebuilt from a directory listing
// each time. The last failed write is noted once for the whole process.
struct Command {
    std::string name;
    std::vector<std::string> args;
};

// ---- parsing "[Name(arg,"quoted, arg",...)]..." ----

void SkipBlanks(const std::string& s, std::size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
}

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Reads the arguments after '(' up to and including ')'; FALSE when malformed.
bool ParseArgs(const std::string& s, std::size_t& i, std::vector<std::string>& args) {
    // Each round reads one argument and the character that ends it. An empty list still yields one
    // argument: for "()" the search stops at ')' at once and "" is pushed, and "(a,)" gives "a"
    // and "".
    for (;;) {
        SkipBlanks(s, i);
        std::string arg;
        if (i < s.size() && s[i] == '"') {
            // Inside quotes commas, parentheses and blanks are plain text. There is no escape: the
            // next quote ends the argument.
            const auto close = s.find('"', i + 1);
            if (close == std::string::npos)
                return false;
            arg = s.substr(i + 1, close - i - 1);
            i = close + 1;
            SkipBlanks(s, i);
        } else {
            const auto end = s.find_first_of(",)", i);
            if (end == std::string::npos)
                return false;
            arg = Trim(s.substr(i, end - i));
            i = end;
        }
        if (i >= s.size())
            return false;
        args.push_back(arg);
        // i moves past the delimiter either way, so after ')' the caller goes on right behind the
        // list. Stray text after a closing quote, as in "a"b, fails here.
        if (s[i++] == ')')
            return true;
        if (s[i - 1] != ',')
            return false;
    }
}

// Reads the whole text before anything runs, so a syntax error in the last command keeps the first
// from taking effect. A text without commands fails too.
bool ParseCommands(const std::string& text, std::vector<Command>& commands) {
    std::size_t i = 0;
    for (;;) {
        SkipBlanks(text, i);
        if (i == text.size())
            return !commands.empty();
        if (text[i++] != '[')
            return false;
        const auto end = text.find_first_of("(]", i);
        if (end == std::string::npos)
            return false;
        Command command{Trim(text.substr(i, end - i)), {}};
        i = end + 1;
        if (text[end] == '(' && !ParseArgs(text, i, command.args))
            return false;
        SkipBlanks(text, i);
        // Only after an argument list is the ']' still to come; for a bare [Name] it was consumed
        // together with the name.
        if (text[end] == '(' && (i >= text.size() || text[i++] != ']'))
            return false;
        commands.push_back(std::move(command));
    }
}

bool SameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// ---- texts for the files ----

// Bytes as UTF-8: valid UTF-8 stays, anything else is read as Windows-1252.
std::string ToUtf8(const std::string& bytes) {
    return DecodeText(bytes).toUtf8().toStdString();
}

// The cast matters: where char is signed, bytes from 0x80 up are negative and would count as
// control characters. Callers refuse such texts because a line break would start a new key in the
// entry.
bool HasControlChars(const std::string& s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A name reduced to a-z, 0-9 and single '-', for file names.
std::string Slug(const std::string& name, const char* fallback) {
    // Each run of other characters becomes one '-', with none at the ends: "My App (2)" gives
    // "my-app-2". A name without ASCII letters or digits takes the fallback. Different names can
    // give the same slug and then share a file.
    std::string out;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) && b < 0x80)
            out += static_cast<char>(std::tolower(b));
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out.empty() ? fallback : out;
}

// Escapes a string value of a key file.
std::string EscapeValue(const std::string& s) {
    // Backslashes are doubled first, so the one in the \s that replaces a leading blank stays
    // single. Without it readers would drop the blank after '='.
    std::string out;
    for (const char c : s)
        out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    if (!out.empty() && out[0] == ' ')
        out.replace(0, 1, "\\s");
    return out;
}

// One word of an Exec value, quoted when it holds a reserved character.
std::string ExecWord(const std::string& word) {
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    const bool quote = word.empty() || word.find_first_of(kReserved) != std::string::npos;
    for (const char c : word) {
        // These four take a backslash inside quotes. A '%' is doubled, quoted or not, since a
        // single one starts a field code. AddItem then applies EscapeValue, which doubles the
        // backslashes, so a$b is stored as "a\\$b".
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            out += '\\';
        out += c;
        if (c == '%')
            out += '%';
    }
    return quote ? "\"" + out + "\"" : out;
}

std::string XmlEscape(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// ---- files ----

std::string EnvDir(const char* name, const char* underHome) {
    const char* v = std::getenv(name);
    if (v && *v)
        return v;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + underHome;
}

std::string ApplicationsDir() {
    return EnvDir("XDG_DATA_HOME", "/.local/share") + "/applications";
}
std::string DirectoriesDir() {
    return EnvDir("XDG_DATA_HOME", "/.local/share") + "/desktop-directories";
}
std::string MenusDir() {
    return EnvDir("XDG_CONFIG_HOME", "/.config") + "/menus/applications-merged";
}

// This file also marks the group as existing: ShowGroup and AddItem look for it. Through Slug,
// "Volen" and "VOLEN" are one group.
std::string DirectoryFile(const std::string& group) {
    return DirectoriesDir() + "/volen-" + Slug(group, "group") + ".directory";
}

// A later failure overwrites the record, a later success leaves it; DdeInitialize clears it.
std::string& LastWriteFailure() {
    static std::string failure;
    return failure;
}

void NoteWriteFailure(const std::string& path, const std::string& reason) {
    LastWriteFailure() = path + "\n" + reason;
}

// Makes each level in turn: for /a/b first /a, then /a/b. Starting at 1 skips the root slash,
// whose prefix would be empty.
bool MakeDirectories(const std::string& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            if (::mkdir(path.substr(0, pos).c_str(), 0755) != 0 && errno != EEXIST) {
                NoteWriteFailure(path.substr(0, pos), std::strerror(errno));
                return false;
            }
        }
    }
    return true;
}

// Replaces path with bytes in one step, mode 0644.
bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
    const auto slash = path.rfind('/');
    if (slash != std::string::npos && !MakeDirectories(path.substr(0, slash)))
        return false;
    // QSaveFile writes to a temporary file that commit() renames over path; a return before that
    // leaves the old file in place.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) {
        NoteWriteFailure(path, file.errorString().toStdString());
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !file.commit()) {
        NoteWriteFailure(path, file.errorString().toStdString());
        return false;
    }
    return true;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The desktop file names of a group's items, sorted.
std::vector<std::string> GroupItems(const std::string& group) {
    // The '_' ends the group part. A slug cannot contain it, so group "a" does not pick up
    // volen-a-b_x.desktop of group "a-b".
    const std::string prefix = "volen-" + Slug(group, "group") + "_";
    std::vector<std::string> names;
    DIR* dir = ::opendir(ApplicationsDir().c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.starts_with(prefix) && name.ends_with(".desktop"))
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting keeps the menu text stable.
    std::sort(names.begin(), names.end());
    return names;
}

// The words of an item's command line; a whole line that names an existing file is one word.
std::vector<std::string> CommandWords(const std::string& cmdLine) {
    // Checking the whole line first keeps an unquoted path with blanks, such as /opt/My App/run,
    // in one piece. With arguments behind it the line is split.
    const std::string line = Trim(cmdLine);
    if (line.find('"') == std::string::npos && FileExists(line))
        return {line};
    return SplitCommandLine(line);
}

// Only absolute paths count, as the entry is read later by programs with other working
// directories.
bool IsImageFile(const std::string& path) {
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || path.empty() || path[0] != '/')
        return false;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return (ext == "png" || ext == "svg" || ext == "xpm") && FileExists(path);
}

std::string ArgOr(const std::vector<std::string>& args, std::size_t i) {
    return i < args.size() ? args[i] : std::string();
}

} // namespace

// ---- ProgmanExecutor ----

BOOL ProgmanExecutor::Execute(const std::string& text) {
    std::vector<Command> commands;
    if (!ParseCommands(text, commands))
        return FALSE;
    // Commands before a failing one keep their effect; nothing is undone.
    for (const Command& c : commands) {
        BOOL ok = FALSE;
        if (SameName(c.name, "CreateGroup"))
            ok = CreateGroup(c.args);
        else if (SameName(c.name, "ShowGroup"))
            ok = ShowGroup(c.args);
        else if (SameName(c.name, "AddItem"))
            ok = AddItem(c.args);
        if (!ok)
            return FALSE;
    }
    return TRUE;
}

// CreateGroup(name[,path]): makes the group, or keeps it with its items, and selects it.
BOOL ProgmanExecutor::CreateGroup(const std::vector<std::string>& args) {
    const std::string name = ArgOr(args, 0);
    if (name.empty() || HasControlChars(name))
        return FALSE;
    const std::string entry =
        "[Desktop Entry]\nType=Directory\nName=" + EscapeValue(ToUtf8(name)) + "\n";
    // The group is selected only after both files are written, so a failure keeps the earlier
    // selection. Existing items survive because WriteGroupMenu lists those on disk.
    if (!WriteFileAtomically(DirectoryFile(name), entry) || !WriteGroupMenu(name))
        return FALSE;
    m_group = name;
    return TRUE;
}

// ShowGroup(name,show): selects an existing group.
BOOL ProgmanExecutor::ShowGroup(const std::vector<std::string>& args) {
    const std::string name = ArgOr(args, 0);
    if (name.empty() || !FileExists(DirectoryFile(name)))
        return FALSE;
    m_group = name;
    return TRUE;
}

// AddItem(cmdline[,name[,icon[,index[,x,y[,directory[,hotkey[,minimize]]]]]]]).
BOOL ProgmanExecutor::AddItem(const std::vector<std::string>& args) {
    const std::string cmdLine = ArgOr(args, 0);
    if (m_group.empty() || !FileExists(DirectoryFile(m_group)) || HasControlChars(cmdLine))
        return FALSE;
    const std::vector<std::string> words = CommandWords(cmdLine);
    if (words.empty() || words.front().empty())
        return FALSE;
    std::string title = ArgOr(args, 1);
    if (title.empty()) {
        // Program Manager names an item after its program file.
        title = words.front().substr(words.front().rfind('/') + 1);
        title = title.substr(0, title.rfind('.') == 0 ? title.size() : title.rfind('.'));
    }
    const std::string icon = ArgOr(args, 2);
    const std::string directory = ArgOr(args, 6);
    if (HasControlChars(title) || HasControlChars(icon) || HasControlChars(directory))
        return FALSE;

    std::string exec;
    for (const std::string& w : words)
        exec += (exec.empty() ? "" : " ") + ExecWord(w);
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(ToUtf8(title)) +
                        "\nExec=" + EscapeValue(ToUtf8(exec)) + "\n";
    if (!directory.empty())
        entry += "Path=" + EscapeValue(ToUtf8(directory)) + "\n";
    // Program Manager shows a program's own icon when it is given no other; the programs
    // here carry none, so the desktop's theme gives one.
    entry +=
        "Icon=" + (IsImageFile(icon) ? EscapeValue(ToUtf8(icon)) : std::string(kThemeIcon)) + "\n";
    // Without categories desktop menus that go by them file the item under "Other".
    entry += std::string("Categories=") + kCategories + "\n";
    const std::string file = ApplicationsDir() + "/volen-" + Slug(m_group, "group") + "_" +
                             Slug(title, "item") + ".desktop";
    return WriteFileAtomically(file, entry) && WriteGroupMenu(m_group);
}

// The merged menu of a group: its directory file and every item file of the group.
BOOL ProgmanExecutor::WriteGroupMenu(const std::string& group) {
    const std::string slug = Slug(group, "group");
    // The outer menu is named Applications so that merging joins it with the desktop's menu of
    // that name; the inner one adds the group as a submenu.
    std::string menu = "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/menu-sp"
                       "ec/1.0/menu.dtd\">\n"
                       "<Menu>\n"
                       "  <Name>Applications</Name>\n"
                       "  <Menu>\n"
                       "    <Name>volen-" +
                       slug + "</Name>\n    <Directory>volen-" + slug +
                       ".directory</Directory>\n    <Include>\n";
    for (const std::string& item : GroupItems(group))
        menu += "      <Filename>" + XmlEscape(item) + "</Filename>\n";
    menu += "    </Include>\n  </Menu>\n</Menu>\n";
    return WriteFileAtomically(MenusDir() + "/volen-" + slug + ".menu", menu) ? TRUE : FALSE;
}

// ---- DDEML ----

namespace {

// The executor lives as long as the instance, so the selected group outlasts a single
// conversation.
struct DdeInstance {
    ProgmanExecutor progman;
    std::map<HSZ, std::string> strings;
};

// Conversations hold the instance's id, not a pointer, so a lookup after the instance is gone
// finds nothing. One counter from 1 numbers instances, strings and conversations, leaving 0 for
// failure.
struct DdeState {
    std::map<DWORD, DdeInstance> instances;
    std::map<HCONV, DWORD> conversations;
    DWORD nextId = 1;
};

DdeState& Dde() {
    static DdeState state;
    return state;
}

// The pointer holds until the instance is erased; std::map does not move elements on insertion.
DdeInstance* FindInstance(DWORD idInst) {
    auto& instances = Dde().instances;
    const auto it = instances.find(idInst);
    return it == instances.end() ? nullptr : &it->second;
}

const std::string* FindString(DWORD idInst, HSZ hsz) {
    const DdeInstance* inst = FindInstance(idInst);
    if (!inst)
        return nullptr;
    const auto it = inst->strings.find(hsz);
    return it == inst->strings.end() ? nullptr : &it->second;
}

} // namespace

std::string ProgmanWriteFailure() {
    return LastWriteFailure();
}

UINT DdeInitialize(DWORD* idInst, PFNCALLBACK /*callback*/, DWORD /*afCmd*/, DWORD /*ulRes*/) {
    if (!idInst)
        return DMLERR_INVALIDPARAMETER;
    *idInst = Dde().nextId++;
    LastWriteFailure().clear();
    Dde().instances.try_emplace(*idInst);
    return DMLERR_NO_ERROR;
}

HSZ DdeCreateStringHandle(DWORD idInst, const std::string& text, int /*codePage*/) {
    DdeInstance* inst = FindInstance(idInst);
    if (!inst)
        return 0;
    const HSZ hsz = Dde().nextId++;
    inst->strings[hsz] = text;
    return hsz;
}

BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz) {
    DdeInstance* inst = FindInstance(idInst);
    return inst && inst->strings.erase(hsz) ? TRUE : FALSE;
}

// Both handles must belong to idInst, as they are looked up in its table. The strings are not
// needed once connected.
HCONV DdeConnect(DWORD idInst, HSZ service, HSZ topic, const void* /*context*/) {
    const std::string* s = FindString(idInst, service);
    const std::string* t = FindString(idInst, topic);
    if (!s || !t || !SameName(*s, "PROGMAN") || !SameName(*t, "PROGMAN"))
        return 0;
    const HCONV conv = Dde().nextId++;
    Dde().conversations[conv] = idInst;
    return conv;
}

HDDEDATA DdeClientTransaction(const BYTE* data, DWORD size, HCONV conv, HSZ /*item*/, UINT format,
                              UINT type, DWORD /*timeout*/, DWORD* result) {
    if (result)
        *result = 0;
    const auto it = Dde().conversations.find(conv);
    if (it == Dde().conversations.end() || type != XTYP_EXECUTE || format != CF_TEXT || !data)
        return 0;
    DdeInstance* inst = FindInstance(it->second);
    if (!inst)
        return 0;
    const auto* text = reinterpret_cast<const char*>(data);
    // The text ends at the first NUL or after size bytes, whichever comes first.
    const std::string commands(text, std::find(text, text + size, '\0'));
    if (!inst->progman.Execute(commands))
        return 0;
    if (result)
        *result = DDE_FACK;
    return 1;
}

BOOL DdeDisconnect(HCONV conv) {
    return Dde().conversations.erase(conv) ? TRUE : FALSE;
}

BOOL DdeUninitialize(DWORD idInst) {
    auto& conversations = Dde().conversations;
    // The instance's conversations go with it, so none is left with an id that leads nowhere.
    std::erase_if(conversations, [idInst](const auto& c) { return c.second == idInst; });
    return Dde().instances.erase(idInst) ? TRUE : FALSE;
}

} // namespace platform
