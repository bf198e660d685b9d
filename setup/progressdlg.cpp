// CProgressDlg: source and destination of the file being copied, a message, the bar.
#include "setup/progressdlg.h"

#include "common/stringtable.h"
#include "setup/setupapp.h"
#include "setup/stringids.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// SetPercent stores the figure here and the bar's paintEvent reads it back. At -1 the bar shows
// neither fill nor figure. The value outlives a dialog, so a later one starts with the last
// percentage.
int gLastPercent = -1; // held once for the program

// The bar: a black frame, filled from the left by the percentage, the figure centred.
class PercentBar : public QWidget {
public:
    explicit PercentBar(QWidget* parent) : QWidget(parent) {
        setMinimumSize(320, 24);
        setObjectName("percentBar");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = rect();
        painter.fillRect(area, palette().color(QPalette::Base));
        const int p = gLastPercent;
        if (p > 0 && p <= 100) {
            // The cast rounds down: a bar 333 pixels wide at 50 percent is filled for 166.
            const int filled = static_cast<int>(area.width() * p * 0.01);
            painter.fillRect(QRect(area.left(), area.top(), filled, area.height()),
                             palette().color(QPalette::Active, QPalette::Highlight));
        }
        painter.setPen(Qt::black);
        // A one-pixel pen draws the right and bottom edges just outside the rectangle, so it is
        // shrunk by one to keep them within the widget.
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        if (p >= 0)
            painter.drawText(area, Qt::AlignCenter, QString("%1%").arg(p));
    }
};

} // namespace

int LastPercentDrawn() {
    return gLastPercent;
}

CProgressDlg::CProgressDlg()
    : m_destFile(new QLabel(this)), m_message(new QLabel(this)), m_bar(new PercentBar(this)),
      m_sourceFile(new QLabel(this)),
      m_status(new QLabel(tr("Checking target directory ..."), this)) {
    setWindowTitle(QString::fromUtf8(LoadString(AFX_IDS_APP_TITLE).c_str()));
    m_destFile->setObjectName("destFile");
    m_message->setObjectName("message");
    m_sourceFile->setObjectName("sourceFile");
    m_status->setObjectName("status");
    m_message->setWordWrap(true);
    m_message->setMinimumHeight(48);

    auto* files = new QFormLayout;
    files->addRow(tr("Source:"), m_sourceFile);
    files->addRow(tr("Destination:"), m_destFile);
    auto* box = new QGroupBox(tr("While we're installing ..."), this);
    (new QVBoxLayout(box))->addWidget(m_message);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(files);
    layout->addWidget(box);
    layout->addWidget(m_bar);
    layout->addWidget(m_status);
}

BOOL CProgressDlg::Create() {
    OnInitDialog();
    show();
    // Lets the new window appear without a running event loop. User input is held back, not
    // discarded, until events are next processed without this flag.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
    return TRUE;
}

void CProgressDlg::Pump() {
    // Limits event handling to about once in 40 ms, however often this is called. The first call
    // finds the timer invalid and goes straight on.
    if (m_sincePump.isValid() && m_sincePump.elapsed() < 40)
        return;
    m_sincePump.start();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

BOOL CProgressDlg::OnInitDialog() {
    CSetupApp::CenterDialog(*this);
    return TRUE;
}

void CProgressDlg::SetPercent(int p) {
    if (p == gLastPercent)
        return;
    // Must be stored before the repaint, which draws from it. repaint() paints at once, where
    // update() would wait for the event loop.
    gLastPercent = p;
    m_bar->repaint();
}

// Needs no CProgressDlg: CreateProgramGroup uses it for the labels of its CUpdatingDlg.
void CProgressDlg::SetLine(QLabel* line, const std::string& text) {
    line->setText(QString::fromUtf8(text.c_str()));
    line->repaint();
}
