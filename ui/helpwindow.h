// CHelpWindow: the manual in a window of our own, so Help works without a desktop browser.
#pragma once

#include <QPointer>
#include <QWidget>

class QTextBrowser;
class QUrl;

class CHelpWindow : public QWidget {
    Q_OBJECT

public:
    CHelpWindow();

    // Shows the page (a full path of a manual file) on top of the window the user is in.
    void ShowPage(const QString& path);
    QTextBrowser* Browser() const { return m_browser; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A modal dialog blocks every window but its own: while one runs, the help window
    // belongs to it, and leaves it again as the dialog closes.
    void Follow(QWidget* owner);
    // The first time it shows: over the window the operator works in, whole on its screen.
    void PlaceOverActiveWindow();
    void OnSourceChanged(const QUrl& url);

    QTextBrowser* m_browser = nullptr;
    QString m_contents;    // the manual's contents page
    bool m_placed = false; // shown once: later it opens where the operator left it
};

// The help window of this program, made on first use.
CHelpWindow& GetHelpWindow();
// The help window when one was made, else nullptr.
CHelpWindow* FindHelpWindow();
// Closes and destroys the help window, when there is one.
void CloseHelpWindow();
