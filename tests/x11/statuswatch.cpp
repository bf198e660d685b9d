// Loaded into the real volen program with LD_PRELOAD: once the main window and its three
// status windows are up, tiles them side by side and reports on the descriptor named by
// VOLEN_WATCH_FD where each window's content lies on the screen, so that the test can grab
// those places from the X server while jobs pour in. It grabs nothing itself.
//   AREA <name> <x> <y> <width> <height>   name: qstatus, printstat, log
//   LINE <height>                          the height of a queue status line
//   READY                                  all areas told
//   FAIL <what>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

bool Shown(const QWidget* w) {
    if (!w || !w->isVisible())
        return false;
    const QWindow* window = w->window()->windowHandle();
    return window && window->isExposed();
}

QWidget* ViewOf(const char* className) {
    for (QWidget* w : QApplication::allWidgets()) {
        if (std::string(w->metaObject()->className()) == className)
            return w;
    }
    return nullptr;
}

class Watch : public QObject {
public:
    explicit Watch(int fd) : m_fd(fd) {
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start(50);
        m_since.start();
    }

private:
    void Report(const std::string& line) {
        const std::string text = line + "\n";
        if (m_fd >= 0 && ::write(m_fd, text.data(), text.size()) < 0)
            m_fd = -1;
    }

    static QMainWindow* MainWindow() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (std::string(w->metaObject()->className()) == "CMainFrame")
                return qobject_cast<QMainWindow*>(w);
        }
        return nullptr;
    }

    // The three windows are open, the splash has gone and nothing modal is up.
    static bool Settled() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (std::string(w->metaObject()->className()) == "CSplashDlg" && w->isVisible())
                return false;
        }
        return Shown(MainWindow()) && !QApplication::activeModalWidget() &&
               Shown(ViewOf("CQStatusView")) && Shown(ViewOf("CPrintStatView")) &&
               Shown(ViewOf("CLogView"));
    }

    // The part of w the screen shows, in screen coordinates.
    void Area(const char* name, const QWidget* w) {
        const QRect seen = w->visibleRegion().boundingRect();
        const QPoint at = w->mapToGlobal(seen.topLeft());
        Report(std::string("AREA ") + name + " " + std::to_string(at.x()) + " " +
               std::to_string(at.y()) + " " + std::to_string(seen.width()) + " " +
               std::to_string(seen.height()));
    }

    void Tick() {
        if (m_since.elapsed() > 60000) {
            Report("FAIL the status windows did not come up");
            m_timer.stop();
            return;
        }
        if (!Settled())
            return;
        QMainWindow* main = MainWindow();
        auto* area = main->findChild<QMdiArea*>();
        if (!m_tiled) {
            // Side by side, none over another; the queue status window widest.
            main->showMaximized();
            m_tiled = true;
            m_since.restart();
            return;
        }
        if (m_since.elapsed() < 1000 || !area)
            return;
        const QRect client = area->viewport()->rect();
        const int third = client.width() / 4;
        const char* order[] = {"CQStatusView", "CPrintStatView", "CLogView"};
        const QRect places[] = {QRect(0, 0, 2 * third, client.height() / 2),
                                QRect(2 * third, 0, 2 * third, client.height() / 2),
                                QRect(0, client.height() / 2, client.width(), client.height() / 2)};
        for (int i = 0; i < 3; ++i) {
            for (QMdiSubWindow* sub : area->subWindowList()) {
                if (sub->widget() &&
                    std::string(sub->widget()->metaObject()->className()) == order[i])
                    sub->setGeometry(places[i]);
            }
        }
        m_timer.stop();
        // Let the window manager and the server settle the new places before telling them.
        QTimer::singleShot(1000, this, [this] {
            auto* qstatus = ViewOf("CQStatusView")->findChild<QListWidget*>();
            auto* log = ViewOf("CLogView")->findChild<QListWidget*>();
            Area("qstatus", qstatus->viewport());
            Area("printstat", ViewOf("CPrintStatView"));
            Area("log", log->viewport());
            const int line = qstatus->count() > 0
                                 ? qstatus->visualItemRect(qstatus->item(0)).height()
                                 : qstatus->fontMetrics().height();
            Report("LINE " + std::to_string(line));
            Report("READY");
        });
    }

    int m_fd;
    QTimer m_timer;
    QElapsedTimer m_since;
    bool m_tiled = false;
};

void StartWatch() {
    const char* fd = std::getenv("VOLEN_WATCH_FD");
    if (!fd)
        return;
    ::unsetenv("LD_PRELOAD"); // not into the programs the server starts
    new Watch(std::atoi(fd)); // lives as long as the program
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartWatch)
