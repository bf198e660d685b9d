// Installs from the built distribution and from small made-up ones into temporary
// directories, with every dialog and box answered by the test.
#include "platform/lzexpand.h"
#include "setup/licensedlg.h"
#include "setup/progressdlg.h"
#include "setup/setupapp.h"
#include "setup/setupdlg.h"
#include "setup/szddcompress.h"
#include "tests/setup/setupfixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <sys/resource.h>

#include <sys/stat.h>

using namespace platform;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Lets a test stand in for a machine without WinSock. With winsock left true the real check runs,
// so the ordinary tests still go through CSetupApp's own detection.
class TestSetupApp : public CSetupApp {
public:
    BOOL IsWinsockPresent() override { return winsock ? CSetupApp::IsWinsockPresent() : FALSE; }
    bool winsock = true;
};

// Everything desktop-file-validate says of a file, hints and warnings too; exited is set
// when it ran and succeeded.
std::string ValidatorRemarks(const std::string& path, bool* exited = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("desktop-file-validate", {QString::fromStdString(path)});
    if (!p.waitForFinished(30000))
        return "desktop-file-validate did not run";
    if (exited)
        *exited = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAll().toStdString();
}

// desktop-file-validate's verdict on one file: "" when valid, else its report.
std::string ValidateDesktopFile(const std::string& path) {
    bool exited = false;
    const std::string out = ValidatorRemarks(path, &exited);
    if (!exited || out.find("error") != std::string::npos)
        return out.empty() ? "failed" : out;
    return {};
}

// Full paths of the files directly in dir that match the wildcard pattern. Subdirectories are
// neither listed nor entered, a directory that does not exist gives an empty list, and QDir's
// default order is by name, which the exact list comparisons below rely on.
std::vector<std::string> FilesIn(const std::string& dir, const char* pattern) {
    std::vector<std::string> names;
    for (const QString& n : QDir(QString::fromStdString(dir)).entryList({pattern}, QDir::Files))
        names.push_back(dir + "/" + n.toStdString());
    return names;
}

// Drives a whole installation in-process: AnswerDialogs sets the replies, app_.InitInstance() runs
// to its end, and the test then reads the box texts, the recorded dialog contents and the files on
// disk. Call AnswerDialogs before InitInstance, since without it the base fixture cancels each
// dialog.
class InstallTest : public setuptest::SetupEnvTest {
protected:
    // Answers the licence (accept or not) and the setup dialog (the destination to use).
    void AnswerDialogs(bool acceptLicense, const std::string& destination) {
        // The answers are captured by value because the lambda is stored in dialog_ and runs
        // later, inside InitInstance, when the arguments of AnswerDialogs are gone. Only the
        // fixture itself is reached through this.
        dialog_ = [=, this](QDialog& d) {
            if (auto* license = dynamic_cast<CLicenseDlg*>(&d)) {
                // Widgets are found by object name and the result is used without a null check.
                // Renaming "agreement", "spaceRequired" or "destination" in the dialogs therefore
                // crashes these tests rather than failing an expectation.
                licenseText_ = license->findChild<QPlainTextEdit*>("agreement")->toPlainText();
                return acceptLicense ? IDOK : IDCANCEL;
            }
            if (dynamic_cast<CSetupDlg*>(&d)) {
                sawSetupDialog_ = true;
                // The label has to be read here, while the dialog exists; the tests look at the
                // copy after InitInstance has returned.
                spaceRequired_ = d.findChild<QLabel*>("spaceRequired")->text();
                d.findChild<QLineEdit*>("destination")
                    ->setText(QString::fromStdString(destination));
                return IDOK;
            }
            // A dialog of another kind is cancelled, so an unexpected one cannot be accepted
            // unnoticed.
            return IDCANCEL;
        };
    }

    // Follows the XDG_DATA_HOME that SetUp sets. A test that changes the variable afterwards does
    // not change this path.
    std::string ApplicationsDir() const { return home_.file("data") + "/applications"; }

    // Constructed together with the fixture, so before SetUp sets HOME, the XDG variables and
    // VOLEN_WINDIR. Googletest makes a new fixture for each test, so no application state passes
    // from one test to the next.
    TestSetupApp app_;
    QString licenseText_;
    QString spaceRequired_;
    bool sawSetupDialog_ = false;
};

