// CRootDirDlg: choose where the queues live.
#include "ui/rootdirdlg.h"

#include "common/msgstring.h"
#include "platform/msgbox.h"
#include "server/stringids.h"
#include "ui/helpdocs.h"
#include "ui/selectdirdlg.h"
#include "ui/selectdirtexts.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// Lets the operator pick one of three places for the queue root and makes sure the picked path
// exists before the dialog closes with OK. SetDirectories supplies the candidates first; DoModal
// then has InitDialog turn them into full paths and preselect the first. Each radio button's
// handler updates m_chosen, which OnOK checks and GetRootDir returns.
QString ToQt(const std::string& s) {
    return QString::fromLocal8Bit(s.data(), s.size());
}

} // namespace

CRootDirDlg::CRootDirDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Root Directory Options");
    auto* group = new QGroupBox("Possible locations for root directory:", this);
    // The three buttons share the group box as parent, which makes them mutually exclusive.
    m_installRadio = new QRadioButton("Volen Install directory", group);
    m_windowsRadio = new QRadioButton("Windows directory", group);
    m_ownRadio = new QRadioButton("Select your own directory", group);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_installRadio);
    groupLayout->addWidget(m_windowsRadio);
    groupLayout->addWidget(m_ownRadio);
    connect(m_installRadio, &QRadioButton::clicked, this, [this] { OnInstallDir(); });
    connect(m_windowsRadio, &QRadioButton::clicked, this, [this] { OnWindowsDir(); });
    // The clicked signal also comes from a button that is already checked, so a further click
    // opens the chooser again; toggled would stay silent then.
    connect(m_ownRadio, &QRadioButton::clicked, this, [this] { OnOwnDir(); });

    auto* intro = new QLabel("Please select one of the following locations for the root "
                             "directory for queues. You can change this setting later with "
                             "the Volen Administrator.",
                             this);
    intro->setWordWrap(true);
    auto* hint = new QLabel("You may click the options above more than once to select a "
                            "directory, prior to clicking the OK button.",
                            this);
    hint->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage(kHelpRootDir); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(group);
    layout->addWidget(hint);
    layout->addWidget(buttons);
}

void CRootDirDlg::SetDirectories(const std::string& programDir, const std::string& windowsDir,
                                 const std::string& ownStart) {
    m_install = programDir;
    m_windows = windowsDir;
    m_ownStart = ownStart;
}

// The separator is added only where it is missing: "/srv" and "/srv/" both give "/srv/queues", and
// "/" gives "/queues".
std::string CRootDirDlg::MakeQueuesDir(const std::string& dir) {
    // Only the part appended is lower-cased: on Linux a path's case names its directory.
    std::string out = dir;
    if (out.empty() || out.back() != '/')
        out += '/';
    return out + "queues";
}

void CRootDirDlg::InitDialog() {
    // An empty candidate stays empty instead of becoming "/queues", and its button keeps the
    // general label from the constructor.
    if (!m_install.empty()) {
        m_install = MakeQueuesDir(m_install);
        m_installRadio->setText(ToQt(m_install));
    }
    if (!m_windows.empty()) {
        m_windows = MakeQueuesDir(m_windows);
        m_windowsRadio->setText(ToQt(m_windows));
    }
    m_installRadio->setChecked(true);
    // setChecked does not emit clicked, so OnInstallDir does not run here and the choice must be
    // set by hand.
    m_chosen = m_install;
    m_ownChoice = m_ownStart;
}

int CRootDirDlg::DoModal() {
    InitDialog();
    return platform::ExecDialog(*this);
}

void CRootDirDlg::OnInstallDir() {
    m_chosen = m_install;
}

void CRootDirDlg::OnWindowsDir() {
    m_chosen = m_windows;
}

void CRootDirDlg::OnOwnDir() {
    CSelectDirDlg chooser(SelectDirTexts(), this);
    chooser.SetInitialDir(m_ownChoice);
    chooser.SetTitleId(IDS_SELECT_ROOT_DIR);
    if (!chooser.Choose())
        return;
    // The pick is also kept as the chooser's next starting point. It is used as it stands, without
    // "queues" appended.
    m_ownChoice = m_chosen = chooser.GetDirectory();
    m_ownRadio->setText(ToQt(m_chosen));
}

void CRootDirDlg::OnOK() {
    struct stat st {};
    // An empty choice skips both system calls and is reported as ENOENT. mkdir makes just the last
    // level, so a missing parent ends in the message.
    if (m_chosen.empty() || ::stat(m_chosen.c_str(), &st) != 0) {
        if (m_chosen.empty() || ::mkdir(m_chosen.c_str(), 0755) != 0) {
            // errno is saved before the message is built, since later calls may overwrite it.
            const int err = m_chosen.empty() ? ENOENT : errno;
            CMsgString msg;
            msg.AppendFormatId(IDS_CANT_MAKE_ROOT_DIR, m_chosen.c_str(), std::strerror(err));
            platform::AfxMessageBox(msg, platform::MB_ICONEXCLAMATION);
            // Returning without accept keeps the dialog open for another choice.
            return;
        }
    }
    accept();
}
