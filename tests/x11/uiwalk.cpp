// A walk over the server's menus on a real X display, loaded into the real volen program
// with LD_PRELOAD: it opens every dialog of the plan from the main window's menus, closes
// each with Cancel, Escape and OK, writes a screenshot of each and reports every step on
// the descriptor named by VOLEN_WALK_FD. It waits for windows, never for a fixed time.
#include "tests/x11/walkplan.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

using namespace walkplan;

// Menu and button texts carry a mnemonic mark and, after a tab, a shortcut, so "&Open\tCtrl+O"
// becomes "Open". Titles and names in the plan are compared with this bare form.
QString Plain(QString text) {
    text = text.section('\t', 0, 0);
    text.remove('&');
    return text;
}

// Qt calls a widget visible as soon as show() has run, before the X server has mapped its window.
// Exposure is the later state in which a screenshot or a click makes sense. For a child widget the
// exposure of its top-level window counts, and null gives false, so callers may pass a failed
// lookup straight in.
bool Shown(const QWidget* w) {
    if (!w || !w->isVisible())
        return false;
    const QWindow* window = w->window()->windowHandle();
    return window && window->isExposed();
}

// A value of an INI file of the configuration, as it is on disk now.
QString IniValue(const Choice& c) {
    const QSettings ini(QDir(qEnvironmentVariable("VOLEN_WINDIR")).filePath(c.file),
                        QSettings::IniFormat);
    // A missing key reads as an empty string, so the comparison in DialogPass treats "absent
    // before, absent after" as unchanged.
    return ini.value(QString(c.section) + "/" + c.key).toString();
}

QMainWindow* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The match is on the exact class name in the meta object, which needs no header of the
        // program. A derived class with its own meta object would not match.
        if (std::string(w->metaObject()->className()) == "CMainFrame")
            return qobject_cast<QMainWindow*>(w);
    }
    return nullptr;
}

// Either name may be null and is then left out of the test. With both given, a widget matching one
// of them is enough, and the first found wins.
QWidget* TopLevel(const char* className, const char* objectName = nullptr) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if ((className && std::string(w->metaObject()->className()) == className) ||
            (objectName && w->objectName() == objectName))
            return w;
    }
    return nullptr;
}

QWidget* HelpWindow() {
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() == "helpWindow")
            return w;
    }
    return nullptr;
}

// Runs f from the event loop, so that a modal loop it starts does not stop the walk.
void Later(std::function<void()> f) {
    // Tick must return before a dialog's exec() starts: Qt does not fire a timer again while its
    // own handler is still on the stack, so a click made directly from a step would leave the
    // nested loop without ticks. Callers hold widgets in a QPointer where the target may be gone
    // by the time f runs.
    QTimer::singleShot(0, qApp, std::move(f));
}