// ---------------------------------------------------------------- the real distribution

TEST_F(InstallTest, InstallsTheBuiltDistribution) {
    const std::string dist = testsupport::BinaryDir() + "/dist";
    ASSERT_TRUE(FileExists(dist + "/SETUP.INF")) << "the dist target has not been built";
    app_.SetProgramDirectory(dist);
    // Blanks, a comma and a parenthesis: the menu commands must carry the path whole.
    TempDir target;
    const std::string dest = target.path() + "/Volen Programs, Test (1)";
    AnswerDialogs(true, dest);

    EXPECT_FALSE(app_.InitInstance());
    EXPECT_EQ(boxes_, std::vector<std::string>{"Volen installation is complete"});
    EXPECT_TRUE(licenseText_.contains("END-USER LICENSE AGREEMENT"));
    EXPECT_EQ(app_.GetDestinationDir(), dest + "/"); // letter case kept

    const std::string bin = testsupport::BinaryDir();
    const std::string src = testsupport::SourceDir();
    const std::pair<const char*, std::string> files[] = {
        {"volen", bin + "/volen"},
        {"volenadm", bin + "/volenadm"},
        {"readme.txt", src + "/README.md"},
        {"license.txt", src + "/dist/license.txt"},
    };
    for (const auto& [name, original] : files) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(FileExists(dest + "/" + name));
        EXPECT_TRUE(ReadFile(dest + "/" + name) == ReadFile(original));
    }
    // The manual, where the programs' Help looks for it: the folder beside them.
    const auto pages = FilesIn(src + "/doc/manual", "*.html");
    ASSERT_FALSE(pages.empty());
    for (const std::string& page : pages) {
        const std::string name = page.substr(page.rfind('/') + 1);
        SCOPED_TRACE(name);
        ASSERT_TRUE(FileExists(dest + "/manual/" + name));
        EXPECT_TRUE(ReadFile(dest + "/manual/" + name) == ReadFile(page));
        EXPECT_FALSE(IsExecutable(dest + "/manual/" + name));
    }
    EXPECT_TRUE(FileExists(dest + "/manual/index.html"));
    EXPECT_TRUE(FileExists(dest + "/manual/volenadm.html"));
    EXPECT_TRUE(IsExecutable(dest + "/volen"));
    EXPECT_TRUE(IsExecutable(dest + "/volenadm"));
    EXPECT_FALSE(IsExecutable(dest + "/readme.txt"));
    EXPECT_EQ(LastPercentDrawn(), 100);

    // The group and its two titled programs, each valid and pointing at the copy.
    const auto items = FilesIn(ApplicationsDir(), "*.desktop");
    ASSERT_EQ(items.size(), 2u);
    const auto directories = FilesIn(home_.file("data") + "/desktop-directories", "*.directory");
    ASSERT_EQ(directories.size(), 1u);
    EXPECT_NE(ReadFile(directories[0]).find("Name=Volen\n"), std::string::npos);
    EXPECT_EQ(FilesIn(home_.file("config") + "/menus/applications-merged", "*.menu").size(), 1u);
    for (const std::string& file : {items[0], items[1], directories[0]})
        EXPECT_EQ(ValidateDesktopFile(file), "") << file;
    // Desktop menus show each program with an icon, filed by its categories, not under
    // "Other"; the validator has nothing to say about either.
    for (const std::string& file : items) {
        const std::string text = ReadFile(file);
        EXPECT_NE(text.find("\nIcon="), std::string::npos) << text;
        EXPECT_NE(text.find("\nCategories="), std::string::npos) << text;
        EXPECT_EQ(ValidatorRemarks(file), "") << file;
    }
    const std::string server = ReadFile(ApplicationsDir() + "/volen-volen_volen.desktop");
    EXPECT_NE(server.find("Exec=\"" + dest + "/volen\"\n"), std::string::npos) << server;
    const std::string admin =
        ReadFile(ApplicationsDir() + "/volen-volen_volen-administrator.desktop");
    EXPECT_NE(admin.find("Name=Volen Administrator\n"), std::string::npos) << admin;
}

