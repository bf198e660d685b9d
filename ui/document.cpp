// Documents, views and document templates.
#include "ui/document.h"

#include "server/serverapp.h"

#include <algorithm>

// Ties documents to the application's registry and to the views that show them. A document
// registers under its template id when built and leaves the registry when destroyed. Its template
// owns the one open document and hands out plain pointers, which end with CloseDocument,
// DocumentClosed or a window that cannot be made.
CDocument::CDocument(int templateId) : m_templateId(templateId) {
    GetServerApp().RegisterDocument(templateId, this);
}

CDocument::~CDocument() {
    // Another document may have been registered under this id since; its entry must stay.
    if (GetServerApp().FindDocument(m_templateId) == this)
        GetServerApp().UnregisterDocument(m_templateId);
}

void CDocument::SetTitle(const std::string& title) {
    m_title = title;
}

void CDocument::AddView(CView* view) {
    m_views.push_back(view);
}

void CDocument::RemoveView(CView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void CDocument::UpdateAllViews(int hint, const void* object) {
    // A view may remove itself while it updates; walk a copy.
    const std::vector<CView*> views = m_views;
    for (CView* view : views)
        view->OnUpdate(hint, object);
}

CVolenDocTemplate::CVolenDocTemplate(int templateId, DocumentFactory makeDocument)
    : m_templateId(templateId), m_makeDocument(std::move(makeDocument)) {}

CDocument* CVolenDocTemplate::OpenDocumentFile() {
    if (m_document)
        return m_document.get();
    m_document = m_makeDocument();
    if (!m_document)
        return nullptr;
    // Runs before the window is built, so the window factory gets a document that is already set
    // up.
    m_document->OnNewDocument();
    if (m_makeWindow && !m_makeWindow(*m_document)) {
        m_document.reset();
        return nullptr;
    }
    return m_document.get();
}

void CVolenDocTemplate::CloseDocument() {
    m_document.reset();
}

void CVolenDocTemplate::DocumentClosed(CDocument* doc) {
    if (m_document.get() == doc)
        m_document.reset();
}
