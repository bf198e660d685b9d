// CFrameLoc and the window kinds' frames and views.
#include "ui/frameloc.h"

#include "common/stringtable.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "ui/cmdtarget.h"
#include "ui/document.h"
#include "ui/logdoc.h"
#include "ui/logview.h"
#include "ui/printstatdoc.h"
#include "ui/printstatview.h"
#include "ui/qstatusdoc.h"
#include "ui/qstatusview.h"
#include "ui/uitext.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QStyle>

#include <memory>

// Ties each MDI child window to its document, its view and a stored position. CreateDocumentWindow
// picks the frame and view by template id, OnCreate places them in the MDI area, and the view's
// initial update runs once the frame is shown. Moves and resizes keep m_normalRect current, so the
// destructor can still store a place when no close event came. An ordinary close goes through
// closeEvent, which stores the rectangle, lets go of the document and tells its template; m_stored
// then keeps the destructor from writing again.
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
    bool haveRect = !m_strPosKey.empty() && ReadChildRect(m_strPosKey.c_str(), rect);
    // A frame whose title bar lies outside the client area could never be moved back.
    const QSize client = area.viewport() ? area.viewport()->size() : area.size();
    // The test is skipped while the client area has no size, and the stored rectangle is then used
    // as it is. In an 800 by 600 area the top must lie in 0 to 583, the left below 768 and the
    // right beyond 32; a rectangle with left 780 is dropped and the area places the frame itself.
    if (haveRect && client.isValid() && !client.isEmpty()) {
        constexpr int kGrip = 32; // of the title bar left to take hold of
        const bool reachable = rect.top >= 0 && rect.top < client.height() - kGrip / 2 &&
                               rect.left < client.width() - kGrip && rect.right > kGrip;
        haveRect = reachable;
    }
    m_doc = &doc;
    m_viewTarget = viewTarget;
    setWidget(view);
    area.addSubWindow(this);
    if (haveRect)
        setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    return true;
}

void CFrameLoc::TrackNormalRect() {
    // A maximized or minimized size must not replace the restored one, and the geometry of a frame
    // not yet shown is no place worth keeping.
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
    // Restoring first makes geometry() below give the normal rectangle instead of the maximized or
    // minimized one.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))
        showNormal();
    WriteRect(geometry());
}

void CFrameLoc::closeEvent(QCloseEvent* event) {
    OnDestroy();
    // The view lets go of the document, which then closes with the window.
    if (auto* view = dynamic_cast<CQStatusView*>(widget()))
        view->DetachDocument();
    // The members are cleared before the template is told: a closed frame can stay in the MDI
    // area's list until its deferred deletion, and FindFrame passes over it only because m_doc is
    // null.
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

bool CreateDocumentWindow(CDocument& doc) {
    CMainFrame* mainFrame = GetMainFrame();
    if (!mainFrame || !mainFrame->GetMdiArea())
        return false;
    QMdiArea& area = *mainFrame->GetMdiArea();
    switch (doc.GetTemplateId()) {
    case IDR_QSTATUS: {
        auto* statusDoc = dynamic_cast<CQStatusDoc*>(&doc);
        // The cast is checked before the frame and view are allocated, so a mismatched document
        // leaves nothing to free.
        if (!statusDoc)
            return false;
        auto* frame = new CQStatFrame;
        auto* view = new CQStatusView(*statusDoc);
        frame->setWindowIcon(frame->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
        // The view is passed twice, as the widget the frame takes over and as the target for its
        // commands.
        frame->OnCreate(area, view, doc, view);
        frame->show();
        view->OnInitialUpdate();
        return true;
    }
    case IDR_PRINTSTATUS: {
        auto* printDoc = dynamic_cast<CPrintStatDoc*>(&doc);
        if (!printDoc)
            return false;
        auto* frame = new CPrintStatFrame;
        auto* view = new CPrintStatView(*printDoc);
        frame->setWindowIcon(frame->style()->standardIcon(QStyle::SP_DialogSaveButton));
        // Copy belongs to the document; the form handles no commands.
        frame->OnCreate(area, view, doc, nullptr);
        frame->show();
        view->OnInitialUpdate();
        return true;
    }
    case IDR_LOG: {
        auto* logDoc = dynamic_cast<CLogDoc*>(&doc);
        if (!logDoc)
            return false;
        auto* frame = new CLogFrame;
        auto* view = new CLogView(*logDoc);
        frame->setWindowIcon(frame->style()->standardIcon(QStyle::SP_FileDialogContentsView));
        frame->OnCreate(area, view, doc, view);
        frame->show();
        view->OnInitialUpdate();
        return true;
    }
    default:
        return false;
    }
}

bool CloseDocumentWindow(int templateId) {
    // Closing the frame runs closeEvent, which also tells the template that the document is
    // closed. A document without a frame is closed through its template below.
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