// The progress window takes its turns while the large server program expands: the bar
// moves within that one file, and the window can repaint meanwhile.
TEST_F(InstallTest, ProgressMovesWithinEachFileAndTheWindowRepaints) {
    const std::string dist = testsupport::BinaryDir() + "/dist";
    ASSERT_TRUE(FileExists(dist + "/SETUP.INF")) << "the dist target has not been built";
    app_.SetProgramDirectory(dist);
    TempDir target;
    AnswerDialogs(true, target.path() + "/Volen");

    // A set, so repeated sightings of one figure count once and its size is the number of
    // different percentages seen.
    std::set<int> percentsInServer; // what the bar showed while volen._ was being installed
    int paints = 0;
    QTimer watch;
    // InitInstance runs on this same thread, so the timer can fire only when the installer
    // processes events during its work. If it stopped doing so, paints would stay 0 and the set
    // empty.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<CProgressDlg*>(w);
            if (!dlg || !dlg->isVisible())
                continue;
            // Counts timer ticks that found the progress window visible, not paint events as such.
            // A tick getting through shows that the event loop had a turn in which a repaint could
            // be handled.
            ++paints;
            // The label shows the source path, so its ending tells which file is being expanded.
            // Ticks during other files are left out of the set.
            if (dlg->m_sourceFile->text().endsWith("/volen._"))
                percentsInServer.insert(LastPercentDrawn());
        }
    });
    watch.start(5);
    app_.InitInstance();
    watch.stop();
    EXPECT_EQ(boxes_, std::vector<std::string>{"Volen installation is complete"});
    EXPECT_GT(paints, 2);
    // Several steps strictly inside the file, not only its first and last figure.
    EXPECT_GE(percentsInServer.size(), 3u) << paints;
}

// A destination that takes no files is reported before anything is expanded.
TEST_F(InstallTest, UnwritableDestinationIsReportedFirst) {
    const std::string dist = testsupport::BinaryDir() + "/dist";
    ASSERT_TRUE(FileExists(dist + "/SETUP.INF")) << "the dist target has not been built";
    app_.SetProgramDirectory(dist);
    // Root writes anywhere but on a read-only file system.
    setuptest::ScratchMount readOnly("size=1m", MS_RDONLY);
    TempDir fallback;
    std::string dest = readOnly.path();
    // Without the right to mount, a directory with no write permission takes the place of the
    // read-only file system. The two cases fail with different errors, EACCES here and EROFS for
    // the mount, and the expected text below follows the same switch.
    if (!readOnly.ok()) {
        dest = fallback.file("locked");
        ::mkdir(dest.c_str(), 0555);
    }
    AnswerDialogs(true, dest);
    // "?" means that no progress window has been looked at yet. It differs from the empty string,
    // which is the result the test wants, so a missing window cannot pass as an empty label.
    std::string sourceShown = "?";
    // Runs while the error box is being answered, when the progress window still exists. The first
    // box fills sourceShown, and the later "installation failed" box then leaves it alone because
    // it is no longer "?".
    answer_ = [&](const std::string&, UINT type) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dlg = qobject_cast<CProgressDlg*>(w); dlg && sourceShown == "?")
                sourceShown = dlg->m_sourceFile->text().toStdString();
        }
        // Setting answer_ replaces the fixture's own reply, so the default button has to be
        // returned here to keep the usual behaviour.
        return DefaultButton(type);
    };
    app_.InitInstance();
    ASSERT_EQ(boxes_.size(), 2u);
    const std::string expected = "The target directory can't be written:\n" + dest + "/\n" +
                                 std::strerror(readOnly.ok() ? EROFS : EACCES);
    EXPECT_EQ(boxes_[0], expected);
    EXPECT_EQ(boxes_[1], "Volen installation failed");
    EXPECT_EQ(sourceShown, ""); // no file had been started
}

