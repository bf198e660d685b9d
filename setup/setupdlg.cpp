// CSetupDlg: shows the source, asks for the destination and shows the space figures.
#include "setup/setupdlg.h"

#include "common/stringtable.h"
#include "platform/crt.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "setup/setupapp.h"
#include "setup/setuphelpers.h"
#include "setup/stringids.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

using namespace platform;

namespace {

// Where the programs go unless the user says otherwise: "Volen" in the home directory.
std::string DefaultDestination() {
    // HOME wins when it is set and not empty, then the directory of the user's password entry.
    // With neither, the result is "Volen" under the root.
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = ::getpwuid(::getuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "";
    }
    return JoinPath(home && *home ? home : "/", "Volen");
}

QString KiloBytes(std::uint64_t bytes) {
    // Whole kilobytes, rounded down: 2047 bytes show as "1 KB".
    return QString("%1 KB").arg(bytes / 1024);
}

} // namespace

// Builds the widgets only; their texts come from OnInitDialog, which DoModal calls before the
// dialog is shown. The dialog is the parent of the widgets and deletes them.
CSetupDlg::CSetupDlg(CSetupApp& app, QWidget* parent)
    : QDialog(parent), m_spaceRequired(new QLabel(this)), m_spaceAvailable(new QLabel(this)),
      m_app(app), m_destinationEdit(new QLineEdit(this)), m_sourceLabel(new QLabel(this)) {
    setWindowTitle(QString::fromUtf8(LoadString(AFX_IDS_APP_TITLE).c_str()));
    m_spaceRequired->setObjectName("spaceRequired");
    m_spaceAvailable->setObjectName("spaceAvailable");
    m_destinationEdit->setObjectName("destination");
    m_sourceLabel->setObjectName("source");
    m_destinationEdit->setMinimumWidth(360);

    auto* space = new QFormLayout;
    space->addRow(tr("Space required:"), m_spaceRequired);
    space->addRow(tr("Space available:"), m_spaceAvailable);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // HelpRole neither accepts nor rejects, so a click on About leaves this dialog open.
    QPushButton* about = buttons->addButton(tr("About"), QDialogButtonBox::HelpRole);
    about->setObjectName("about");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(about, &QPushButton::clicked, this, [this] { OnAbout(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Source:"), this));
    layout->addWidget(m_sourceLabel);
    layout->addWidget(new QLabel(tr("Destination:"), this));
    layout->addWidget(m_destinationEdit);
    layout->addLayout(space);
    layout->addWidget(buttons);
}

// The typed destination is taken over only on OK; after Cancel m_destination still holds the
// default. The text is passed on as typed, and RunSetupDialog expands "~" and makes a relative
// path absolute.
int CSetupDlg::DoModal() {
    OnInitDialog();
    const int result = ExecDialog(*this);
    if (result == IDOK)
        m_destination = m_destinationEdit->text().toStdString();
    return result;
}

BOOL CSetupDlg::OnInitDialog() {
    CSetupApp::CenterDialog(*this);
    m_source = m_app.GetProgramDirectory();
    // Final slashes go, but a lone "/" stays: "/dist//" becomes "/dist". RunSetupDialog adds one
    // slash again before file names are joined to it.
    while (m_source.size() > 1 && m_source.back() == '/')
        m_source.pop_back();
    m_destination = DefaultDestination();

    // Starts from zero, so that a second DoModal doesn't add the sizes to those of the first.
    m_bytesRequired = 0;
    // Uses the same list as CopyInstallFiles, up to the first missing FileN. A file without a Size
    // adds 0, and files the copy may later skip are counted too.
    for (int n = 1;; ++n) {
        const std::string file =
            m_app.GetProfileString("Files", ("File" + std::to_string(n)).c_str(), "");
        if (file.empty())
            break;
        m_bytesRequired += ParseSetupSize(m_app.GetProfileString(file.c_str(), "Size", ""));
    }
    m_spaceRequired->setText(KiloBytes(m_bytesRequired));

    // The path is shown as it will be used: letter case matters here.
    m_destinationEdit->setText(QString::fromStdString(m_destination));
    m_sourceLabel->setText(QString::fromStdString(m_source));
    std::uint64_t freeBytes = 0;
    // When the free space can't be found the label stays as it was, rather than showing a wrong 0.
    if (GetDiskFreeSpace(m_destination, freeBytes))
        m_spaceAvailable->setText(KiloBytes(freeBytes));
    return TRUE;
}

void CSetupDlg::OnAbout() {
    m_app.OnAppAbout();
}
