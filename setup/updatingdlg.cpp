// CUpdatingDlg: "Updating ..." and two centred lines.
#include "setup/updatingdlg.h"

#include "common/stringtable.h"
#include "setup/setupapp.h"
#include "setup/stringids.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

// Builds a window of three centred labels and shows it without an event loop of its own: Create
// centres it, shows it, then lets pending events through and repaints at once, so that it can
// appear while the caller goes on working.
CUpdatingDlg::CUpdatingDlg() : m_line1(new QLabel(this)), m_line2(new QLabel(this)) {
    setWindowTitle(QString::fromUtf8(LoadString(AFX_IDS_APP_TITLE).c_str()));
    m_line1->setObjectName("line1");
    m_line2->setObjectName("line2");
    auto* text = new QLabel(tr("Updating ..."), this);
    auto* layout = new QVBoxLayout(this);
    for (QLabel* label : {text, m_line1, m_line2}) {
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    setMinimumWidth(280);
}

BOOL CUpdatingDlg::Create() {
    OnInitDialog();
    show();
    // Clicks and keys stay queued, so no input handler runs from inside Create.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
    return TRUE;
}

BOOL CUpdatingDlg::OnInitDialog() {
    CSetupApp::CenterDialog(*this);
    return TRUE;
}