// A temporary directory without room for the expanded server: the write error in words,
// and how much room the expansion needs there.
TEST_F(InstallTest, FullTemporaryDirectoryIsExplained) {
    const std::string dist = testsupport::BinaryDir() + "/dist";
    ASSERT_TRUE(FileExists(dist + "/SETUP.INF")) << "the dist target has not been built";
    app_.SetProgramDirectory(dist);
    TempDir target;
    AnswerDialogs(true, target.path() + "/Volen");
    // A small tmpfs where mounting is allowed; else a file size limit stops the writes.
    setuptest::ScratchMount small("size=1m");
    const char* oldTmp = std::getenv("TMPDIR");
    // The value is copied because the setenv below may invalidate the pointer from getenv. After
    // that oldTmp serves only to tell an unset variable from a set one.
    const std::string savedTmp = oldTmp ? oldTmp : "";
    // Without a mount the current temporary directory is kept. It is asked for before TMPDIR is
    // set, and the expected message needs the same path.
    const std::string tmpDir = small.ok() ? small.path() : LZTemporaryDirectory();
    ::setenv("TMPDIR", tmpDir.c_str(), 1);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the installer can report.
    const auto oldXfsz = std::signal(SIGXFSZ, SIG_IGN);
    if (!small.ok()) {
        // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard
        // limit again, and the limit has to be put back after the run.
        const rlimit limit{1024 * 1024, saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit, the signal handler and TMPDIR are restored before the first assertion, because a
    // failing ASSERT leaves the function and would pass them on to the later tests of this
    // process.
    app_.InitInstance();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldXfsz);
    if (oldTmp)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");

    struct stat st {};
    ASSERT_EQ(::stat((testsupport::BinaryDir() + "/volen").c_str(), &st), 0);
    // The room needed is the size of the expanded program, rounded up to whole KB: 1025 bytes give
    // (1025 + 1023) / 1024 = 2. The built volen has to be larger than the 1 MB allowed above, or
    // nothing would fail.
    const std::string kb = std::to_string((st.st_size + 1023) / 1024);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0], "Can't expand into the temporary directory " + tmpDir + ":\n" +
                             std::strerror(small.ok() ? ENOSPC : EFBIG) + "\nIt needs " + kb +
                             " KB free there.\nLZInit()\n" + dist + "/volen._");
    EXPECT_EQ(boxes_[1], "Volen installation failed");
}

// Menu files that cannot be written are named with the reason.
TEST_F(InstallTest, UnwritableMenuFilesAreNamed) {
    const std::string dist = testsupport::BinaryDir() + "/dist";
    ASSERT_TRUE(FileExists(dist + "/SETUP.INF")) << "the dist target has not been built";
    app_.SetProgramDirectory(dist);
    TempDir target;
    AnswerDialogs(true, target.path() + "/Volen");
    // A regular file used as a parent directory makes creating anything below it fail with
    // ENOTDIR. Unlike permission bits this also stops root, so no mount is needed.
    WriteFile(home_.file("blocker"), "a file where a directory should be");
    ::setenv("XDG_DATA_HOME", home_.file("blocker/data").c_str(), 1);
    app_.InitInstance();
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0], "Can't write the menu file\n" + home_.file("blocker/data") + "\n" +
                             std::strerror(ENOTDIR));
    EXPECT_EQ(boxes_[1], "Volen installation failed");
}

// ---------------------------------------------------------------- made-up distributions

class SmallDistTest : public InstallTest {
protected:
    // The base SetUp comes first, as it sets the environment and the responders. Each test then
    // writes its own SETUP.INF into dist_, beside the licence made here.
    void SetUp() override {
        InstallTest::SetUp();
        app_.SetProgramDirectory(dist_.path());
        WriteFile(dist_.file("license.txt"), "Terms of the test.\r\nSecond line.\r\n");
    }

    void WriteInf(const std::string& text) { WriteFile(dist_.file("SETUP.INF"), text); }

    TempDir dist_;
    TempDir target_;
};

