// CSetupApp: the installation pass, the profile file and the copy of the listed files.
#include "setup/setupapp.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/lzexpand.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/winsock.h"
#include "setup/licensedlg.h"
#include "setup/progressdlg.h"
#include "setup/setupaboutdlg.h"
#include "setup/setupdlg.h"
#include "setup/setuphelpers.h"
#include "setup/stringids.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    return dir;
}

// Creates every missing level of dir, from the root down; failures show in the end result.
void CreateDirectoryLevels(const std::string& dir) {
    for (std::size_t pos = dir.find('/', 1); pos != std::string::npos; pos = dir.find('/', pos + 1))
        ::mkdir(dir.substr(0, pos).c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
}

// An LZ handle closed when it goes.
class LzHandle {
public:
    explicit LzHandle(int h) : h_(h) {}
    ~LzHandle() { Close(); }
    LzHandle(const LzHandle&) = delete;
    LzHandle& operator=(const LzHandle&) = delete;
    int get() const { return h_; }
    void Close() {
        if (h_ >= 0)
            LZClose(h_);
        h_ = -1;
    }

private:
    int h_;
};

// Blocks of the copy from the expanded file to the destination.
constexpr std::size_t kCopyBlock = 256 * 1024;

// 0 when a file can be made in dir, else the errno that stops it.
int DirectoryWriteError(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string probe = WithSlash(dir) + ".setup-probe-XXXXXX";
        fd = ::mkostemp(probe.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(probe.c_str());
    }
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

} // namespace

CSetupApp& GetSetupApp() {
    static CSetupApp app;
    return app;
}

CSetupApp::CSetupApp() : m_programDir(GetModuleDirectory()) {}

std::string CSetupApp::GetProfileString(const char* section, const char* key,
                                        const char* def) const {
    return CIniFile(m_profileFile).GetString(section, key, def);
}

int CSetupApp::GetProfileInt(const char* section, const char* key, int def) const {
    return CIniFile(m_profileFile).GetInt(section, key, static_cast<std::int16_t>(def));
}

void CSetupApp::CenterDialog(QWidget& dialog) {
    dialog.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
}

BOOL CSetupApp::InitInstance() {
    // Step 1: grey dialogs with black text; SETUP.INF beside the program.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    palette.setColor(QPalette::WindowText, Qt::black);
    QApplication::setPalette(palette, "QDialog");
    SetProfileFile(JoinPath(m_programDir, "SETUP.INF"));

    // Steps 2 to 6: the checks and the user's choices.
    if (!IsWinsockPresent()) {
        AfxMessageBox(IDS_WINSOCK_REQUIRED, MB_OK | MB_ICONSTOP);
        return FALSE;
    }
    CLicenseDlg license(*this);
    if (license.DoModal() != IDOK)
        return FALSE;
    if (!RunSetupDialog())
        return FALSE;
    const std::string sourceInf = m_sourceDir + "SETUP.INF";
    if (!PathExists(sourceInf)) {
        AfxMessageBox(IDS_NO_SOURCE_FILES, MB_OK | MB_ICONSTOP);
        return FALSE;
    }
    SetProfileFile(sourceInf);

    // Steps 7 to 9: copy, group, printer conversion, outcome.
    BOOL ok = CopyInstallFiles();
    if (ok)
        ok = CreateProgramGroup();
    ConfigureQueuePrinters();
    if (ok)
        AfxMessageBox(IDS_INSTALL_COMPLETE, MB_OK);
    else
        AfxMessageBox(IDS_INSTALL_FAILED, MB_OK | MB_ICONSTOP);
    return FALSE;
}

BOOL CSetupApp::IsWinsockPresent() {
    WSADATA data{};
    if (WSAStartup(0x0101, &data) != 0)
        return FALSE;
    const SOCKET s = platform::socket(AF_INET, SOCK_STREAM, 0);
    const BOOL present = s != INVALID_SOCKET ? TRUE : FALSE;
    if (present)
        closesocket(s);
    WSACleanup();
    return present;
}

BOOL CSetupApp::RunSetupDialog() {
    CSetupDlg dlg(*this);
    if (dlg.DoModal() != IDOK)
        return FALSE;
    // A relative path would leave the menu items pointing nowhere.
    m_destinationDir = ExpandHome(dlg.m_destination);
    if (!m_destinationDir.empty() && m_destinationDir[0] != '/') {
        if (char* cwd = ::getcwd(nullptr, 0)) {
            m_destinationDir = JoinPath(cwd, m_destinationDir);
            std::free(cwd);
        }
    }
    m_bytesRequired = dlg.m_bytesRequired;
    m_sourceDir = WithSlash(dlg.m_source);
    return TRUE;
}

void CSetupApp::OnAppAbout() {
    CSetupAboutDlg about;
    about.DoModal();
}

BOOL CSetupApp::CopyInstallFiles() {
    CProgressDlg progress;
    progress.Create();
    progress.SetPercent(0);

    // The system directory is made only when a file goes there.
    std::string systemDir;

    if (!IsDirectory(m_destinationDir)) {
        if (!m_destinationDir.empty())
            CreateDirectoryLevels(m_destinationDir);
        if (!IsDirectory(m_destinationDir)) {
            AfxMessageBox(LoadString(IDS_CANT_CREATE_TARGET_DIR) + m_destinationDir,
                          MB_OK | MB_ICONSTOP);
            return FALSE;
        }
    }
    m_destinationDir = WithSlash(m_destinationDir);
    // Said now, not after the first file has been expanded.
    if (const int err = DirectoryWriteError(m_destinationDir); err != 0) {
        CMsgString text;
        text.AppendFormatId(IDS_TARGET_DIRECTORY_NOT_WRITABLE, m_destinationDir.c_str(),
                            std::strerror(err));
        AfxMessageBox(text, MB_OK | MB_ICONSTOP);
        return FALSE;
    }

    std::uint64_t bytesDone = 0;
    for (int n = 1;; ++n) {
        const std::string file =
            GetProfileString("Files", ("File" + std::to_string(n)).c_str(), "");
        if (file.empty())
            break;
        const char* section = file.c_str();
        const std::string compress = GetProfileString(section, "Compress", "");
        if (compress.empty())
            continue;
        // Names join the source and destination directories; none may lead out of them.
        if (!IsRelativeFileName(file) || !IsRelativeFileName(compress)) {
            AfxMessageBox(LoadString(IDS_FILE_OUTSIDE_INSTALLATION) +
                              (IsRelativeFileName(file) ? compress : file),
                          MB_OK | MB_ICONSTOP);
            return FALSE;
        }
        if (const std::string comment = GetProfileString(section, "Comment", ""); !comment.empty())
            CProgressDlg::SetLine(progress.m_status, LoadString(IDS_COPYING) + " " + comment);
        if (const std::string message = GetProfileString(section, "Message", ""); !message.empty())
            CProgressDlg::SetLine(progress.m_message, message);

        const int target = GetProfileInt(section, "Target", 1);
        const bool toDestination = target == 1 || target == 3;
        if (!toDestination && systemDir.empty()) {
            systemDir = GetSystemDirectory();
            if (systemDir.empty()) {
                AfxMessageBox(IDS_NO_SYSTEM_DIRECTORY, MB_OK | MB_ICONSTOP);
                return FALSE;
            }
            systemDir = WithSlash(systemDir);
        }
        const std::string source = m_sourceDir + compress;
        const std::string destination = (toDestination ? m_destinationDir : systemDir) + file;
        if (target == 3 && PathExists(destination))
            continue;
        // A file of a subfolder (the manual's pages) gets its folder first.
        if (const auto slash = file.rfind('/'); slash != std::string::npos)
            CreateDirectoryLevels(destination.substr(0, destination.size() - file.size() + slash));
        CProgressDlg::SetLine(progress.m_sourceFile, source);
        CProgressDlg::SetLine(progress.m_destFile, destination);

        // A system file is replaced only by a newer one.
        struct stat src {
        }, dst{};
        const bool copy = toDestination || ::stat(source.c_str(), &src) != 0 ||
                          ::stat(destination.c_str(), &dst) != 0 || dst.st_mtime < src.st_mtime;
        if (!copy) {
            bytesDone += ParseSetupSize(GetProfileString(section, "Size", "1"));
            if (const int p = PercentDone(bytesDone, m_bytesRequired); p >= 0)
                progress.SetPercent(p);
            continue;
        }
        // The programs are the files the menu group names; the rest are not executable.
        const bool program =
            !GetProfileString("Files", ("Title" + std::to_string(n)).c_str(), "").empty();
        if (!InstallFile(source, destination, program, bytesDone, progress))
            return FALSE;
    }
    return TRUE;
}

// Expands source into destination through a temporary file beside it, so a failed copy
// leaves any earlier file as it was; programs get their executable bits.
BOOL CSetupApp::InstallFile(const std::string& source, const std::string& destination, bool program,
                            std::uint64_t& bytesDone, CProgressDlg& progress) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        AfxMessageBox(LoadString(IDS_CANT_OPEN_INPUT) + source, MB_OK | MB_ICONSTOP);
        return FALSE;
    }
    // The bar moves while the file expands and again while it is written; the file
    // counts once, by whichever has got further.
    const std::uint64_t before = bytesDone;
    std::uint64_t expanded = 0;
    std::uint64_t written = 0;
    const auto showProgress = [&] {
        if (const int p = PercentDone(before + std::max(expanded, written), m_bytesRequired);
            p >= 0)
            progress.SetPercent(p);
        progress.Pump();
    };
    LzHandle in(LZInit(fd, [&](std::uint64_t count) {
        expanded = count;
        showProgress();
    }));
    if (in.get() < 0) {
        const int err = errno;
        AfxMessageBox(LzInitErrorText(in.get(), err, source) + "\nLZInit()\n" + source,
                      MB_OK | MB_ICONSTOP);
        return FALSE;
    }
    const auto slash = destination.rfind('/');
    const std::string partial =
        destination.substr(0, slash + 1) + "." + destination.substr(slash + 1) + ".setup-part";
    ::unlink(partial.c_str()); // never write through a link left in its place
    LzHandle out(LZOpenFile(partial, OF_CREATE));
    if (out.get() < 0) {
        AfxMessageBox(LoadString(IDS_CANT_OPEN_OUTPUT) + " " + destination + "\n" +
                          std::strerror(errno),
                      MB_OK | MB_ICONSTOP);
        return FALSE;
    }
    const auto fail = [&](UINT id, const std::string& path, int err) {
        out.Close();
        ::unlink(partial.c_str());
        AfxMessageBox(LoadString(id) + " " + path + "\n" + std::strerror(err), MB_OK | MB_ICONSTOP);
        return FALSE;
    };

    std::vector<char> block(kCopyBlock);
    for (;;) {
        const int n = LZRead(in.get(), block.data(), static_cast<int>(block.size()));
        if (n == 0)
            break;
        if (n < 0)
            return fail(IDS_CANT_READ_INPUT, source, errno);
        if (LZWrite(out.get(), block.data(), n) != n)
            return fail(IDS_CANT_WRITE_OUTPUT, destination, errno);
        written += static_cast<std::uint64_t>(n);
        bytesDone += static_cast<std::uint64_t>(n);
        showProgress();
    }
    out.Close();
    in.Close();
    if (::chmod(partial.c_str(), program ? 0755 : 0644) != 0 ||
        std::rename(partial.c_str(), destination.c_str()) != 0)
        return fail(IDS_CANT_WRITE_OUTPUT, destination, errno);
    return TRUE;
}
