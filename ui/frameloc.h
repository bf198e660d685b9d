// CFrameLoc: an MDI child frame that reopens where it was, and the three window kinds'
// frames.
//
// A frame with a position key reads its rectangle from [WindowPos] when it is created and
// writes its restored rectangle, relative to the MDI client area, when it goes.
#pragma once

#include "ui/windowpos.h"

#include <QMdiSubWindow>

#include <string>

class CCmdTarget;
class CDocument;
class QMdiArea;

class CFrameLoc : public QMdiSubWindow {
    Q_OBJECT

public:
    explicit CFrameLoc(std::string posKey = {});
    ~CFrameLoc() override;

    // Adds the frame with its view to the area, at the stored rectangle when there is one.
    bool OnCreate(QMdiArea& area, QWidget* view, CDocument& doc, CCmdTarget* viewTarget);
    // Stores the frame's restored rectangle under its key (once).
    void OnDestroy();

    const std::string& GetPosKey() const { return m_strPosKey; }
    CDocument* GetDocument() const { return m_doc; }
    // The view's command target, or null for a view that handles no commands.
    CCmdTarget* GetViewTarget() const { return m_viewTarget; }

    // The open frame of a window kind, or null.
    static CFrameLoc* FindFrame(int templateId);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void TrackNormalRect();
    void WriteRect(const QRect& rect);

    std::string m_strPosKey;
    CDocument* m_doc = nullptr;
    CCmdTarget* m_viewTarget = nullptr;
    QRect m_normalRect;
    bool m_stored = false;
};

class CQStatFrame : public CFrameLoc {
    Q_OBJECT
public:
    CQStatFrame() : CFrameLoc("QueueStatus") {}
};

class CPrintStatFrame : public CFrameLoc {
    Q_OBJECT
public:
    CPrintStatFrame() : CFrameLoc("PrintStatus") {}
};

class CLogFrame : public CFrameLoc {
    Q_OBJECT
public:
    CLogFrame() : CFrameLoc("Log") {}
};

// Makes the window of an open document: its kind's frame and view in the main frame's MDI
// area, then the view's initial update. FALSE when the window cannot be made.
bool CreateDocumentWindow(CDocument& doc);
// Closes the window of an open document kind (and with it the document). FALSE when none.
bool CloseDocumentWindow(int templateId);
