// CSplashDlg: the splash window with the version.
#include "ui/splashdlg.h"

#include "common/msgstring.h"
#include "common/stringtable.h"
#include "server/stringids.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

// Builds a frameless splash window with a version line and a fixed notice. The version label stays
// empty until OnInitDialog fills it, resizes the window and then centres it.
CSplashDlg::CSplashDlg(QWidget* parent) : QDialog(parent, Qt::SplashScreen) {
    auto* layout = new QVBoxLayout(this);
    auto* version = new QLabel(this);
    version->setObjectName("version");
    version->setAlignment(Qt::AlignCenter);
    layout->addWidget(version);
    auto* notice = new QLabel("Network print server for LPD and raw TCP clients", this);
    notice->setAlignment(Qt::AlignCenter);
    layout->addWidget(notice);
}

void CSplashDlg::OnInitDialog() {
    const std::string title = LoadString(AFX_IDS_APP_TITLE);
    // The version is the title from its first digit on: a title ending in "2.1" gives "Volen
    // version 2.1". Without a digit the line stays blank.
    const auto digit = title.find_first_of("0123456789");
    CMsgString text;
    if (digit != std::string::npos)
        text.AppendFormat("Volen version %s", title.substr(digit).c_str());
    findChild<QLabel*>("version")->setText(QString::fromStdString(text));
    // The size must be final before centring, which uses the window's own centre.
    adjustSize();
    CenterOnOwner();
}

void CSplashDlg::CenterOnOwner() {
    const QWidget* owner = parentWidget();
    QRect area;
    if (owner && owner->isVisible() && !owner->isMinimized())
        area = owner->frameGeometry();
    else if (const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With no owner shown and no screen found, the window is not moved.
    if (area.isValid())
        move(area.center() - rect().center());
}
