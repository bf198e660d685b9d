// Tests of Program Manager commands turned into menu files, checked by desktop-file-validate.
#include "platform/progman.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QXmlStreamReader>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

using namespace platform;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Points both XDG base directories into a temporary tree, so the menu files that the commands make
// land where a test can read them and stay out of the user's own menus. Tests send commands
// through a DDE conversation (Send) or straight to a ProgmanExecutor, then compare the files on
// disk. The environment belongs to the whole process, which is why TearDown puts the old values
// back.
class ProgmanTest : public ::testing::Test {
protected:
    void SetUp() override {
        Save("XDG_DATA_HOME", root.file("data"));
        Save("XDG_CONFIG_HOME", root.file("config"));
    }
    void TearDown() override {
        // Empty stands for "was not set"; the XDG rules treat an unset and an empty directory
        // variable alike.
        for (const auto& [name, value] : saved)
            value.empty() ? ::unsetenv(name.c_str()) : ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Sets the variable as well as recording it. The old text is copied into a string before
    // setenv, which may invalidate the pointer that getenv returned.
    void Save(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? old : "");
        ::setenv(name, value.c_str(), 1);
    }

    std::string DesktopFile(const std::string& name) const {
        return root.file("data/applications/" + name);
    }
    std::string DirectoryFile(const std::string& name) const {
        return root.file("data/desktop-directories/" + name);
    }
    std::string MenuFile(const std::string& name) const {
        return root.file("config/menus/applications-merged/" + name);
    }

    // Sends one command the way setup does: a conversation per command.
    BOOL Send(DWORD inst, const std::string& command) {
        // One handle serves as both service and topic. It is freed on both paths below, connected
        // or not.
        const HSZ progman = DdeCreateStringHandle(inst, "PROGMAN", CP_WINANSI);
        const HCONV conv = DdeConnect(inst, progman, progman, nullptr);
        BOOL ok = FALSE;
        if (conv) {
            DWORD result = 0;
            // The length counts the closing NUL, and 1000 is the timeout in milliseconds. FALSE
            // from Send can therefore mean a refused connection or a refused command.
            ok = DdeClientTransaction(reinterpret_cast<const BYTE*>(command.c_str()),
                                      static_cast<DWORD>(command.size() + 1), conv, 0, CF_TEXT,
                                      XTYP_EXECUTE, 1000, &result) != 0;
            DdeDisconnect(conv);
        }
        DdeFreeStringHandle(inst, progman);
        return ok;
    }

    TempDir root;
    std::vector<std::pair<std::string, std::string>> saved;
};

// desktop-file-validate's verdict: its output, empty when the file is clean.
std::string Validate(const std::string& path) {
    QProcess p;
    p.start("desktop-file-validate", {QString::fromStdString(path)});
    // This is also false when the program cannot be started, so a machine without the validator
    // fails the test instead of passing with empty output.
    if (!p.waitForFinished(30000))
        return "did not run";
    // Both streams count: a mere warning with exit code 0 still gives a non-empty verdict and
    // fails the comparison with "".
    const std::string out = (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
    return p.exitCode() == 0 ? out : "exit " + std::to_string(p.exitCode()) + ": " + out;
}

// The <Filename> entries of a menu file; "invalid" when it is not well-formed.
std::vector<std::string> MenuEntries(const std::string& path) {
    QXmlStreamReader xml(QByteArray::fromStdString(ReadFile(path)));
    std::vector<std::string> names;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Filename")
            names.push_back(xml.readElementText().toStdString());
    // The loop also ends at a syntax error, so the names gathered up to there are thrown away
    // rather than returned as a shorter list.
    if (xml.hasError())
        return {"invalid"};
    return names;
}

} // namespace

