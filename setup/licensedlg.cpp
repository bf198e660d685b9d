// CLicenseDlg: reads the (possibly compressed) licence file named by SETUP.INF and shows it.
#include "setup/licensedlg.h"

#include "common/msgstring.h"
#include "platform/lzexpand.h"
#include "platform/msgbox.h"
#include "setup/setupapp.h"
#include "setup/setuphelpers.h"
#include "setup/stringids.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <fcntl.h>

using namespace platform;

// Builds the dialog around a still empty text box. DoModal fills it through OnInitDialog and
// ReadAgreement before the dialog runs, and the two buttons end it through accept() or reject().
// The widgets become children of the dialog, so Qt deletes them with it.
CLicenseDlg::CLicenseDlg(CSetupApp& app, QWidget* parent)
    : QDialog(parent), m_app(app), m_agreementEdit(new QPlainTextEdit(this)) {
    setWindowTitle(tr("End-User License Agreement"));
    auto* intro = new QLabel(tr("You must review the following license agreement and indicate "
                                "whether or not you accept the terms therein, before the Volen "
                                "setup can continue."),
                             this);
    intro->setWordWrap(true);
    m_agreementEdit->setObjectName("agreement");
    m_agreementEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_agreementEdit->setMinimumSize(480, 280);
    auto* accept = new QPushButton(tr("I Accept"), this);
    accept->setObjectName("accept");
    accept->setDefault(true);
    auto* decline = new QPushButton(tr("I Do Not Accept"), this);
    decline->setObjectName("decline");
    connect(accept, &QPushButton::clicked, this, [this] { OnAccept(); });
    // Escape also ends a QDialog through reject(), so it counts as declining.
    connect(decline, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(accept);
    buttons->addWidget(decline);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(m_agreementEdit, 1);
    layout->addLayout(buttons);
}

int CLicenseDlg::DoModal() {
    OnInitDialog();
    return ExecDialog(*this);
}

BOOL CLicenseDlg::OnInitDialog() {
    ReadAgreement();
    // The edit shows lines; CR LF of a DOS text is one line end.
    QString text = QString::fromStdString(DisplayText(m_agreement));
    // Only the displayed copy is changed; m_agreement, which GetAgreement returns, keeps the line
    // ends of the file.
    text.replace("\r\n", "\n");
    m_agreementEdit->setPlainText(text);
    m_agreementEdit->setReadOnly(true);
    m_app.CenterDialog(*this);
    return TRUE;
}

void CLicenseDlg::OnAccept() {
    accept();
}

// The agreement's expanded text; it stays empty when the file cannot be read.
void CLicenseDlg::ReadAgreement() {
    // The read loop appends, so a second DoModal would otherwise show the text twice.
    m_agreement.clear();
    const std::string name = m_app.GetProfileString("Files", "License", "");
    const std::string path = SearchFile(name, m_app.GetProgramDirectory());
    // A file that was not found becomes -1 too, so it shares the error branch with a failed open.
    // The message there quotes name because path may be empty.
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        CMsgString text;
        text.AppendFormatId(IDS_CANT_OPEN_INPUT_FILE, name.c_str());
        AfxMessageBox(text, MB_OK | MB_ICONSTOP);
        return;
    }
    const int source = LZInit(fd);
    if (source < 0) {
        // Saved first, because building the message may change errno.
        const int err = errno;
        AfxMessageBox(LzInitErrorText(source, err, path) + "\nLZInit()\n" + name,
                      MB_OK | MB_ICONSTOP);
        return;
    }
    char block[512];
    // A result of 0 or below ends the loop. With full reads, a text of 1200 bytes arrives as 512,
    // 512 and 176.
    for (int n; (n = LZRead(source, block, sizeof block)) > 0;)
        m_agreement.append(block, static_cast<std::size_t>(n));
    LZClose(source);
}
