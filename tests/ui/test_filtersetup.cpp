// The Filter Setup and Pass-through Setup dialogs on a running server's real queue.ini
// files: defaults, the check-box coupling, the extension rule with real XDG associations,
// the work directory check, the program chooser and what OK and Cancel write.
#include "common/inifile.h"
#include "engine/filter.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "tests/serverfixture.h"
#include "ui/escapeseqdlg.h"
#include "ui/filtersetupdlg.h"
#include "ui/passthroughdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPixmap>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using testsupport::ReadFile;
using testsupport::ServerConfig;
using testsupport::TempDir;
using testsupport::WriteFile;

// Associations of the test: .pdf opens a program whose path holds a blank, .txt a program
// of the system's own directories. Made once, before the MIME database is first read.
TempDir& Xdg() {
    // Both statics last until the process ends. The second one's initialiser runs once, so later
    // calls find the files and the environment ready and only return the directory.
    static TempDir root;
    static const bool made = [] {
        for (const char* d : {"config", "data/applications", "mimeonly", "my tools", "temp"})
            std::filesystem::create_directories(root.file(d));
        // XDG_DATA_DIRS below points at a directory that holds nothing but this link. The system's
        // MIME types are thus known, while its installed applications are not seen and cannot
        // answer in place of the test's two.
        std::filesystem::create_directory_symlink("/usr/share/mime", root.file("mimeonly/mime"));
        WriteFile(root.file("my tools/conv"), "#!/bin/sh\n");
        ::chmod(root.file("my tools/conv").c_str(), 0755);
        const auto desktop = [](const std::string& exec) {
            return "[Desktop Entry]\nType=Application\nName=x\nExec=" + exec + "\n";
        };
        // The program path contains a blank, so the Exec line needs it in quotes; without them it
        // would end at "my". %f is the place for the file name.
        WriteFile(root.file("data/applications/conv.desktop"),
                  desktop("\"" + root.file("my tools/conv") + "\" %f"));
        WriteFile(root.file("data/applications/true.desktop"), desktop("/usr/bin/true %f"));
        WriteFile(root.file("config/mimeapps.list"),
                  "[Default Applications]\napplication/pdf=conv.desktop\n"
                  "text/plain=true.desktop\n");
        ::setenv("XDG_CONFIG_HOME", root.file("config").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", root.file("config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", root.file("data").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", root.file("mimeonly").c_str(), 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::setenv("TEMP", root.file("temp").c_str(), 1);
        return true;
    }();
    (void)made;
    return root;
}

class SetupDialogs : public testsupport::ServerFixture {
protected:
    void SetUp() override {
        // Comes before the server starts, so the XDG variables and TEMP are set before anything
        // can read them.
        Xdg();
        ServerConfig c;
        // Type 2 is a filter queue and type 1 a pass-through queue, one for each dialog tested
        // here.
        c.queues = {{"Filter", 2}, {"Raw", 1}};
        StartServer(c);
        platform::SetMessageBoxResponder([this](const std::string& text, UINT) {
            shown.push_back(text);
            return answer;
        });
    }
    void TearDown() override {
        platform::SetMessageBoxResponder(nullptr);
        platform::SetDialogResponder(nullptr);
        ServerFixture::TearDown();
    }
    std::string Ini(const std::string& queue) { return QueueDir(queue) + "/queue.ini"; }
    QLineEdit* Edit(CFilterSetupDlg& d, int id) {
        return static_cast<QLineEdit*>(d.GetDlgItem(id));
    }
    // Serves both dialogs by finding out which one it was given, as GetDlgItem() is called on the
    // concrete class. Any other dialog throws at the reference cast.
    QCheckBox* Check(QDialog& d, int id) {
        if (auto* f = dynamic_cast<CFilterSetupDlg*>(&d))
            return static_cast<QCheckBox*>(f->GetDlgItem(id));
        return static_cast<QCheckBox*>(dynamic_cast<CPassThroughDlg&>(d).GetDlgItem(id));
    }
    QComboBox* Show(CFilterSetupDlg& d) {
        return static_cast<QComboBox*>(d.GetDlgItem(CFilterSetupDlg::IDC_SHOW));
    }
    // The queue has to be named before OnInitDialog(), which reads that queue's settings into the
    // controls.
    void OpenFilter(CFilterSetupDlg& d) {
        d.SetQueue("Filter");
        d.OnInitDialog();
    }

    std::vector<std::string> shown;
    int answer = platform::IDOK;
};

TEST_F(SetupDialogs, FilterDefaultsForAQueueWithoutFilterKeys) {
    CFilterSetupDlg d;
    OpenFilter(d);
    EXPECT_TRUE(Check(d, CFilterSetupDlg::IDC_DELETE_TEMP)->isChecked());
    EXPECT_TRUE(Check(d, CFilterSetupDlg::IDC_ONE_FILTER)->isChecked());
    EXPECT_FALSE(Check(d, CFilterSetupDlg::IDC_UNIX2DOS)->isChecked());
    EXPECT_EQ(Edit(d, CFilterSetupDlg::IDC_FILENAME)->text(), "df");
    EXPECT_TRUE(Edit(d, CFilterSetupDlg::IDC_FILTER)->text().isEmpty());
    ASSERT_EQ(Show(d)->count(), 4);
    EXPECT_EQ(Show(d)->itemText(0), "Normal");
    EXPECT_EQ(Show(d)->itemText(3), "Hidden");
    EXPECT_EQ(Show(d)->currentText(), "Icon");
    // Each entry carries the number that goes into ShowFilter, separate from its place in the
    // list: "Icon" stands for 6.
    EXPECT_EQ(Show(d)->currentData().toInt(), 6);
}

TEST_F(SetupDialogs, DeletingTempFilesComesWithOneFilterAtATime) {
    // The rule behind the table is that temporary files are deleted only while one filter runs at
    // a time. Switching deletion on brings the other box with it, and switching the other off
    // clears deletion; the remaining clicks change just their own box.
    const struct {
        bool deleteTemp, oneFilter; // before the click
        int clicked;
        bool deleteAfter, oneAfter;
    } cases[] = {
        {true, true, CFilterSetupDlg::IDC_ONE_FILTER, false, false},
        {false, false, CFilterSetupDlg::IDC_DELETE_TEMP, true, true},
        {false, true, CFilterSetupDlg::IDC_ONE_FILTER, false, false},
        {true, true, CFilterSetupDlg::IDC_DELETE_TEMP, false, true},
        {false, false, CFilterSetupDlg::IDC_ONE_FILTER, false, true},
    };
    for (const auto& c : cases) {
        CFilterSetupDlg d;
        OpenFilter(d);
        // setChecked() does not emit clicked(), so the start state can be laid down box by box.
        // click() below acts as the operator does and sets off the coupling.
        Check(d, CFilterSetupDlg::IDC_DELETE_TEMP)->setChecked(c.deleteTemp);
        Check(d, CFilterSetupDlg::IDC_ONE_FILTER)->setChecked(c.oneFilter);
        Check(d, c.clicked)->click();
        EXPECT_EQ(Check(d, CFilterSetupDlg::IDC_DELETE_TEMP)->isChecked(), c.deleteAfter);
        EXPECT_EQ(Check(d, CFilterSetupDlg::IDC_ONE_FILTER)->isChecked(), c.oneAfter);
    }
}

TEST_F(SetupDialogs, FilterOkWritesEveryKeyCancelNothing) {
    const std::string before = ReadFile(Ini("Filter"));
    {
        CFilterSetupDlg d;
        OpenFilter(d);
        Edit(d, CFilterSetupDlg::IDC_FILTER)->setText("conv -q");
        d.OnCancel();
    }
    EXPECT_EQ(ReadFile(Ini("Filter")), before);

    CFilterSetupDlg d;
    OpenFilter(d);
    Edit(d, CFilterSetupDlg::IDC_FILTER)->setText("conv -q");
    Edit(d, CFilterSetupDlg::IDC_WORKDIR)->setText(QString::fromStdString(Xdg().file("temp")));
    Edit(d, CFilterSetupDlg::IDC_EXTENSION)->setText("ps");
    Edit(d, CFilterSetupDlg::IDC_FILENAME)->setText("job");
    Check(d, CFilterSetupDlg::IDC_UNIX2DOS)->setChecked(true);
    // Index 3 is "Hidden", which is stored as 0. The check below uses -1 as its default, so a key
    // that was not written cannot pass for that 0.
    Show(d)->setCurrentIndex(3);
    d.OnOK();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const CIniFile ini(Ini("Filter"));
    EXPECT_EQ(ini.GetString("Settings", "Filter"), "conv -q");
    EXPECT_EQ(ini.GetString("Settings", "WorkDir"), Xdg().file("temp"));
    EXPECT_EQ(ini.GetString("Settings", "Extension"), "ps");
    // This key and OneFilter were not touched in the dialog: OK writes the defaults out too.
    EXPECT_EQ(ini.GetInt("Settings", "DeleteTemp", -1), 1);
    EXPECT_EQ(ini.GetInt("Settings", "OneFilter", -1), 1);
    EXPECT_EQ(ini.GetInt("Settings", "FilterUnix2DOS", -1), 1);
    EXPECT_EQ(ini.GetString("Settings", "FilterFilename"), "job");
    EXPECT_EQ(ini.GetInt("Settings", "ShowFilter", -1), 0);
    // The order the keys were written in.
    const std::string text = ReadFile(Ini("Filter"));
    std::size_t at = 0;
    for (const char* key : {"Filter=", "WorkDir=", "Extension=", "DeleteTemp=", "OneFilter=",
                            "FilterUnix2DOS=", "FilterFilename=", "ShowFilter="}) {
        // Each search starts where the last key was found, so a key written too early is not
        // found. The line break in front keeps "Filter=" from matching inside "OneFilter=" or
        // "ShowFilter=".
        const std::size_t found = text.find(std::string("\n") + key, at);
        ASSERT_NE(found, std::string::npos) << key << "\n" << text;
        at = found;
    }
}

TEST_F(SetupDialogs, ALongFilterFileNameIsRefusedNotCut) {
    const std::string before = ReadFile(Ini("Filter"));
    CFilterSetupDlg d;
    OpenFilter(d);
    // One more than the limit of 64. The refusal must leave the dialog unaccepted, the typed name
    // whole and the file untouched; the same dialog then takes exactly 64.
    const QString name(65, 'n');
    Edit(d, CFilterSetupDlg::IDC_FILENAME)->setText(name);
    d.OnOK();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Please enter no more than 64 characters.");
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(Edit(d, CFilterSetupDlg::IDC_FILENAME)->text(), name);
    EXPECT_EQ(ReadFile(Ini("Filter")), before);
    Edit(d, CFilterSetupDlg::IDC_FILENAME)->setText(QString(64, 'n'));
    d.OnOK();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(CIniFile(Ini("Filter")).GetString("Settings", "FilterFilename"),
              std::string(64, 'n'));
}

TEST_F(SetupDialogs, AShowValueOutsideTheTableSelectsNothingAndStays) {
    // No entry carries the value 1, so nothing is selected. OK must then keep the stored number
    // instead of writing one for an empty selection.
    CIniFile(Ini("Filter")).WriteInt("Settings", "ShowFilter", 1);
    CFilterSetupDlg d;
    OpenFilter(d);
    EXPECT_EQ(Show(d)->currentIndex(), -1);
    d.OnOK();
    EXPECT_EQ(CIniFile(Ini("Filter")).GetInt("Settings", "ShowFilter", -1), 1);
}

TEST_F(SetupDialogs, LeavingTheExtensionProposesTheAssociatedProgram) {
    CFilterSetupDlg d;
    OpenFilter(d);
    // Unchanged: nothing proposed.
    d.OnExtensionKillFocus();
    EXPECT_TRUE(Edit(d, CFilterSetupDlg::IDC_FILTER)->text().isEmpty());

    // Shortened to its letters; a program path with a blank comes in quotes and its
    // directory takes the copies.
    Edit(d, CFilterSetupDlg::IDC_FILTER)->setText("old -x");
    Edit(d, CFilterSetupDlg::IDC_EXTENSION)->setText(".p!df");
    // The dot and the exclamation mark are dropped, which turns ".p!df" into "pdf". The proposal
    // replaces the whole old command, its "-x" included.
    d.OnExtensionKillFocus();
    EXPECT_EQ(Edit(d, CFilterSetupDlg::IDC_EXTENSION)->text(), "pdf");
    const std::string program = Xdg().file("my tools/conv");
    EXPECT_EQ(d.m_Filter, "\"" + program + "\"");
    EXPECT_EQ(d.m_WorkDir, Xdg().file("my tools"));
    // The print engine's command line keeps the program and an input path with a blank
    // as one word each.
    const std::string command = MakeFilterCommand(d.m_Filter, "/var/q dir/df1");
    // Exactly two words must come out although both paths contain a blank. An unquoted path would
    // be split, and the filter would be started with the wrong program or file.
    EXPECT_EQ(platform::SplitCommandLine(command),
              (std::vector<std::string>{program, "/var/q dir/df1"}));

    // A program of the system's directories: the copies go to TEMP.
    Edit(d, CFilterSetupDlg::IDC_EXTENSION)->setText("txt");
    d.OnExtensionKillFocus();
    // This path has no blank and so gets no quotes. /usr/bin is no place for working copies, so
    // the directory comes from TEMP, which Xdg() has set.
    EXPECT_EQ(d.m_Filter, "/usr/bin/true");
    EXPECT_EQ(d.m_WorkDir, Xdg().file("temp"));

    // No association: nothing changes.
    Edit(d, CFilterSetupDlg::IDC_EXTENSION)->setText("zzqqx");
    d.OnExtensionKillFocus();
    EXPECT_EQ(d.m_Filter, "/usr/bin/true");
    // An extension without an association is passed over silently: no message, and the last
    // proposal stays.
    EXPECT_TRUE(shown.empty());
}

TEST_F(SetupDialogs, TheWorkDirectoryIsChecked) {
    TempDir base;
    CFilterSetupDlg d;
    OpenFilter(d);
    QLineEdit* workDir = Edit(d, CFilterSetupDlg::IDC_WORKDIR);

    // Missing: offered for creation, parents included, on Yes only.
    const std::string missing = base.file("a/b/c");
    workDir->setText(QString::fromStdString(missing));
    answer = platform::IDNO;
    // The first question, answered with No, creates nothing. The second, answered with Yes, makes
    // all three levels at once. The third call finds the directory, so the count stays at two.
    d.OnWorkDirKillFocus();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Can't find " + missing + "\nDo you wish to create it?");
    EXPECT_FALSE(std::filesystem::exists(missing));
    answer = platform::IDYES;
    d.OnWorkDirKillFocus();
    EXPECT_TRUE(std::filesystem::is_directory(missing));
    d.OnWorkDirKillFocus(); // exists now: no question
    EXPECT_EQ(shown.size(), 2u);

    // A typed path ending in '/': made, and the focus moves on as it should.
    const std::string slashed = base.file("x/y/");
    workDir->setText(QString::fromStdString(slashed));
    Edit(d, CFilterSetupDlg::IDC_EXTENSION)->setFocus();
    d.OnWorkDirKillFocus();
    EXPECT_TRUE(std::filesystem::is_directory(slashed));
    // The focus was moved to the extension field before the check. A successful creation must not
    // pull it back to the directory field.
    EXPECT_NE(d.focusWidget(), workDir);

    // A file in its place, or under it.
    WriteFile(base.file("plain"), "");
    // The first path is itself a plain file, the second has that file as its parent. Both give the
    // same "not a directory" error, whose text is taken from strerror() and not spelled out here.
    for (const std::string& path : {base.file("plain"), base.file("plain/sub")}) {
        shown.clear();
        workDir->setText(QString::fromStdString(path));
        d.OnWorkDirKillFocus();
        ASSERT_EQ(shown.size(), 1u) << path;
        EXPECT_EQ(shown[0], "Error on " + path + "\n" + std::strerror(ENOTDIR));
    }

    // A directory we may not look into.
    if (::geteuid() != 0) {
        std::filesystem::create_directory(base.file("locked"));
        ::chmod(base.file("locked").c_str(), 0);
        shown.clear();
        workDir->setText(QString::fromStdString(base.file("locked/x")));
        d.OnWorkDirKillFocus();
        ::chmod(base.file("locked").c_str(), 0700);
        // The mode is already back at 0700 at this point. A failing ASSERT leaves the test at
        // once, and a directory still locked would hinder the removal of the temporary tree.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "Access denied for " + base.file("locked/x"));
    }
    // What was typed stays as typed.
    EXPECT_EQ(workDir->text().toStdString(),
              ::geteuid() != 0 ? base.file("locked/x") : base.file("plain/sub"));
}

TEST_F(SetupDialogs, TheProgramChooserKeepsTheArgumentsAndQuotesBlanks) {
    const std::string program = Xdg().file("my tools/conv");
    CFilterSetupDlg d;
    OpenFilter(d);
    Edit(d, CFilterSetupDlg::IDC_FILTER)->setText("/usr/bin/true -a \"b c\"");
    QStringList filters;
    std::string startDir;
    // Plays the operator in the file chooser: notes the filters and the starting directory, then
    // selects the program. The chooser starts in the directory of the program already entered,
    // /usr/bin.
    platform::SetDialogResponder([&](QDialog& dialog) {
        auto& chooser = dynamic_cast<QFileDialog&>(dialog);
        filters = chooser.nameFilters();
        startDir = chooser.directory().absolutePath().toStdString();
        chooser.selectFile(QString::fromStdString(program));
        return platform::IDOK;
    });
    d.OnBrowseProgram();
    EXPECT_EQ(startDir, "/usr/bin");
    // Programs are not found by a DOS extension here.
    ASSERT_EQ(filters.size(), 2);
    EXPECT_FALSE(filters[0].contains("exe"));
    EXPECT_TRUE(filters[0].startsWith("Programs"));
    // Only the program is exchanged. The arguments are kept exactly as typed, with their own
    // quotes, and the new path gets quotes for its blank, so the command still splits into three
    // words.
    EXPECT_EQ(Edit(d, CFilterSetupDlg::IDC_FILTER)->text().toStdString(),
              "\"" + program + "\" -a \"b c\"");
    EXPECT_EQ(platform::SplitCommandLine(d.m_Filter),
              (std::vector<std::string>{program, "-a", "b c"}));

    // A quoted program is split at its closing quote.
    std::string prog;
    std::string args;
    // The blank inside the quotes does not end the program name. The quotes are removed from it,
    // while the arguments keep their leading blank, so they can be put straight behind a new
    // program.
    SplitProgram("\"/opt/my tools/x\" -v", prog, args);
    EXPECT_EQ(prog, "/opt/my tools/x");
    EXPECT_EQ(args, " -v");
}

TEST_F(SetupDialogs, PassThroughFlagsAndPageSeparator) {
    const std::string before = ReadFile(Ini("Raw"));
    {
        CPassThroughDlg d;
        d.SetQueue("Raw");
        d.OnInitDialog();
        for (int id : {CPassThroughDlg::IDC_UNIX2DOS, CPassThroughDlg::IDC_ADD_FF,
                       CPassThroughDlg::IDC_USE_PRT_SETUP})
            EXPECT_FALSE(Check(d, id)->isChecked()) << id;
        Check(d, CPassThroughDlg::IDC_ADD_FF)->setChecked(true);
        // The box was checked but not confirmed, so the file must stay the same to the byte.
        d.OnCancel();
    }
    EXPECT_EQ(ReadFile(Ini("Raw")), before);

    // The page separator is written by the editor at once, whatever the dialog does next.
    std::string opened;
    // The editor opens on the form feed that a queue without a separator starts from. Escape is
    // inserted behind it, and the editor's OK stores 0c1b.
    platform::SetDialogResponder([&](QDialog& dialog) {
        auto& editor = dynamic_cast<CEscapeSeqDlg&>(dialog);
        opened = editor.GetBytes();
        editor.OnEscape();
        editor.OnOK();
        return platform::IDOK;
    });
    CPassThroughDlg d;
    d.SetQueue("Raw");
    d.OnInitDialog();
    d.OnPageSeparator();
    EXPECT_EQ(opened, "\x0c");
    // Read before the pass-through dialog gets its own OK, which shows that the separator does not
    // wait for it.
    EXPECT_EQ(CIniFile(Ini("Raw")).GetString("Settings", "PageSeperator"), "0c1b");
    Check(d, CPassThroughDlg::IDC_UNIX2DOS)->setChecked(true);
    Check(d, CPassThroughDlg::IDC_USE_PRT_SETUP)->setChecked(true);
    d.OnOK();
    const CIniFile ini(Ini("Raw"));
    EXPECT_EQ(ini.GetInt("Settings", "RawUnix2DOS", -1), 1);
    // The box was left unchecked, and its 0 is written nonetheless: a key that was left out would
    // give the default of -1.
    EXPECT_EQ(ini.GetInt("Settings", "RawAddFF", -1), 0);
    EXPECT_EQ(ini.GetInt("Settings", "RawUsePrtSetup", -1), 1);

    // A new dialog reads the settings back from the file, so the flags seen here are the stored
    // ones and not the state of the old controls.
    CPassThroughDlg again;
    again.SetQueue("Raw");
    again.OnInitDialog();
    EXPECT_TRUE(Check(again, CPassThroughDlg::IDC_UNIX2DOS)->isChecked());
    EXPECT_FALSE(Check(again, CPassThroughDlg::IDC_ADD_FF)->isChecked());
}

// Both pictures go to the build directory. save() returns false if a file cannot be written, so
// the test also fails on an unwritable directory.
TEST_F(SetupDialogs, Screenshots) {
    CFilterSetupDlg filter;
    OpenFilter(filter);
    Edit(filter, CFilterSetupDlg::IDC_EXTENSION)->setText("ps");
    Edit(filter, CFilterSetupDlg::IDC_FILTER)->setText("/usr/bin/ps2pdf %s");
    filter.adjustSize();
    EXPECT_TRUE(filter.grab().save(QString(VOLEN_BINARY_DIR) + "/filter-setup.png"));
    CPassThroughDlg raw;
    raw.SetQueue("Raw");
    raw.OnInitDialog();
    raw.adjustSize();
    EXPECT_TRUE(raw.grab().save(QString(VOLEN_BINARY_DIR) + "/pass-through-setup.png"));
}

} // namespace