// One SETUP.INF covers several rules at once: a Size with commas, files with no Size, a file kept
// because of its Target, a gap in the titles and a missing package name.
TEST_F(SmallDistTest, SizesTargetThreeTitlesAndDefaultGroup) {
    const std::string alpha(617, 'a');
    // The second argument is the last letter of the real name, which the SZDD header keeps because
    // the compressed name has "_" in its place: alpha.tx_ stands for alpha.txt.
    WriteFile(dist_.file("alpha.tx_"), SzddCompress(alpha, 't'));
    WriteFile(dist_.file("beta.ini"), "new");
    WriteFile(dist_.file("gamma"), "g");
    WriteFile(dist_.file("delta"), "d");
    WriteInf("[Files]\nLicense=license.txt\n"
             "File1=alpha.txt\nTitle1=Alpha\nFile2=beta.ini\nTitle2=Beta\n"
             "File3=gamma\nFile4=delta\nTitle4=Delta\n"
             "[alpha.txt]\nSize=1,234,567\nCompress=alpha.tx_\n"
             "[beta.ini]\nSize=1000\nCompress=beta.ini\nTarget=3\n"
             "[gamma]\nCompress=gamma\n[delta]\nCompress=delta\n");
    const std::string dest = target_.path() + "/Deep/Er/Dest";
    ::mkdir((target_.path() + "/Deep").c_str(), 0755);
    AnswerDialogs(true, dest);
    // beta.ini is already there: Target 3 leaves it alone.
    ::mkdir((target_.path() + "/Deep/Er").c_str(), 0755);
    ::mkdir(dest.c_str(), 0755);
    WriteFile(dest + "/beta.ini", "old");

    app_.InitInstance();
    EXPECT_EQ(boxes_, std::vector<std::string>{"Volen installation is complete"});
    EXPECT_EQ(licenseText_, "Terms of the test.\nSecond line.\n");
    // The sum comes from the Size entries, not from the files: alpha.txt really has 617 bytes, and
    // gamma and delta, which have no Size, add nothing.
    EXPECT_EQ(app_.GetBytesRequired(), 1234u + 1000u); // only "1234" of 1,234,567 counts
    // 2234 bytes are about 2.18 KB, shown as 2.
    EXPECT_EQ(spaceRequired_, "2 KB");
    EXPECT_EQ(ReadFile(dest + "/alpha.txt"), alpha);
    EXPECT_EQ(ReadFile(dest + "/beta.ini"), "old");
    // Files and menu items end separately: the missing Title3 stops the items, yet File4 is still
    // copied.
    EXPECT_EQ(ReadFile(dest + "/delta"), "d");
    // The bytes expanded are set against the declared total: 61700 / 2234 = 27 in whole numbers.
    // Counting the 1000 declared for the skipped beta.ini would have given 161700 / 2234 = 72.
    EXPECT_EQ(LastPercentDrawn(), 617 * 100 / 2234); // the skipped file did not move it

    // No PackageName: the group is "Volen"; no Title3 ends the items before Delta.
    EXPECT_EQ(app_.GetGroupName(), "Volen");
    EXPECT_TRUE(FileExists(home_.file("data") + "/desktop-directories/volen-volen.directory"));
    // beta.ini gets its menu item although its copy was skipped, since the file is there and has a
    // title.
    EXPECT_EQ(FilesIn(ApplicationsDir(), "*.desktop"),
              (std::vector<std::string>{ApplicationsDir() + "/volen-volen_alpha.desktop",
                                        ApplicationsDir() + "/volen-volen_beta.desktop"}));
}

TEST_F(SmallDistTest, DecliningTheLicenseEndsSilently) {
    WriteInf("[Files]\nLicense=license.txt\nFile1=a\n[a]\nCompress=a\n");
    WriteFile(dist_.file("a"), "a");
    AnswerDialogs(false, target_.path() + "/dest");
    // The Windows directory as a user has it: nothing may be made there for a decline.
    ::unsetenv("VOLEN_WINDIR");
    EXPECT_FALSE(app_.InitInstance());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(sawSetupDialog_);
    EXPECT_FALSE(FileExists(target_.path() + "/dest"));
    // XDG_CONFIG_HOME still points into the private home, so neither the check nor a stray file
    // touches the configuration of the user running the tests.
    EXPECT_FALSE(FileExists(home_.file("config") + "/volen/win.ini"));
    EXPECT_FALSE(FileExists(home_.file("config") + "/volen"));
}

// The real program without a display: the licence dialog ends at once as declined, and
// the user's configuration directory stays as it was.
TEST_F(SmallDistTest, DeclinedProgramLeavesNoConfiguration) {
    const std::string setup = testsupport::BinaryDir() + "/setup";
    ASSERT_TRUE(FileExists(setup));
    WriteInf("[Files]\nLicense=license.txt\n");
    QProcess p;
    // The child inherits what SetUp put into the environment, so VOLEN_WINDIR and XDG_CONFIG_HOME
    // have to be taken out for it to fall back to .config under HOME. The responders exist only in
    // this process and do not answer the child's dialogs.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("VOLEN_WINDIR");
    env.remove("XDG_CONFIG_HOME");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("HOME", QString::fromStdString(home_.path()));
    // The offscreen platform lets Qt create its windows with no display; without it the program
    // would abort at start instead of reaching the dialog.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString::fromStdString(setup), {});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    EXPECT_FALSE(FileExists(home_.file(".config/volen/win.ini")));
    EXPECT_FALSE(FileExists(home_.file(".config/volen")));
}

