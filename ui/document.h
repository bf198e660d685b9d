// Documents, views and the document templates of the three window kinds.
//
// A document holds what a window shows and tells its views through UpdateAllViews(hint,
// object), as the views need it; a template makes its kind's document (and, once the
// operator windows exist, its frame and view) and knows the one that is open.
#pragma once

#include "server/statusrecord.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDocument;

class CView {
public:
    virtual ~CView() = default;
    // hint and object as the document passes them; hint 0 means "redraw everything".
    virtual void OnUpdate(int hint, const void* object) = 0;
};

class CDocument {
public:
    explicit CDocument(int templateId);
    virtual ~CDocument();
    CDocument(const CDocument&) = delete;
    CDocument& operator=(const CDocument&) = delete;

    int GetTemplateId() const { return m_templateId; }
    const std::string& GetTitle() const { return m_title; }
    virtual void SetTitle(const std::string& title);

    void AddView(CView* view);
    void RemoveView(CView* view);
    const std::vector<CView*>& GetViews() const { return m_views; }
    void UpdateAllViews(int hint, const void* object = nullptr);

    // Runs once the document is open; the default does nothing.
    virtual void OnNewDocument() {}

    // A status record from the queue manager; only the status documents act on it.
    virtual void ApplyStatus(const CStatusRecord&) {}

private:
    int m_templateId;
    std::string m_title;
    std::vector<CView*> m_views;
};

// Makes one kind of window: its document, and a frame with a view when one is wired in.
class CVolenDocTemplate {
public:
    using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
    // Builds the window (frame and view) of an open document; may be empty while a
    // kind has no window of its own. Returns false when the window cannot be made.
    using WindowFactory = std::function<bool(CDocument&)>;

    CVolenDocTemplate(int templateId, DocumentFactory makeDocument);

    int GetTemplateId() const { return m_templateId; }
    void SetWindowFactory(WindowFactory makeWindow) { m_makeWindow = std::move(makeWindow); }

    // The open document of this kind, made when there is none; null on failure.
    CDocument* OpenDocumentFile();
    // Closes the open document of this kind (its window goes with it).
    void CloseDocument();
    CDocument* GetDocument() const { return m_document.get(); }

    // Called by a window that closes on its own: the template lets the document go.
    void DocumentClosed(CDocument* doc);

private:
    int m_templateId;
    DocumentFactory m_makeDocument;
    WindowFactory m_makeWindow;
    std::unique_ptr<CDocument> m_document;
};
