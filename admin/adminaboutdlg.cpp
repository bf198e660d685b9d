// CAdminAboutDlg: icon, name and version, and an OK button.
#include "admin/adminaboutdlg.h"

#include "admin/stringids.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

CAdminAboutDlg::CAdminAboutDlg(QWidget* parent) : QDialog(parent) {
    const QString title = QString::fromUtf8(LoadString(AFX_IDS_APP_TITLE).c_str());
    setWindowTitle(title);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    auto* name = new QLabel(title, this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(name, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);

    // The window manager writes the title in bold beside its icon and buttons: the box is
    // wide enough to show it whole there.
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    setMinimumWidth(fm.horizontalAdvance(title) + 6 * fm.height());
}

int CAdminAboutDlg::DoModal() {
    if (const QWidget* owner = parentWidget()) {
        // The size must be final before the move: a 200 by 100 box has rect centre (99, 49).
        adjustSize();
        move(owner->frameGeometry().center() - rect().center());
    }
    return platform::ExecDialog(*this);
}