// "~/..." is the home directory; the programs SETUP.INF names get the executable bits
// whatever the distribution file's mode, the other files never; with no file for the
// system directory none is made.
TEST_F(SmallDistTest, HomeProgramsAndNoSystemDirectory) {
    // The two source modes are the reverse of what the copies must have, 0644 for the program and
    // 0755 for the text, so an installer that merely copied modes would fail both checks below.
    WriteFile(dist_.file("tool"), "#!/bin/sh\n");
    ::chmod(dist_.file("tool").c_str(), 0644);
    WriteFile(dist_.file("readme.tx_"), SzddCompress("read me\n", 't'));
    ::chmod(dist_.file("readme.tx_").c_str(), 0755);
    WriteInf("[Files]\nLicense=license.txt\nFile1=tool\nTitle1=Tool\nFile2=readme.txt\n"
             "[tool]\nCompress=tool\n[readme.txt]\nCompress=readme.tx_\n");
    AnswerDialogs(true, "~/VolenT");
    const std::string home = home_.path();
    app_.InitInstance();
    EXPECT_EQ(boxes_, std::vector<std::string>{"Volen installation is complete"});
    EXPECT_EQ(app_.GetDestinationDir(), home + "/VolenT/");
    EXPECT_EQ(ReadFile(home + "/VolenT/readme.txt"), "read me\n");
    EXPECT_TRUE(IsExecutable(home + "/VolenT/tool"));
    EXPECT_FALSE(IsExecutable(home + "/VolenT/readme.txt"));
    // A "~" taken literally would be a relative path and leave a directory of that name in the
    // current directory.
    EXPECT_FALSE(FileExists("~"));
    EXPECT_FALSE(FileExists(windir_.file("system")));
}

TEST_F(SmallDistTest, MissingWinsockStopsBeforeTheLicense) {
    WriteInf("[Files]\nLicense=license.txt\n");
    AnswerDialogs(true, target_.path() + "/dest");
    // The licence and the setup dialog are prepared to be accepted, so only the failed WinSock
    // check can stop this run.
    app_.winsock = false;
    app_.InitInstance();
    EXPECT_EQ(boxes_, std::vector<std::string>{"You must install WinSock\nBEFORE Volen"});
    EXPECT_TRUE(licenseText_.isEmpty());
}

TEST_F(SmallDistTest, UnreadableLicenseCanStillBeAccepted) {
    WriteInf("[Files]\nLicense=no-such-license.txt\nFile1=a\n[a]\nCompress=a\n");
    WriteFile(dist_.file("a"), "a");
    AnswerDialogs(true, target_.path() + "/dest");
    app_.InitInstance();
    // The message gives the licence name as SETUP.INF has it, without the distribution directory.
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Error opening input file\nno-such-license.txt",
                                                "Volen installation is complete"}));
    // The dialog was shown and accepted with an empty agreement; the second box and the copied
    // file show that the installation went on.
    EXPECT_TRUE(licenseText_.isEmpty());
    EXPECT_EQ(ReadFile(target_.path() + "/dest/a"), "a");
}