// A null point stands for "the centre", so a click at exactly (0, 0) cannot be asked for.
void Click(QWidget* w, QPoint at = {}) {
    if (at.isNull())
        at = w->rect().center();
    // The event goes to the widget itself and does not pass through its window, so modality is not
    // tested here. HelpOverDialog clicks on the QWindow where that matters.
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

// Drives the program as a queue of steps, each a condition to wait for and an action to take. The
// constructor queues the whole plan before the event loop runs, so a step may look up widgets only
// inside its closures. What one step finds for a later one travels in shared_ptr slots that the
// closures copy. Steps of one group belong together: when one fails, the rest of its group is
// dropped and the next group starts on a clean screen.
class Walk : public QObject {
public:
    Walk(int fd, QString shots) : m_fd(fd), m_shots(std::move(shots)) {
        QDir().mkpath(m_shots);
        Plan();
        // Polling every 10 ms also goes on inside the nested loops of modal dialogs, which is how
        // steps reach a dialog while its exec() is still running.
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start(10);
        // Tick compares this clock with the first step's timeout, so it has to run before the
        // first tick.
        m_since.start();
    }

private:
    struct Step {
        int group;
        std::string what; // what it waits for, for the report when it never comes
        // Called on every tick until it returns true, so it has to return quickly and cope with
        // widgets that do not exist yet.
        std::function<bool()> ready;
        std::function<void()> act;
        // Counted from the moment the previous step's action began, not from when this step was
        // queued.
        int timeoutMs = 20000;
    };

    void Report(const std::string& line) {
        const std::string text = line + "\n";
        // After one failed write the descriptor is given up and later reports are dropped, while
        // the walk itself goes on.
        if (m_fd >= 0 && ::write(m_fd, text.data(), text.size()) < 0)
            m_fd = -1;
    }

    void Shot(const QWidget* w, const QString& name) {
        const QRect r = w->frameGeometry();
        // Window 0 is the root window, so the picture holds what the screen shows in that
        // rectangle, frame included, and also whatever lies over the window.
        const QPixmap shot = w->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
        if (!shot.save(QDir(m_shots).filePath(name + ".png"), "PNG"))
            Report(std::string(kFail) + " screenshot " + name.toStdString());
    }

    void Add(std::string what, std::function<bool()> ready, std::function<void()> act,
             int timeoutMs = 20000) {
        // Takes the group number current while the plan is being built. Steps made during the run
        // must not come through here, as m_group then holds the last group's number and they would
        // land at the end of the queue.
        m_steps.push_back({m_group, std::move(what), std::move(ready), std::move(act), timeoutMs});
    }

    void Tick() {
        if (m_steps.empty())
            return;
        Step& step = m_steps.front();
        // Fail and CheckSplash read m_current, so it is set before either closure of the step can
        // run.
        m_current = step.group;
        if (step.ready()) {
            // The step is moved out and popped before it acts, because an action may itself change
            // the queue: Fail drops steps from the front and CheckSplash puts one there. Acting
            // through the reference would leave it dangling.
            Step run = std::move(step);
            m_steps.pop_front();
            m_since.restart();
            run.act();
            return;
        }
        // The message is a new string, so it outlives the step, which Fail is about to pop.
        if (m_since.elapsed() > step.timeoutMs)
            Fail("timed out waiting for " + step.what);
    }

    // Reports the failure and goes on with the next group once the screen is clear again.
    void Fail(const std::string& what) {
        // Fail only edits the queue and returns; an action that calls it must return at once, or
        // it would go on acting for a pass that has been dropped.
        const int group = m_current;
        std::string modal;
        // Names the window in the way, with the text if it is a message box, as in " (open: Title:
        // text)".
        if (QWidget* m = QApplication::activeModalWidget()) {
            modal = " (open: " + m->windowTitle().toStdString();
            if (auto* box = qobject_cast<QMessageBox*>(m))
                modal += ": " + box->text().toStdString();
            modal += ")";
        }
        Report(std::string(kFail) + " " + what + modal);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(
                QDir(m_shots).filePath(QString("failure-%1.png").arg(++m_failures)), "PNG");
        // If a step of group 7 fails, the remaining steps at the front marked 7 go and the first
        // one marked 8 is next. This relies on the steps of a group standing next to each other in
        // the queue.
        while (!m_steps.empty() && m_steps.front().group == group)
            m_steps.pop_front();
        // The clearing step takes the failed group's number. Should it time out, Fail removes it
        // and queues another, so the next group does not start while something is still open.
        m_steps.push_front({group, "the screen to clear", [] { return Unwind(); }, [] {}, 20000});
        m_since.restart();
    }

    // Closes what a failed step left open; TRUE when nothing is left.
    static bool Unwind() {
        // A popup lies above any dialog, so it goes first. Each call closes one layer at most and
        // returns false; a menu open over two nested dialogs therefore takes several ticks.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            return false;
        }
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            // Queued so that the nested loop of the dialog unwinds outside Tick. A dialog may be
            // deleted before the call comes, hence the QPointer.
            Later([d = QPointer<QDialog>(d)] {
                if (d)
                    d->reject();
            });
            return false;
        }
        return true;
    }

    bool MainReady() {
        QMainWindow* main = MainWindow();
        const bool clear =
            Shown(main) && !QApplication::activeModalWidget() && !QApplication::activePopupWidget();
        // Shown(main) is part of clear, so main is not null once isActiveWindow() is reached. The
        // clock is reset both when something is open and when all is well, so it measures one
        // unbroken stretch of "clear but inactive".
        if (!clear || main->isActiveWindow()) {
            m_inactiveSince.invalidate();
            return clear;
        }
        // Rarely, after a dialog closed, openbox draws the main window active but Qt never
        // hears of it; ask again rather than lose the rest of the walk, and say so.
        if (!m_inactiveSince.isValid()) {
            m_inactiveSince.start();
        } else if (m_inactiveSince.elapsed() > 3000) {
            Report(std::string(kNote) + " the main window was not active with nothing open; " +
                   "activated it again");
            main->activateWindow();
            // Restarting the clock spaces the requests: the window is asked again after each
            // further 3 seconds, until it becomes active or the waiting step times out.
            m_inactiveSince.start();
        }
        return false;
    }

    // The steps that open path's item from the main window's menu bar.
    void OpenFromMenus(const QString& path) {
        // "A|B|C" makes three steps after the split: open menu A from the menu bar, click B in it,
        // then click C in B's submenu.
        const QStringList parts = path.split('|');
        // The slot through which each step tells the next which menu to expect. The QPointer turns
        // null if that menu is deleted, and Shown then gives false.
        auto menu = std::make_shared<QPointer<QMenu>>();
        Add(
            "the main window to be active before " + path.toStdString(),
            [this] { return MainReady(); },
            [this, parts, menu] {
                QMainWindow* main = MainWindow();
                for (QAction* a : main->menuBar()->actions()) {
                    if (Plain(a->text()) == parts[0] && a->menu()) {
                        *menu = a->menu();
                        // "E&xit" has the mark at 1, so the key is the letter at 2, X. With no
                        // mark indexOf gives -1 and the first letter is taken. The upper case
                        // matters because Qt's key codes for letters are those of the capitals.
                        const int amp = a->text().indexOf('&');
                        const QChar key = a->text().at(amp + 1).toUpper();
                        QWindow* window = main->windowHandle();
                        // Alt and the menu's letter, as the keyboard sends them.
                        Later([window, key] {
                            QTest::keyClick(window, static_cast<Qt::Key>(key.unicode()),
                                            Qt::AltModifier);
                        });
                        return;
                    }
                }
                Fail("no menu " + parts[0].toStdString());
            });
        for (int i = 1; i < parts.size(); ++i) {
            const bool last = i + 1 == parts.size();
            const QString item = parts[i];
            Add(
                "the menu holding " + item.toStdString(), [menu] { return Shown(menu->data()); },
                [this, menu, item, last] {
                    QMenu* m = menu->data();
                    for (QAction* a : m->actions()) {
                        if (Plain(a->text()) != item)
                            continue;
                        // A click on a disabled item would do nothing, and the walk would wait out
                        // the next step's timeout without naming the cause.
                        if (!a->isEnabled()) {
                            Fail("menu item disabled: " + item.toStdString());
                            return;
                        }
                        // Taken while the menu is shown and laid out, in the menu's own
                        // coordinates, which is what Click expects.
                        const QPoint at = m->actionGeometry(a).center();
                        // The slot moves on to the submenu before the click that opens it, while m
                        // still holds the menu to be clicked. An item without a submenu leaves the
                        // slot null, and the next step times out.
                        if (!last)
                            *menu = a->menu();
                        Later([m = QPointer<QMenu>(m), at] {
                            if (m)
                                Click(m, at);
                        });
                        return;
                    }
                    Fail("no menu item " + item.toStdString());
                });
        }
    }

    void Startup() {
        // The splash greets the start: on the placed main window, and above it.
        Add(
            "the splash above the main window",
            [] {
                QWidget* splash = TopLevel("CSplashDlg");
                // CheckSplash uses both windows without a null test, which holds because it runs
                // in the same tick as this condition.
                return Shown(MainWindow()) && Shown(splash);
            },
            [this] { CheckSplash(); }, 4000);
        // The splash check is group 0. If it fails, Fail drops that group and the steps below, in
        // group 1, still run.
        ++m_group; // the rest runs whatever became of the splash
        // The splash covers the middle of the screen for its seconds: wait it out.
        Add(
            "the splash to close", [] { return !Shown(TopLevel("CSplashDlg")); }, [] {}, 15000);
        // The ready line goes out once the main window can take input; the wait for the job begins
        // after it and has a longer limit, since the job comes from outside this process.
        Add(
            "the main window", [this] { return MainReady(); }, [this] { Report(kReady); });
        // The test sends a job once we are ready; it stays, held, for the operator.
        Add(
            "the job the test sends", [] { return JobList() != nullptr; }, [] {}, 30000);
    }

    // The queue status window's list once it shows a job line, else nullptr.
    static QListWidget* JobList() {
        for (QWidget* w : QApplication::allWidgets()) {
            if (std::string(w->metaObject()->className()) != "CQStatusView")
                continue;
            // The queue's line, the line of the last command, the job's line.
            auto* list = w->findChild<QListWidget*>();
            // With no job the list has two lines, so a count of 3 is the first that proves a job
            // is there.
            if (list && Shown(list) && list->count() >= 3)
                return list;
        }
        return nullptr;
    }

    void CheckSplash() {
        QWidget* splash = TopLevel("CSplashDlg");
        QMainWindow* main = MainWindow();
        // The splash's centre has to lie inside the main window's frame; a splash that merely
        // overlaps an edge fails.
        if (!main->frameGeometry().contains(splash->geometry().center())) {
            Fail("the splash is not over the main window");
            return;
        }
        // On top when the screen shows what the splash draws: poll until it does.
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        // Put at the front so that it runs before the step that waits for the splash to close. It
        // carries m_current because m_group has long since counted on to the end of the plan.
        m_steps.push_front(
            {m_current, "the splash to be seen on top",
             [splash = QPointer<QWidget>(splash)] {
                 // The splash may go away by itself during the polling; the condition then stays
                 // false and the step runs into its 4 second limit.
                 if (!Shown(splash))
                     return false;
                 const QRect r = splash->geometry();
                 const QImage screen = splash->screen()
                                           ->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                                           .toImage()
                                           .convertToFormat(QImage::Format_RGB32);
                 // grab() paints the widget afresh even where another window covers it, which
                 // gives the picture to expect. Both images are brought to RGB32 so that pixels
                 // compare without regard to alpha.
                 const QImage own = splash->grab().toImage().convertToFormat(QImage::Format_RGB32);
                 // Pixels are read from both images at the same x and y, so the sizes must agree
                 // first.
                 if (screen.size() != own.size())
                     return false;
                 qint64 same = 0;
                 for (int y = 0; y < own.height(); ++y)
                     for (int x = 0; x < own.width(); ++x)
                         same += screen.pixel(x, y) == own.pixel(x, y);
                 // At least 98 of 100 pixels must match. For a splash of 400 by 300, 120000
                 // pixels, 117600 equal ones are enough. The 64-bit product keeps large windows
                 // from overflowing.
                 return same * 100 >= qint64(own.width()) * own.height() * 98;
             },
             [this, main] {
                 if (QScreen* screen = main->screen())
                     screen->grabWindow(0).save(QDir(m_shots).filePath("00-splash.png"), "PNG");
                 Report(std::string(kShown) + " splash");
             },
             4000});
    }

    // A menu command that opens no dialog.
    void RunCommand(const QString& path) {
        // The command is done when the menu has closed and the main window is active with nothing
        // over it, which the step added next waits for.
        OpenFromMenus(path);
        Add(
            "the main window after " + path.toStdString(), [this] { return MainReady(); }, [] {});
    }

    // Selects a line of the queue status window, as a click does: the queue's or the job's.
    void SelectLine(Line line) {
        // Worked out again at each use, since the number of lines can change: with three lines the
        // queue is row 0 and the job row 2, with four the job row is 3.
        auto row = [line](const QListWidget* list) {
            return line == Line::Queue ? 0 : list->count() - 1;
        };
        Add(
            "the line in the queue status window", [] { return JobList() != nullptr; },
            [row] {
                QListWidget* list = JobList();
                const QPoint at = list->visualItemRect(list->item(row(list))).center();
                // Item rectangles are in viewport coordinates, so the click goes to the viewport
                // and not to the list.
                Later([list = QPointer<QListWidget>(list), at] {
                    if (list)
                        Click(list->viewport(), at);
                });
            });
        Add(
            "the line to be selected",
            [row] { return JobList() && JobList()->currentRow() == row(JobList()); }, [] {});
    }

    // Waits for the dialog titled title and clicks its button text (after the entry of its
    // list that starts with pick, when there is one).
    void PressInDialog(const char* title, const char* text, const char* pick) {
        // title, text and pick are kept as plain pointers in the closures, so the strings must
        // live until the steps have run, as the plan's constants do.
        if (pick) {
            // Gives the row of the first entry with that beginning, or -1 when none matches or
            // there is no list yet, which keeps the step waiting.
            auto entry = [pick](QListWidget* list) {
                for (int i = 0; list && i < list->count(); ++i) {
                    if (list->item(i)->text().startsWith(pick))
                        return i;
                }
                return -1;
            };
            auto listOf = [] {
                auto* m = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                return m ? m->findChild<QListWidget*>() : nullptr;
            };
            Add(
                "the list of " + std::string(title),
                [title, entry, listOf] {
                    QWidget* m = QApplication::activeModalWidget();
                    return Shown(m) && m->isActiveWindow() && m->windowTitle() == title &&
                           entry(listOf()) >= 0;
                },
                [entry, listOf] {
                    QListWidget* list = listOf();
                    const QPoint at = list->visualItemRect(list->item(entry(list))).center();
                    Later([list = QPointer<QListWidget>(list), at] {
                        if (list)
                            Click(list->viewport(), at);
                    });
                });
            Add(
                "the entry to be picked",
                [entry, listOf] { return listOf() && listOf()->currentRow() == entry(listOf()); },
                [] {});
        }
        Add(
            "the dialog " + std::string(title),
            [title] {
                auto* m = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                // The title is part of the condition here, so another dialog on top makes this
                // step wait and finally time out; Fail then reports that dialog's title.
                return Shown(m) && m->isActiveWindow() && m->windowTitle() == title;
            },
            [this, text] {
                QWidget* m = QApplication::activeModalWidget();
                for (QPushButton* b : m->findChildren<QPushButton*>()) {
                    if (Plain(b->text()) == text && b->isVisible()) {
                        Later([b = QPointer<QPushButton>(b)] {
                            if (b)
                                Click(b);
                        });
                        return;
                    }
                }
                Fail("no button " + std::string(text));
            });
    }

    // One pass opens the dialog anew, on one page, and closes it in one way. Each pass is its own
    // group, so a failure costs this pass and not the dialog's others. The steps follow the order
    // of the calls below, and the optional ones are left out when the plan's field is null or
    // zero.
    void DialogPass(const Dialog& d, Close close, int page, bool shoot) {
        ++m_group;
        if (d.prelude)
            RunCommand(d.prelude);
        if (d.select != Line::None)
            SelectLine(d.select);
        auto kept = std::make_shared<QString>();
        // Read in a step because the plan is built before anything has run. It comes after the
        // prelude and before the dialog opens, so a later difference arose while the dialog was in
        // use.
        if (d.keeps.file)
            Add(
                "the key to keep", [] { return true; }, [kept, d] { *kept = IniValue(d.keeps); });
        OpenFromMenus(d.menu);
        if (d.parent)
            PressInDialog(d.parent, d.button, d.pick);
        auto dialog = std::make_shared<QPointer<QDialog>>();
        const std::string name = d.name;
        const std::string pass = std::string(CloseName(close)) +
                                 (d.pages ? " page" + std::to_string(page) : std::string());
        // Any active modal dialog ends the wait. A wrong one is then reported at once with both
        // titles instead of after 20 seconds.
        Add(
            "the dialog " + std::string(d.title),
            [] {
                auto* m = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                return Shown(m) && m->isActiveWindow();
            },
            [this, d, dialog, page, shoot] {
                auto* m = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (m->windowTitle() != d.title) {
                    Fail("expected " + std::string(d.title) + ", got " +
                         m->windowTitle().toStdString());
                    return;
                }
                *dialog = m;
                if (d.pages) {
                    auto* tabs = m->findChild<QTabWidget*>();
                    if (!tabs || page >= tabs->count()) {
                        Fail("no page " + std::to_string(page));
                        return;
                    }
                    QTabBar* bar = tabs->tabBar();
                    Click(bar, bar->tabRect(page).center());
                }
                // A sheet is photographed in the next step, once the clicked page is showing.
                // Numbers are padded to two digits, so the first shot is "01-" and the name, after
                // "00-splash".
                if (shoot && !d.pages)
                    Shot(m, QString("%1-%2").arg(m_shotNo++, 2, 10, QChar('0')).arg(d.name));
            });
        if (d.pages) {
            Add(
                "page " + std::to_string(page),
                [dialog, page] {
                    auto* tabs = *dialog ? (*dialog)->findChild<QTabWidget*>() : nullptr;
                    return tabs && tabs->currentIndex() == page && Shown(tabs->currentWidget());
                },
                [this, dialog, d, page, shoot] {
                    if (shoot)
                        Shot(*dialog, QString("%1-%2-page%3")
                                          .arg(m_shotNo++, 2, 10, QChar('0'))
                                          .arg(d.name)
                                          .arg(page));
                });
        }
        // On a sheet the choice is made from its first page; the other pages show it.
        if (d.choice.checkBox && page == 0) {
            auto box = std::make_shared<QPointer<QCheckBox>>();
            Add(
                "the dialog to settle", [] { return true; },
                [dialog, d, box] {
                    if (!*dialog)
                        return;
                    // Hidden boxes with the same text are passed over; if several visible ones
                    // match, the last is clicked.
                    for (QCheckBox* b : (*dialog)->findChildren<QCheckBox*>()) {
                        if (Plain(b->text()) == d.choice.checkBox && b->isVisible())
                            *box = b;
                    }
                    if (*box)
                        Later([b = *box] {
                            if (b)
                                Click(b);
                        });
                });
            // The click was queued, so the state is read one step later. The report gives the
            // state after the click, 1 for checked and 0 for not.
            Add(
                "the choice to land", [] { return true; },
                [this, box, name, close] {
                    if (*box)
                        Report(std::string(kChose) + " " + name + " " + CloseName(close) + " " +
                               ((*box)->isChecked() ? "1" : "0"));
                });
        }
        if (std::string(d.name) == "log-options" && close == Close::Cancel)
            HelpOverDialog(dialog);
        if (std::string(d.name) == "host-access" && page == 1 && close == Close::Cancel)
            TypeAddress(dialog);
        // Keys and clicks wait for the dialog to be active again, which after HelpOverDialog means
        // that the help window has handed the focus back.
        Add(
            "the dialog to be active for closing",
            [dialog] { return *dialog && (*dialog)->isActiveWindow(); },
            [this, dialog, close, d] {
                QDialog* m = *dialog;
                if (close == Close::Escape) {
                    QWindow* window = m->windowHandle();
                    Later([window] { QTest::keyClick(window, Qt::Key_Escape); });
                    return;
                }
                QAbstractButton* button = nullptr;
                if (auto* buttons = m->findChild<QDialogButtonBox*>()) {
                    button = buttons->button(close == Close::Ok ? QDialogButtonBox::Ok
                                                                : QDialogButtonBox::Cancel);
                }
                // Some dialogs have no standard button box or lack the standard button, so the
                // text decides. A dialog that offers just "Close" counts it as its OK.
                if (!button) {
                    const QStringList want =
                        close == Close::Ok ? QStringList{"OK", "Close"} : QStringList{"Cancel"};
                    for (QPushButton* b : m->findChildren<QPushButton*>()) {
                        if (want.contains(Plain(b->text())) && b->isVisible())
                            button = b;
                    }
                }
                if (!button) {
                    Fail(std::string("no ") + CloseName(close) + " button in " + d.title);
                    return;
                }
                // When OK asks a question, the box runs its loop inside this click, so the click's
                // handler may still be on the stack while the next steps run.
                Later([b = QPointer<QAbstractButton>(button)] {
                    if (b)
                        Click(b);
                });
            });
        if (close == Close::Ok && d.okQuestion) {
            const QString question = d.okQuestion;
            Add(
                "the question " + std::string(d.okQuestion),
                [] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    return Shown(box) && box->isActiveWindow();
                },
                [this, question, d] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (!box->text().contains(question)) {
                        Fail("unexpected question: " + box->text().toStdString());
                        return;
                    }
                    Shot(box,
                         QString("%1-%2-question").arg(m_shotNo++, 2, 10, QChar('0')).arg(d.name));
                    QAbstractButton* yes = box->button(QMessageBox::Yes);
                    // A box without a Yes button is answered by its default button.
                    Later([b = QPointer<QAbstractButton>(yes ? yes : box->defaultButton())] {
                        if (b)
                            Click(b);
                    });
                });
        }
        Add(
            "the dialog " + std::string(d.title) + " to close",
            [dialog] { return !*dialog || !(*dialog)->isVisible(); },
            [this, name, pass, d, kept] {
                QWidget* open = QApplication::activeModalWidget();
                // After the close, the one modal window allowed is the parent dialog the pass came
                // through. Anything else, such as an unexpected message, fails the pass.
                if (open && !(d.parent && open->windowTitle() == d.parent)) {
                    Fail("a window stayed open after " + name + " " + pass);
                    return;
                }
                if (d.keeps.file && IniValue(d.keeps) != *kept) {
                    Fail(name + " " + pass + " changed [" + d.keeps.section + "] " + d.keeps.key +
                         " of " + d.keeps.file + " from " + kept->toStdString() + " to " +
                         IniValue(d.keeps).toStdString());
                    return;
                }
                // Reached only if nothing stayed open and the kept key is unchanged, so this line
                // stands for the whole pass.
                Report(std::string(kClosed) + " " + name + " " + pass);
            });
        // Closing the child brings the parent back. It gets Escape once it is active, and
        // MainReady then confirms that the screen is clear for what follows.
        if (d.parent) {
            const QString parent = d.parent;
            Add(
                "the dialog " + std::string(d.parent) + " again",
                [parent] {
                    QWidget* m = QApplication::activeModalWidget();
                    return Shown(m) && m->isActiveWindow() && m->windowTitle() == parent;
                },
                [] {
                    QWindow* window = QApplication::activeModalWidget()->windowHandle();
                    Later([window] { QTest::keyClick(window, Qt::Key_Escape); });
                });
            Add(
                "the dialog " + std::string(d.parent) + " to close", [this] { return MainReady(); },
                [] {});
        }
        if (d.prelude)
            RunCommand(d.prelude);
    }

    // An address typed on the IP Rules page with the window system's keys lands part by
    // part, the focus moving on at each dot and after three digits.
    void TypeAddress(std::shared_ptr<QPointer<QDialog>> dialog) {
        auto parts = std::make_shared<QList<QLineEdit*>>();
        auto typed = std::make_shared<bool>(false);
        Add(
            "the first address part", [dialog] { return *dialog && (*dialog)->isActiveWindow(); },
            [dialog, parts] {
                auto* tabs = (*dialog)->findChild<QTabWidget*>();
                *parts = tabs->currentWidget()->findChildren<QLineEdit*>();
                // With another number of fields nothing is clicked, and the next step, which asks
                // for four, times out.
                if (parts->size() == 4)
                    Later([first = QPointer<QLineEdit>(parts->front())] {
                        if (first)
                            Click(first);
                    });
            });
        Add(
            "the focus in the first address part",
            [parts] { return parts->size() == 4 && parts->front()->hasFocus(); },
            [dialog, typed] {
                QWindow* window = (*dialog)->windowHandle();
                Later([window, typed] {
                    // The focus moves on by itself after "192", and the dot that follows must not
                    // move it a second time, or "168" would land in the third part. "1" has one
                    // digit and needs its dot to move on.
                    for (const char c : std::string("192.168.1.20"))
                        QTest::keyClick(window, c);
                    *typed = true;
                });
            });
        Add(
            "the address typed", [typed] { return *typed; },
            [this, parts] {
                QStringList shown;
                for (const QLineEdit* part : *parts)
                    shown << part->text();
                // A plain report, not Fail: the rest of the pass still empties the parts and
                // closes the dialog.
                if (shown.join('.') != "192.168.1.20")
                    Report(std::string(kFail) + " typed 192.168.1.20, the parts show " +
                           shown.join('.').toStdString());
                for (QLineEdit* part : *parts)
                    part->clear();
            },
            5000);
    }

    // The dialog's Help shows the manual above it, in a window the dialog does not block.
    void HelpOverDialog(std::shared_ptr<QPointer<QDialog>> dialog) {
        Add(
            "the Help button", [dialog] { return !dialog->isNull(); },
            [this, dialog] {
                QPushButton* help = nullptr;
                if (auto* buttons = (*dialog)->findChild<QDialogButtonBox*>())
                    help = buttons->button(QDialogButtonBox::Help);
                // Used when the button box has no Help button; the first button with that text is
                // taken.
                for (QPushButton* b : (*dialog)->findChildren<QPushButton*>()) {
                    if (!help && Plain(b->text()) == "Help")
                        help = b;
                }
                if (!help) {
                    Fail("no Help button");
                    return;
                }
                Later([b = QPointer<QPushButton>(help)] {
                    if (b)
                        Click(b);
                });
            });
        Add(
            "the help window over the dialog",
            [] {
                QWidget* help = HelpWindow();
                return Shown(help) && help->isActiveWindow();
            },
            [this, dialog] {
                QWidget* help = HelpWindow();
                // It opens over the dialog, not wherever the window manager puts new windows.
                if (*dialog && !help->frameGeometry().intersects((*dialog)->frameGeometry())) {
                    const QRect at = help->frameGeometry();
                    Report(std::string(kFail) +
                           " the help window opened away from the dialog, at " +
                           std::to_string(at.x()) + "," + std::to_string(at.y()));
                }
                Shot(help, "log-options-help");
                auto* close = help->findChild<QPushButton*>("helpClose");
                // Through the window system's path: a blocked window ignores the click.
                const QPoint at = close->mapTo(help, close->rect().center());
                QWindow* window = help->windowHandle();
                Later([window, at] { QTest::mouseClick(window, Qt::LeftButton, {}, at); });
            });
        // A window blocked by the dialog would ignore the click and stay, so this short limit is
        // what shows the blocking.
        Add(
            "the help window to close by its own button", [] { return !Shown(HelpWindow()); },
            [this] { Report(std::string(kShown) + " help-over-dialog"); }, 5000);
    }

    void HelpPass(const HelpPage& h) {
        ++m_group;
        OpenFromMenus(h.menu);
        const std::string name = h.name;
        const QString page = h.page;
        Add(
            "the help window with " + std::string(h.page),
            [page] {
                QWidget* help = HelpWindow();
                auto* browser = help ? help->findChild<QTextBrowser*>() : nullptr;
                // The file name is compared as well as the window, so a help window still showing
                // another page does not pass for this one. The directory of the manual does not
                // matter.
                return Shown(help) && help->isActiveWindow() && browser &&
                       QFileInfo(browser->source().toLocalFile()).fileName() == page;
            },
            [this, name] {
                QWidget* help = HelpWindow();
                Shot(help, QString("%1-%2").arg(m_shotNo++, 2, 10, QChar('0')).arg(name.c_str()));
                Report(std::string(kShown) + " " + name);
                QWindow* window = help->windowHandle();
                Later([window] { QTest::keyClick(window, Qt::Key_Escape); });
            });
        Add(
            "the help window to close", [] { return !Shown(HelpWindow()); },
            [this, name] { Report(std::string(kClosed) + " " + name + " escape"); });
    }

    void Plan() {
        Startup();
        for (const HelpPage& h : kHelpPages)
            HelpPass(h);
        for (const Dialog& d : kDialogs) {
            bool shoot = true;
            // A dialog without pages has 0 here and still gets one round, with page 0.
            for (int page = 0; page < std::max(d.pages, 1); ++page) {
                for (Close close : kAllCloses) {
                    if ((close == Close::Cancel && !d.cancel) || (close == Close::Ok && !d.ok))
                        continue;
                    DialogPass(d, close, page, shoot);
                    // Only the first pass made for a dialog or page takes the picture. A sheet
                    // with 2 pages and all three ways of closing gives 6 passes and 2 pictures.
                    shoot = false;
                }
                shoot = d.pages; // each page of a sheet once
            }
        }
        // A group of its own, so a failure in the last dialog does not take the final report with
        // it. That report says the walk came to its end; failures stand in their own earlier
        // lines.
        ++m_group;
        Add(
            "the main window at the end", [this] { return MainReady(); },
            [this] { Report(kWalked); });
    }

    int m_fd;
    QString m_shots;
    std::deque<Step> m_steps;
    QTimer m_timer;
    QElapsedTimer m_since;
    QElapsedTimer m_inactiveSince; // since when the main window is shown, clear and inactive
    // Counts while the plan is built and stays at its last value during the run; m_current is the
    // one to use from an action.
    int m_group = 0;
    int m_current = 0; // the group of the step that runs or waits
    // Counted as pictures are taken, so a failed pass shifts the numbers of those after it.
    int m_shotNo = 1;
    int m_failures = 0;
};

void StartWalk() {
    const char* fd = std::getenv("VOLEN_WALK_FD");
    const char* shots = std::getenv("VOLEN_WALK_SHOTS");
    // Without both variables nothing is created, and the program runs as if the library were not
    // there.
    if (!fd || !shots)
        return;
    ::unsetenv("LD_PRELOAD"); // not into the programs the server starts
    new Walk(std::atoi(fd), QString::fromLocal8Bit(shots)); // lives as long as the program
}

} // namespace

// Qt calls StartWalk while the application object is being constructed, so the program needs no
// call of its own. The windows do not exist yet, and the first tick waits for the event loop.
Q_COREAPP_STARTUP_FUNCTION(StartWalk)
