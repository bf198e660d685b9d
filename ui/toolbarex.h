// CToolBarEx: a toolbar that shows a tip under the pointer and the command's prompt.
//
// Design notes:
// - Windows gives the toolbar the mouse capture and a keyboard hook; here one application
//   event filter, installed while any tip toolbar lives, sees every mouse move, click and
//   key of the program. "Tracking" is what the capture was: it lasts while the pointer
//   stays on the toolbar it started on (TipButton, TipControl say where).
// - Resting on a button shows its tip after the bubble's delay; moving between buttons
//   keeps the tip showing; leaving the toolbar, a click, a key, the window losing
//   activation or the focus entering the toolbar cancel it, so the next tip waits again.
// - Qt's own tool tips and status tips of the toolbar's buttons are swallowed: the bubble
//   and the frame's prompt take their place.
// - A child control (a widget added with addWidget) is tipped by the id in its action's
//   data, centred under it.
#pragma once

#include "platform/wintypes.h"

#include <QToolBar>

#include <string>

class CBubble;
class QMouseEvent;

class CToolBarEx : public QToolBar {
    Q_OBJECT

public:
    explicit CToolBarEx(QWidget* parent = nullptr);
    ~CToolBarEx() override;

    // Joins the parent; the first toolbar also makes the shared tip window, owned by the
    // parent. FALSE when the tip window cannot be made.
    BOOL Create(QWidget* parent);

    // Tips for the toolbar's child controls; FALSE: the event goes on as usual.
    BOOL PreTranslateMessage(QWidget* target, QMouseEvent* event);
    // Tips for the buttons, at point in toolbar coordinates.
    void OnMouseMove(QPoint point);
    void OnLButtonDown();
    void OnCancelMode();

    // The shared tip state.
    static CBubble* GetTipWindow();
    static bool IsTracking();
    static int GetTipButton();
    static int GetTipControl();

    // Cancels the tips: hidden, and the next tip waits the full delay.
    static void CancelTips();
    // The index among actions() of the button at point; -1 for none or a separator.
    int ButtonAt(QPoint point) const;
    // A widget of a tip toolbar: a CToolBarEx, a child of bar, or inside a CToolBarEx.
    static bool IsToolBarWindow(const QWidget* widget, const CToolBarEx* bar = nullptr);

private:
    class TipFilter;

    void ShowTip(bool control, QPoint globalPos);
    static void StopTracking(bool hide);
    void StartTracking();
    bool IsInActiveWindow() const;
    bool HasFocusInside() const;
    // The child control that holds widget, or null.
    QWidget* ControlOf(QWidget* widget) const;
    static int ControlId(const QWidget* control);
};
