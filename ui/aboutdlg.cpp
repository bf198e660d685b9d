// CAboutDlg: the About Volen box.
#include "ui/aboutdlg.h"

#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "server/stringids.h"
#include "ui/helpdocs.h"
#include "ui/uitext.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// Shows a small fixed-size box with an icon, a version line and a notice, and takes the version
// number from the application title. The constructor builds the widgets, and OnInitDialog then
// replaces the number and centres the box. OnAppAbout calls both before it starts the modal loop,
// so the box appears with its final text and place. The Help button opens a manual page and leaves
// the box open.
CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Volen");
    setObjectName("aboutDialog");
    QFont font("Arial");
    font.setPointSize(10);
    setFont(font);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    m_version = new QLabel("Volen Version 1.0", this);
    m_version->setObjectName("version");
    auto* notice = new QLabel("Network print server for LPD and raw TCP clients.\n"
                              "Jobs are kept in queue directories and printed through CUPS.",
                              this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Help, this);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(m_version);
    texts->addWidget(notice);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage(kHelpAbout); });
}

bool CAboutDlg::OnInitDialog() {
    // The line ends with the version part of the title ("Volen 1.2" gives "1.2").
    const std::string title = LoadString(AFX_IDS_APP_TITLE);
    std::string text = FromQt(m_version->text()).substr(0, 64);
    const auto textDigit = text.find_first_of("0123456789");
    // "Volen Version 1.0" is cut at its first digit to "Volen Version ", and a title of "Volen
    // 1.2" then gives "Volen Version 1.2". A title without digits leaves the line without a
    // number.
    if (textDigit != std::string::npos) {
        text.erase(textDigit);
        const auto titleDigit = title.find_first_of("0123456789");
        if (titleDigit != std::string::npos)
            text += title.substr(titleDigit);
        m_version->setText(ToQt(text));
    }
    // Size before position: the new text can change the width, and the centring below uses the
    // box's own rect.
    adjustSize();
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
    return true;
}

void OnAppAbout(QWidget* parent) {
    CAboutDlg dlg(parent);
    dlg.OnInitDialog();
    platform::ExecDialog(dlg);
}