// Names that would reach outside the destination or the distribution, and files that
// cannot be expanded or written: each fails the installation with its own message.
TEST_F(SmallDistTest, BadFilesFailTheInstallWithAMessage) {
    // files is the part of SETUP.INF after the licence line. message needs only to occur within
    // the first box, so the cases whose text goes on with a path can give just the fixed part.
    struct Case {
        const char* files;
        const char* message;
    };
    // The path cases try both sides, File for the destination and Compress for the distribution.
    // "sub/../../x" does not begin with "..", yet it enters sub, goes back and then climbs one
    // level out, so looking at the start of a name is not enough.
    const Case cases[] = {
        {"File1=../escape\n[../escape]\nCompress=a\n",
         "SETUP.INF names a file outside the installation:\n../escape"},
        {"File1=sub/../../x\n[sub/../../x]\nCompress=a\n",
         "SETUP.INF names a file outside the installation:\nsub/../../x"},
        {"File1=/x\n[/x]\nCompress=a\n", "SETUP.INF names a file outside the installation:\n/x"},
        {"File1=x\n[x]\nCompress=sub/../../a\n",
         "SETUP.INF names a file outside the installation:\nsub/../../a"},
        {"File1=x\n[x]\nCompress=..\n", "SETUP.INF names a file outside the installation:\n.."},
        {"File1=x\n[x]\nCompress=missing\n", "Error opening input file\n"},
        {"File1=x\n[x]\nCompress=short.tx_\n", "\nLZInit()\n"}, // cut off: no short copy
        {"File1=taken\n[taken]\nCompress=a\n", "Failed to write output file "},
    };
    WriteFile(dist_.file("a"), "a");
    std::string truncated = SzddCompress(std::string(5000, 'z') + "tail", 't');
    // Half the file keeps the SZDD header, which still promises 5004 bytes, but loses the end of
    // the data. Expansion has to notice the shortfall instead of leaving a shorter file.
    truncated.resize(truncated.size() / 2);
    WriteFile(dist_.file("short.tx_"), truncated);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        // The same app_ and box list serve all cases, so the boxes of the previous case must go
        // before the count of two is checked.
        boxes_.clear();
        WriteInf(std::string("[Files]\nLicense=license.txt\n") + c.files);
        TempDir target;
        // The destination is one level below the temporary directory, so that "../escape" would
        // land in target, where the test can look for it and where it is cleaned up.
        const std::string dest = target.path() + "/dest";
        ::mkdir(dest.c_str(), 0755);
        ::mkdir((dest + "/taken").c_str(), 0755); // a directory where the file should go
        // The file inside shows afterwards whether the directory in the way was removed or
        // replaced.
        WriteFile(dest + "/taken/keep", "kept");
        AnswerDialogs(true, dest);
        app_.InitInstance();
        ASSERT_EQ(boxes_.size(), 2u);
        EXPECT_NE(boxes_[0].find(c.message), std::string::npos) << boxes_[0];
        EXPECT_EQ(boxes_[1], "Volen installation failed");
        EXPECT_FALSE(FileExists(target.path() + "/escape"));
        EXPECT_EQ(ReadFile(dest + "/taken/keep"), "kept");
        // Only files are listed, so the directory "taken" does not count as a leftover.
        EXPECT_EQ(FilesIn(dest, "*"), std::vector<std::string>{}); // no partial file left
        EXPECT_EQ(FilesIn(dest, ".*"), std::vector<std::string>{});
    }
}

// The test makes neither the destination nor its manual folder, so the installer has to create
// both levels before it writes the file.
TEST_F(SmallDistTest, AFileOfASubfolderIsInstalledInThatFolder) {
    ::mkdir(dist_.file("manual").c_str(), 0755);
    WriteFile(dist_.file("manual/index.htm_"), SzddCompress("<p>contents</p>", 'l'));
    // The section name is the File entry with its folder, and Compress has a folder of its own
    // within the distribution.
    WriteInf("[Files]\nLicense=license.txt\nFile1=manual/index.html\n"
             "[manual/index.html]\nCompress=manual/index.htm_\n");
    const std::string dest = target_.path() + "/dest";
    AnswerDialogs(true, dest);
    app_.InitInstance();
    EXPECT_EQ(boxes_.back(), "Volen installation is complete");
    EXPECT_EQ(ReadFile(dest + "/manual/index.html"), "<p>contents</p>");
}

// With no Size entry the total is 0, and a percentage of it would divide by zero. The 2000 bytes
// are still copied and the bar stays at 0.
TEST_F(SmallDistTest, NoSizesMeansNoDivision) {
    WriteFile(dist_.file("a"), std::string(2000, 'a'));
    WriteInf("[Files]\nLicense=license.txt\nFile1=a\n[a]\nCompress=a\n");
    AnswerDialogs(true, target_.path() + "/dest");
    app_.InitInstance();
    EXPECT_EQ(boxes_.back(), "Volen installation is complete");
    EXPECT_EQ(app_.GetBytesRequired(), 0u);
    EXPECT_EQ(LastPercentDrawn(), 0);
}

} // namespace
