// CSetupAboutDlg: the install program's name and version, and OK.
#include "setup/setupaboutdlg.h"

#include "platform/msgbox.h"
#include "setup/setupapp.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

// Builds a small fixed box with an icon beside the version text and OK below, which DoModal
// centres and then runs until the user closes it.
CSetupAboutDlg::CSetupAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About Volen Install"));
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    auto* name = new QLabel(tr("Volen Install Version 1.2"), this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    // Made without a parent: addLayout below hands the row to the column layout, which belongs to
    // the dialog.
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    row->addWidget(name, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

int CSetupAboutDlg::DoModal() {
    CSetupApp::CenterDialog(*this);
    return platform::ExecDialog(*this);
}
