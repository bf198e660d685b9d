// CBubble: the tool tip window shared by all tip toolbars.
//
// States: hidden with no timer; waiting (the show timer runs, the tip is hidden); shown
// (m_bShowing). Show first lets the pointer settle for kSettleMs; a tip then appears at
// once when one was shown since the last cancel, else after the show timer's kShowDelayMs.
// Hide stops both and puts the idle prompt back; Cancel also clears m_bShowing, so the next
// tip waits the full delay again. Prompts go to the owner frame as WM_SETMESSAGESTRING.
#pragma once

#include "platform/wintypes.h"

#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <string>

class CBubble : public QWidget {
    Q_OBJECT

public:
    static constexpr UINT kShowTimerId = 2010;
    static constexpr int kShowDelayMs = 1000;
    static constexpr int kSettleMs = 100;

    CBubble();
    ~CBubble() override;

    // Makes the tip window and, once for the program, the tip font; whether it exists.
    BOOL Create();
    void DestroyWindow();

    // A tip with text for command id at (x, y) on the screen; a negative x centres the
    // tip on |x|.
    void Show(QPoint pos, const std::string& text, UINT id);
    void Hide();
    void Cancel();

    // The frame that gets the prompts.
    void SetOwner(QWidget* owner) { m_owner = owner; }
    QWidget* GetOwner() const { return m_owner; }

    BOOL IsCreated() const { return m_bCreated; }
    BOOL IsShowing() const { return m_bShowing; }
    int GetTimerState() const { return m_nTimerState; }
    UINT GetCmdID() const { return m_nCmdID; }
    const std::string& GetText() const { return m_text; }
    const QTimer& GetShowTimer() const { return m_showTimer; }
    const QTimer& GetSettleTimer() const { return m_settleTimer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnSetText(const std::string& text);
    void OnSettled();
    void OnTimer();
    void ShowNow();
    void SendMessageString(UINT id);

    BOOL m_bCreated = FALSE;
    BOOL m_bShowing = FALSE;
    std::int16_t m_nTimerState = -1;
    UINT m_nCmdID = 0;
    std::string m_text;
    QPointer<QWidget> m_owner;
    QTimer m_showTimer;
    QTimer m_settleTimer;
    QPoint m_pendingPos;
    // The show timer ran out while the pointer was still settling.
    bool m_timerDue = false;
};
