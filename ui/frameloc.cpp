// CFrameLoc and the window kinds' frames and views.
#include "ui/frameloc.h"

#include "common/stringtable.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "ui/cmdtarget.h"
#include "ui/document.h"
#include "ui/qstatusdoc.h"
#include "ui/qstatusview.h"
#include "ui/uitext.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QStyle>

#include <memory>

CFrameLoc::CFrameLoc(std::string posKey) : m_strPosKey(std::move(posKey)) {
    setAttribute(Qt::WA_DeleteOnClose);
}

CFrameLoc::~CFrameLoc() {
    // Frames still open when the program ends go with the main window.
    if (!m_stored && !m_strPosKey.empty() && m_normalRect.isValid())
        WriteRect(m_normalRect);
}

bool CFrameLoc::OnCreate(QMdiArea& area, QWidget* view, CDocument& doc, CCmdTarget* viewTarget) {
    WindowRect rect;
    const bool haveRect = !m_strPosKey.empty() && ReadChildRect(m_strPosKey.c_str(), rect);
    m_doc = &doc;
    m_viewTarget = viewTarget;
    setWidget(view);
    area.addSubWindow(this);
    if (haveRect)
        setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return true;
}

void CFrameLoc::TrackNormalRect() {
    if (!(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) && isVisible())
        m_normalRect = geometry();
}

void CFrameLoc::moveEvent(QMoveEvent* event) {
    QMdiSubWindow::moveEvent(event);
    TrackNormalRect();
}

void CFrameLoc::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    TrackNormalRect();
}

void CFrameLoc::WriteRect(const QRect& r) {
    // Qt gives the frame's place relative to the MDI client area already.
    WriteChildRect(m_strPosKey.c_str(),
                   WindowRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
    m_stored = true;
}

void CFrameLoc::OnDestroy() {
    if (m_stored || m_strPosKey.empty())
        return;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))
        showNormal();
    WriteRect(geometry());
}

void CFrameLoc::closeEvent(QCloseEvent* event) {
    OnDestroy();
    // The view lets go of the document, which then closes with the window.
    if (auto* view = dynamic_cast<CQStatusView*>(widget()))
        view->DetachDocument();
    CDocument* doc = m_doc;
    m_doc = nullptr;
    m_viewTarget = nullptr;
    if (doc) {
        if (CVolenDocTemplate* tmpl = GetServerApp().GetTemplate(doc->GetTemplateId()))
            tmpl->DocumentClosed(doc);
    }
    event->accept();
    QMdiSubWindow::closeEvent(event);
    if (CMainFrame* frame = GetMainFrame())
        frame->UpdateMenus();
}

CFrameLoc* CFrameLoc::FindFrame(int templateId) {
    CMainFrame* frame = GetMainFrame();
    if (!frame || !frame->GetMdiArea())
        return nullptr;
    for (QMdiSubWindow* sub : frame->GetMdiArea()->subWindowList()) {
        auto* loc = dynamic_cast<CFrameLoc*>(sub);
        if (loc && loc->m_doc && loc->m_doc->GetTemplateId() == templateId)
            return loc;
    }
    return nullptr;
}

namespace {

// The view of a kind that has no view of its own yet: an empty window.
std::unique_ptr<QWidget> MakeBlankView(const std::string& title) {
    auto view = std::make_unique<QWidget>();
    view->setWindowTitle(ToQt(title));
    return view;
}

} // namespace

bool CreateDocumentWindow(CDocument& doc) {
    CMainFrame* mainFrame = GetMainFrame();
    if (!mainFrame || !mainFrame->GetMdiArea())
        return false;
    QMdiArea& area = *mainFrame->GetMdiArea();
    switch (doc.GetTemplateId()) {
    case IDR_QSTATUS: {
        auto* statusDoc = dynamic_cast<CQStatusDoc*>(&doc);
        if (!statusDoc)
            return false;
        auto* frame = new CQStatFrame;
        auto* view = new CQStatusView(*statusDoc);
        frame->setWindowIcon(frame->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        frame->OnCreate(area, view, doc, view);
        frame->show();
        view->OnInitialUpdate();
        return true;
    }
    case IDR_PRINTSTATUS:
    case IDR_LOG: {
        const bool log = doc.GetTemplateId() == IDR_LOG;
        CFrameLoc* frame = log ? static_cast<CFrameLoc*>(new CLogFrame) : new CPrintStatFrame;
        const std::string title = !doc.GetTitle().empty() ? doc.GetTitle()
                                  : log                   ? LoadString(198)
                                                          : "Print status";
        frame->setWindowIcon(frame->style()->standardIcon(log ? QStyle::SP_FileDialogContentsView
                                                              : QStyle::SP_DialogSaveButton));
        frame->OnCreate(area, MakeBlankView(title).release(), doc, nullptr);
        frame->show();
        return true;
    }
    default:
        return false;
    }
}

bool CloseDocumentWindow(int templateId) {
    if (CFrameLoc* frame = CFrameLoc::FindFrame(templateId)) {
        frame->close();
        return true;
    }
    CVolenDocTemplate* tmpl = GetServerApp().GetTemplate(templateId);
    if (!tmpl || !tmpl->GetDocument())
        return false;
    tmpl->CloseDocument();
    return true;
}
