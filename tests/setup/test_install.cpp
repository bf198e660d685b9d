// Installs from the built distribution and from small made-up ones into temporary
// directories, with every dialog and box answered by the test.
#include "setup/licensedlg.h"
#include "setup/progressdlg.h"
#include "setup/setupapp.h"
#include "setup/setupdlg.h"
#include "setup/szddcompress.h"
#include "tests/setup/setupfixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>

#include <sys/stat.h>

using namespace platform;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

class TestSetupApp : public CSetupApp {
public:
    BOOL IsWinsockPresent() override { return winsock ? CSetupApp::IsWinsockPresent() : FALSE; }
    bool winsock = true;
};

// desktop-file-validate's verdict on one file: "" when valid, else its report.
std::string ValidateDesktopFile(const std::string& path) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("desktop-file-validate", {QString::fromStdString(path)});
    if (!p.waitForFinished(30000))
        return "desktop-file-validate did not run";
    const std::string out = p.readAll().toStdString();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 ||
        out.find("error") != std::string::npos)
        return out.empty() ? "failed" : out;
    return {};
}

std::vector<std::string> FilesIn(const std::string& dir, const char* pattern) {
    std::vector<std::string> names;
    for (const QString& n : QDir(QString::fromStdString(dir)).entryList({pattern}, QDir::Files))
        names.push_back(dir + "/" + n.toStdString());
    return names;
}

class InstallTest : public setuptest::SetupEnvTest {
protected:
    // Answers the licence (accept or not) and the setup dialog (the destination to use).
    void AnswerDialogs(bool acceptLicense, const std::string& destination) {
        dialog_ = [=, this](QDialog& d) {
            if (auto* license = dynamic_cast<CLicenseDlg*>(&d)) {
                licenseText_ = license->findChild<QPlainTextEdit*>("agreement")->toPlainText();
                return acceptLicense ? IDOK : IDCANCEL;
            }
            if (dynamic_cast<CSetupDlg*>(&d)) {
                sawSetupDialog_ = true;
                spaceRequired_ = d.findChild<QLabel*>("spaceRequired")->text();
                d.findChild<QLineEdit*>("destination")
                    ->setText(QString::fromStdString(destination));
                return IDOK;
            }
            return IDCANCEL;
        };
    }

    std::string ApplicationsDir() const { return home_.file("data") + "/applications"; }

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
    const std::string server = ReadFile(ApplicationsDir() + "/volen-volen_volen.desktop");
    EXPECT_NE(server.find("Exec=\"" + dest + "/volen\"\n"), std::string::npos) << server;
    const std::string admin =
        ReadFile(ApplicationsDir() + "/volen-volen_volen-administrator.desktop");
    EXPECT_NE(admin.find("Name=Volen Administrator\n"), std::string::npos) << admin;
}

// ---------------------------------------------------------------- made-up distributions

class SmallDistTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        app_.SetProgramDirectory(dist_.path());
        WriteFile(dist_.file("license.txt"), "Terms of the test.\r\nSecond line.\r\n");
    }

    void WriteInf(const std::string& text) { WriteFile(dist_.file("SETUP.INF"), text); }

    TempDir dist_;
    TempDir target_;
};

TEST_F(SmallDistTest, SizesTargetThreeTitlesAndDefaultGroup) {
    const std::string alpha(617, 'a');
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
    EXPECT_EQ(app_.GetBytesRequired(), 1234u + 1000u); // only "1234" of 1,234,567 counts
    EXPECT_EQ(spaceRequired_, "2 KB");
    EXPECT_EQ(ReadFile(dest + "/alpha.txt"), alpha);
    EXPECT_EQ(ReadFile(dest + "/beta.ini"), "old");
    EXPECT_EQ(ReadFile(dest + "/delta"), "d");
    EXPECT_EQ(LastPercentDrawn(), 617 * 100 / 2234); // the skipped file did not move it

    // No PackageName: the group is "Volen"; no Title3 ends the items before Delta.
    EXPECT_EQ(app_.GetGroupName(), "Volen");
    EXPECT_TRUE(FileExists(home_.file("data") + "/desktop-directories/volen-volen.directory"));
    EXPECT_EQ(FilesIn(ApplicationsDir(), "*.desktop"),
              (std::vector<std::string>{ApplicationsDir() + "/volen-volen_alpha.desktop",
                                        ApplicationsDir() + "/volen-volen_beta.desktop"}));
}

TEST_F(SmallDistTest, DecliningTheLicenseEndsSilently) {
    WriteInf("[Files]\nLicense=license.txt\nFile1=a\n[a]\nCompress=a\n");
    WriteFile(dist_.file("a"), "a");
    AnswerDialogs(false, target_.path() + "/dest");
    EXPECT_FALSE(app_.InitInstance());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(sawSetupDialog_);
    EXPECT_FALSE(FileExists(target_.path() + "/dest"));
}

TEST_F(SmallDistTest, MissingWinsockStopsBeforeTheLicense) {
    WriteInf("[Files]\nLicense=license.txt\n");
    AnswerDialogs(true, target_.path() + "/dest");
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
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Error opening input file\nno-such-license.txt",
                                                "Volen installation is complete"}));
    EXPECT_TRUE(licenseText_.isEmpty());
    EXPECT_EQ(ReadFile(target_.path() + "/dest/a"), "a");
}

// Names that would reach outside the destination or the distribution, and files that
// cannot be expanded or written: each fails the installation with its own message.
TEST_F(SmallDistTest, BadFilesFailTheInstallWithAMessage) {
    struct Case {
        const char* files;
        const char* message;
    };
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
    truncated.resize(truncated.size() / 2);
    WriteFile(dist_.file("short.tx_"), truncated);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files);
        boxes_.clear();
        WriteInf(std::string("[Files]\nLicense=license.txt\n") + c.files);
        TempDir target;
        const std::string dest = target.path() + "/dest";
        ::mkdir(dest.c_str(), 0755);
        ::mkdir((dest + "/taken").c_str(), 0755); // a directory where the file should go
        WriteFile(dest + "/taken/keep", "kept");
        AnswerDialogs(true, dest);
        app_.InitInstance();
        ASSERT_EQ(boxes_.size(), 2u);
        EXPECT_NE(boxes_[0].find(c.message), std::string::npos) << boxes_[0];
        EXPECT_EQ(boxes_[1], "Volen installation failed");
        EXPECT_FALSE(FileExists(target.path() + "/escape"));
        EXPECT_EQ(ReadFile(dest + "/taken/keep"), "kept");
        EXPECT_EQ(FilesIn(dest, "*"), std::vector<std::string>{}); // no partial file left
        EXPECT_EQ(FilesIn(dest, ".*"), std::vector<std::string>{});
    }
}

TEST_F(SmallDistTest, AFileOfASubfolderIsInstalledInThatFolder) {
    ::mkdir(dist_.file("manual").c_str(), 0755);
    WriteFile(dist_.file("manual/index.htm_"), SzddCompress("<p>contents</p>", 'l'));
    WriteInf("[Files]\nLicense=license.txt\nFile1=manual/index.html\n"
             "[manual/index.html]\nCompress=manual/index.htm_\n");
    const std::string dest = target_.path() + "/dest";
    AnswerDialogs(true, dest);
    app_.InitInstance();
    EXPECT_EQ(boxes_.back(), "Volen installation is complete");
    EXPECT_EQ(ReadFile(dest + "/manual/index.html"), "<p>contents</p>");
}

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