TEST_F(ProgmanTest, SetupConversationMakesValidMenuFiles) {
    // The blank in the directory name forces the quotes around the program in the Exec line
    // expected below.
    std::filesystem::create_directories(root.file("My Apps"));
    const std::string server = root.file("My Apps/volen");
    WriteFile(server, "");
    WriteFile(root.file("volen.png"), "");

    DWORD inst = 0;
    ASSERT_EQ(DdeInitialize(&inst, nullptr, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    EXPECT_TRUE(Send(inst, "[CreateGroup(Volen Print)]"));
    EXPECT_TRUE(Send(inst, "[ShowGroup(Volen Print,1)]"));
    EXPECT_TRUE(Send(inst, "[AddItem(" + server + ",Volen Server," + server + ")]"));
    // The command is in the Windows code page, where E9 is an accented e; the file must hold it as
    // UTF-8, C3 A9. A lone % would begin a field code in an Exec line, so 50% has to come out as
    // 50%%.
    EXPECT_TRUE(Send(inst, "[AddItem(/usr/bin/env A=1 50%,Caf\xE9 & \"Tools\"," +
                               root.file("volen.png") + ")]"));
    EXPECT_TRUE(DdeUninitialize(inst));

    // File names are lower-cased, and each run of other characters shrinks to one hyphen: the
    // accented e, blanks, ampersand and quote in the second title give "caf-tools". An underscore
    // parts group from item.
    const std::string directory = DirectoryFile("volen-volen-print.directory");
    const std::string item1 = DesktopFile("volen-volen-print_volen-server.desktop");
    const std::string item2 = DesktopFile("volen-volen-print_caf-tools.desktop");
    for (const std::string& f : {directory, item1, item2}) {
        ASSERT_TRUE(testsupport::FileExists(f)) << f;
        EXPECT_EQ(Validate(f), "") << f;
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << f;
    }
    EXPECT_EQ(ReadFile(directory), "[Desktop Entry]\nType=Directory\nName=Volen Print\n");
    // A program as its icon (its own, which it does not carry) gives the theme's; every item
    // is filed under the categories of a print server's programs.
    const std::string categories = "Categories=Settings;HardwareSettings;Printing;\n";
    EXPECT_EQ(ReadFile(item1), "[Desktop Entry]\nType=Application\nName=Volen Server\nExec=\"" +
                                   server + "\"\nIcon=printer\n" + categories);
    EXPECT_EQ(ReadFile(item2), "[Desktop Entry]\nType=Application\nName=Caf\xC3\xA9 & \"Tools\"\n"
                               "Exec=/usr/bin/env A=1 50%%\nIcon=" +
                                   root.file("volen.png") + "\n" + categories);
    // The entries are expected in name order, the reverse of the order in which the items were
    // added.
    EXPECT_EQ(MenuEntries(MenuFile("volen-volen-print.menu")),
              (std::vector<std::string>{"volen-volen-print_caf-tools.desktop",
                                        "volen-volen-print_volen-server.desktop"}));
}

TEST_F(ProgmanTest, ExecQuotingSurvivesValidation) {
    ProgmanExecutor pm;
    ASSERT_TRUE(pm.Execute("[CreateGroup(G)]"));
    // Two layers of escaping are at work. The argument c\d needs quotes and becomes "c\\d", then
    // the key file doubles each backslash to give four. $HOME gets one backslash from the quoting
    // and so ends with two, while 'q' needs the quotes but no backslash.
    ASSERT_TRUE(pm.Execute("[AddItem(/opt/x/prog \"a b\" c\\d $HOME `x` 'q',Odd)]"));
    const std::string item = DesktopFile("volen-g_odd.desktop");
    EXPECT_EQ(Validate(item), "");
    // Key-file escaping doubles the backslash that the quoting put in.
    EXPECT_NE(ReadFile(item).find("Exec=/opt/x/prog \"a b\" \"c\\\\\\\\d\" \"\\\\$HOME\" "
                                  "\"\\\\`x\\\\`\" \"'q'\"\n"),
              std::string::npos)
        << ReadFile(item);
}

TEST_F(ProgmanTest, CommandResults) {
    const struct {
        const char* commands;
        BOOL ok;
    } cases[] = {
        {"[AddItem(/bin/true,True)]", FALSE}, // no group selected yet
        {"[ShowGroup(Nowhere,1)]", FALSE},
        {"[CreateGroup()]", FALSE},
        {"CreateGroup(G)", FALSE},
        {"[CreateGroup(G]", FALSE},
        {"[Frobnicate(G)]", FALSE},
        {"", FALSE},
        {"[CreateGroup(G)] [AddItem(/bin/true,True)]", TRUE},
        {"[createGROUP(\"G, too\")][ShowGroup(G, too,1)]", TRUE},
        {"[ShowGroup(G,1)][AddItem(\"/bin/echo a,b\",Echo)]", TRUE},
        {"[ShowGroup(G,1)][AddItem(/bin/true,True)]", TRUE},
    };
    // One executor runs the whole table, so the selected group and the files carry over from row
    // to row. The first row has to stay first, as it counts on no group being selected.
    ProgmanExecutor pm;
    for (const auto& c : cases)
        EXPECT_EQ(pm.Execute(c.commands), c.ok) << c.commands;
    // The same title twice is one item.
    EXPECT_EQ(MenuEntries(MenuFile("volen-g.menu")),
              (std::vector<std::string>{"volen-g_echo.desktop", "volen-g_true.desktop"}));
    // The comma belongs to the name, in quotes for CreateGroup and bare for ShowGroup, and turns
    // into a hyphen together with the blank.
    EXPECT_TRUE(testsupport::FileExists(DirectoryFile("volen-g-too.directory")));
}

TEST_F(ProgmanTest, OnlyProgmanConnects) {
    DWORD inst = 0;
    ASSERT_EQ(DdeInitialize(&inst, nullptr, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    const HSZ progman = DdeCreateStringHandle(inst, "progman", CP_WINANSI);
    const HSZ other = DdeCreateStringHandle(inst, "EXCEL", CP_WINANSI);
    // Service and topic must both be Program Manager; one of the two is not enough. The lower-case
    // spelling here also shows that case does not matter.
    EXPECT_EQ(DdeConnect(inst, other, progman, nullptr), 0u);
    EXPECT_EQ(DdeConnect(inst, progman, other, nullptr), 0u);
    const HCONV conv = DdeConnect(inst, progman, progman, nullptr);
    EXPECT_NE(conv, 0u);
    const std::string cmd = "[CreateGroup(G)]";
    // Starts non-zero, so that the 0 checked after the refused transaction must have been written
    // by the call.
    DWORD result = 1;
    // The length given is far larger than the string, so the refusal has to come from the
    // transaction type, before the data is read.
    EXPECT_EQ(DdeClientTransaction(reinterpret_cast<const BYTE*>(cmd.c_str()), 0x7FFF, conv, 0,
                                   CF_TEXT, 0x2090 /* XTYP_REQUEST */, 1000, &result),
              0u);
    EXPECT_EQ(result, 0u);
    EXPECT_NE(DdeClientTransaction(reinterpret_cast<const BYTE*>(cmd.c_str()),
                                   static_cast<DWORD>(cmd.size() + 1), conv, 0, CF_TEXT,
                                   XTYP_EXECUTE, 1000, &result),
              0u);
    EXPECT_EQ(result, DDE_FACK);
    EXPECT_TRUE(DdeDisconnect(conv));
    EXPECT_TRUE(DdeUninitialize(inst));
    // The instance has ended, so the same handles that connected above no longer do.
    EXPECT_EQ(DdeConnect(inst, progman, progman, nullptr), 0u);
}
