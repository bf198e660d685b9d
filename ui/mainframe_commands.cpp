// CMainFrame's menus, accelerators and commands: routing, handlers and update rules.
//
// Design notes:
// - Every QAction carries its command id in data(); triggering one calls OnCommand(id).
//   The toolbar's and the Volen menu's actions are wired the same way.
// - A command goes to the active view, its document, this frame and the application; the
//   first that handles it ends the walk. UpdateMenus asks the same chain for every id, so
//   an entry is enabled exactly when something would handle it; a command nobody handles
//   (Ctrl+O, Ctrl+S, Ctrl+P of a view that prints nothing...) is disabled and does nothing.
// - UpdateMenus runs before a menu shows, when the active window changes, when the queue
//   status selection changes and shortly after status records, once for a burst of them.
// - A command whose dialog is not installed (ui/operatordialogs.h) stays disabled.
#include "server/mainframe.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "engine/translationtables.h"
#include "platform/msgbox.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/aboutdlg.h"
#include "ui/cmdtarget.h"
#include "ui/createqueuedlg.h"
#include "ui/frameloc.h"
#include "ui/helpdocs.h"
#include "ui/helpkey.h"
#include "ui/operatordialogs.h"
#include "ui/qstatusdoc.h"
#include "ui/selectqueuedlg.h"
#include "ui/uitext.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QWhatsThis>

#include <set>
#include <sys/stat.h>

namespace {

// Name of the dynamic property that CreateActions sets on an action once its triggered signal is
// connected. An action that already has it is skipped, so one click cannot run its command twice.
constexpr char kConnected[] = "volenCommandConnected";

// The open queue status document, or null.
CQStatusDoc* QueueStatusDoc() {
    // FindDocument may give null, and dynamic_cast passes null on, so callers have one null check
    // to make.
    return dynamic_cast<CQStatusDoc*>(GetServerApp().FindDocument(IDR_QSTATUS));
}

// An empty result means either that the queue status window is closed or that no queue is selected
// in it; callers treat both alike.
std::string SelectedQueue() {
    const CQStatusDoc* doc = QueueStatusDoc();
    return doc ? doc->GetSelectedQueueName() : std::string();
}

bool QueueExists() {
    // Queue numbers start at 1 here, so an empty name for number 1 means there are no queues at
    // all.
    return !GetServerApp().GetQueueName(1).empty();
}

// True only for a regular file: an empty path, a failed stat or a directory all give false. stat
// follows symbolic links, so a link to a regular file counts.
bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The window kinds the View menu toggles: command, template, failure text and its level.
struct WindowKind {
    UINT command;
    int templateId;
    UINT failure;
    int level;
};
// Read by OnUpdateFrameCommand for the tick and by OnViewWindow for the toggle. A new row also
// needs its command id among the cases of OnUpdateFrameCommand and OnFrameCommand, or the loops
// over this table are never reached for it.
constexpr WindowKind kWindowKinds[] = {
    {ID_VIEW_QUEUESTATUS, IDR_QSTATUS, IDS_CANT_CREATE_QSTATUS_WINDOW, LOG_ERROR},
    {ID_VIEW_PRINTSTATUS, IDR_PRINTSTATUS, IDS_CANT_CREATE_PRINTSTATUS_WINDOW, LOG_ERROR},
    {ID_VIEW_LOG, IDR_LOG, IDS_CANT_CREATE_LOG_WINDOW, LOG_WARNING}};

// The dialog a plain dialog command opens, or null for other ids.
const std::function<void()>* PlainDialog(UINT id) {
    // The result has two levels: a null pointer says the id is no plain dialog command, while a
    // pointer to an empty function says it is one whose dialog is not installed. Callers have to
    // test both before calling it.
    const OperatorDialogs& d = GetOperatorDialogs();
    switch (id) {
    case ID_MANAGE_STYLES:
        return &d.manageStyles;
    case ID_USE_STYLES:
        return &d.useStyles;
    case ID_OPTIONS_SETTINGS:
        return &d.settings;
    case ID_OPTIONS_LOG:
        return &d.logOptions;
    case ID_OPTIONS_HOSTACCESS:
        return &d.hostAccess;
    case ID_TRANSLATION_TABLES:
        return &d.translationTables;
    case ID_TRANSLATION_CONTENTS:
        return &d.translationContents;
    case ID_OPTIONS_LPDSECURITY:
        return &d.lpdSecurity;
    case ID_OPTIONS_PROTOCOLS:
        return &d.protocols;
    default:
        return nullptr;
    }
}

// The menu text of a string with its first letter made upper case.
std::string Capitalised(std::string text) {
    // Only the ASCII letters a to z change: "enabled" becomes "Enabled", while text that starts
    // with a capital, a digit or a byte of a multi-byte letter stays as it is.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

// The manual page of the active window's kind.
const char* PageOfWindow(const QMdiSubWindow* sub) {
    // A null sub, a window that is no CFrameLoc and a frame without a document all end as template
    // 0, which falls to the main window's page.
    const auto* frame = dynamic_cast<const CFrameLoc*>(sub);
    const CDocument* doc = frame ? frame->GetDocument() : nullptr;
    switch (doc ? doc->GetTemplateId() : 0) {
    case IDR_QSTATUS:
        return kHelpQueueStatus;
    case IDR_PRINTSTATUS:
        return kHelpPrintStatus;
    case IDR_LOG:
        return kHelpLog;
    default:
        return kHelpMainWindow;
    }
}

} // namespace

// ---- Menus and accelerators ----

QAction* CMainFrame::AddCommand(QMenu* menu, const char* label, UINT id,
                                const QList<QKeySequence>& keys) {
    // The command's string: the status prompt, then after "\n" the tool tip.
    const std::string text = LoadString(id);
    auto* action = new QAction(ToQt(label), this);
    action->setData(id);
    action->setShortcuts(keys);
    // Without a "\n" find returns npos and substr keeps the whole string. With "Copies
    // lines\nCopy" the status tip is "Copies lines".
    action->setStatusTip(ToQt(text.substr(0, text.find('\n'))));
    // A shortcut works only once its action has been added to some widget, so an action without a
    // menu is added to the frame itself.
    if (menu)
        menu->addAction(action);
    else
        addAction(action); // an accelerator without a menu entry
    return action;
}

// Builds the menus and the accelerators, then connects in one pass every action that carries a
// command id. That pass must come after the last AddCommand, since an action made later would show
// but do nothing when triggered.
void CMainFrame::CreateActions() {
    QMenuBar* bar = menuBar();
    auto addMenu = [&](const char* title) {
        QMenu* menu = bar->addMenu(title);
        // The states are worked out again just before a menu opens. The submenus connect the same
        // signal themselves, because they are not made through addMenu.
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateMenus);
        return menu;
    };

    QMenu* file = addMenu("&File");
    AddCommand(file, "&New queue", ID_NEW_QUEUE);
    AddCommand(file, "P&rint Jobs", ID_PRINT_JOBS);
    file->addSeparator();
    AddCommand(file, "E&xit", ID_APP_EXIT);

    QMenu* edit = addMenu("&Edit");
    AddCommand(edit, "&Copy\tCtrl+C", ID_EDIT_COPY,
               {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    AddCommand(edit, "&Delete...", ID_EDIT_DELETE,
               {QKeySequence(Qt::Key_Delete), QKeySequence(Qt::SHIFT | Qt::Key_Delete),
                QKeySequence(Qt::CTRL | Qt::Key_X)});

    QMenu* queues = addMenu("&Queues");
    // The File menu has the same command without a key. Giving Ctrl+N to both actions would make
    // the shortcut ambiguous, and Qt then triggers neither; the two Delete entries follow the same
    // rule.
    AddCommand(queues, "&New queue...\tCtrl+N", ID_NEW_QUEUE, {QKeySequence(Qt::CTRL | Qt::Key_N)});
    AddCommand(queues, "&Edit queues", ID_EDIT_QUEUES);
    queues->addSeparator();
    QMenu* styles = queues->addMenu("&Styles");
    connect(styles, &QMenu::aboutToShow, this, &CMainFrame::UpdateMenus);
    AddCommand(styles, "&Manage Styles...", ID_MANAGE_STYLES);
    AddCommand(styles, "&Use Styles...", ID_USE_STYLES);
    queues->addSeparator();
    AddCommand(queues, "&Operator...", ID_QUEUE_OPERATOR);
    AddCommand(queues, "&Delete...", ID_EDIT_DELETE);
    AddCommand(queues, "&Rename...", ID_QUEUE_RENAME);
    queues->addSeparator();
    AddCommand(queues, "E&nabled", ID_QUEUE_ENABLED);
    AddCommand(queues, "&Processing", ID_QUEUE_PROCESSING);
    AddCommand(queues, "&Holding", ID_QUEUE_HOLDING);

    QMenu* options = addMenu("&Options");
    AddCommand(options, "&Settings...", ID_OPTIONS_SETTINGS);
    AddCommand(options, "&Log...", ID_OPTIONS_LOG);
    AddCommand(options, "&Host Access...", ID_OPTIONS_HOSTACCESS);
    QMenu* translations = options->addMenu("&Translations");
    connect(translations, &QMenu::aboutToShow, this, &CMainFrame::UpdateMenus);
    AddCommand(translations, "&Tables...", ID_TRANSLATION_TABLES);
    AddCommand(translations, "&Contents...", ID_TRANSLATION_CONTENTS);
    AddCommand(options, "LP&D Security...", ID_OPTIONS_LPDSECURITY);
    AddCommand(options, "&Protocols...", ID_OPTIONS_PROTOCOLS);

    QMenu* view = addMenu("&View");
    AddCommand(view, "&Toolbar", ID_VIEW_TOOLBAR);
    AddCommand(view, "&Status Bar", ID_VIEW_STATUS_BAR);
    view->addSeparator();
    AddCommand(view, "&Queue status", ID_VIEW_QUEUESTATUS);
    AddCommand(view, "&Print status", ID_VIEW_PRINTSTATUS);
    AddCommand(view, "&Log", ID_VIEW_LOG);

    QMenu* window = addMenu("&Window");
    AddCommand(window, "&Cascade", ID_WINDOW_CASCADE);
    AddCommand(window, "&Tile", ID_WINDOW_TILE_HORZ);
    AddCommand(window, "&Arrange Icons", ID_WINDOW_ARRANGE);

    QMenu* help = addMenu("&Help");
    AddCommand(help, "&Index", ID_HELP_INDEX);
    AddCommand(help, "&Using Help", ID_HELP_USING);
    help->addSeparator();
    AddCommand(help, "&About Volen...", ID_APP_ABOUT);

    // Accelerators without a menu entry.
    AddCommand(nullptr, "Print", ID_FILE_PRINT, {QKeySequence(Qt::CTRL | Qt::Key_P)});
    AddCommand(nullptr, "Open", ID_FILE_OPEN, {QKeySequence(Qt::CTRL | Qt::Key_O)});
    AddCommand(nullptr, "Save", ID_FILE_SAVE, {QKeySequence(Qt::CTRL | Qt::Key_S)});
    AddCommand(nullptr, "Paste", ID_EDIT_PASTE,
               {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    AddCommand(nullptr, "Undo", ID_EDIT_UNDO,
               {QKeySequence(Qt::ALT | Qt::Key_Backspace), QKeySequence(Qt::CTRL | Qt::Key_Z)});
    AddCommand(nullptr, "Help", ID_HELP, {QKeySequence(Qt::Key_F1)});
    // The shortcut serves this window; in a dialog F1 is the dialog's Help button.
    InstallHelpKey();
    AddCommand(nullptr, "Context help", ID_CONTEXT_HELP, {QKeySequence(Qt::SHIFT | Qt::Key_F1)});
    AddCommand(nullptr, "Next pane", ID_NEXT_PANE, {QKeySequence(Qt::Key_F6)});
    AddCommand(nullptr, "Previous pane", ID_PREV_PANE, {QKeySequence(Qt::SHIFT | Qt::Key_F6)});

    // Every action with a command id, the toolbar's and the Volen menu's too, runs OnCommand.
    for (QAction* action : findChildren<QAction*>()) {
        // Separators and submenu titles are QActions too, but they carry no data and are passed
        // over here.
        if (!action->data().isValid() || action->property(kConnected).toBool())
            continue;
        action->setProperty(kConnected, true);
        if (action->whatsThis().isEmpty())
            action->setWhatsThis(action->statusTip()); // what Shift+F1 and a click explain
        const UINT id = action->data().toUInt();
        // The id is captured by value, so changing an action's data later does not change the
        // command it runs.
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, &CMainFrame::UpdateMenus);
    // Gives the new actions their first states, before any menu has been opened; the accelerators
    // need this too.
    UpdateMenus();
}

// Returns a list because one id can belong to several actions, such as the Delete entries of the
// Edit and Queues menus.
std::vector<QAction*> CMainFrame::FindActions(UINT id) const {
    std::vector<QAction*> found;
    for (QAction* action : findChildren<QAction*>()) {
        if (action->data().isValid() && action->data().toUInt() == id)
            found.push_back(action);
    }
    return found;
}

// ---- Routing ----

CCmdTarget* CMainFrame::ActiveViewTarget() const {
    // currentSubWindow still names the subwindow when the main window is not the active one, for
    // example while a dialog has the focus, where activeSubWindow would give null.
    const auto* frame =
        m_mdiArea ? dynamic_cast<const CFrameLoc*>(m_mdiArea->currentSubWindow()) : nullptr;
    return frame ? frame->GetViewTarget() : nullptr;
}

CCmdTarget* CMainFrame::ActiveDocumentTarget() const {
    const auto* frame =
        m_mdiArea ? dynamic_cast<const CFrameLoc*>(m_mdiArea->currentSubWindow()) : nullptr;
    // This casts across from the document to its command interface, and gives null for a document
    // that takes no commands.
    return frame ? dynamic_cast<CCmdTarget*>(frame->GetDocument()) : nullptr;
}

// Asks the view, then the document, then the frame. The return value says that someone knows the
// command, not that it is available: a target may claim it and still disable it, which also stops
// the walk. OnCommand therefore checks both the result and ui.enabled.
bool CMainFrame::UpdateCommand(CCmdUI& ui) {
    for (CCmdTarget* target : {ActiveViewTarget(), ActiveDocumentTarget()}) {
        if (target && target->OnUpdateCommand(ui))
            return true;
    }
    if (OnUpdateFrameCommand(ui))
        return true;
    ui.Enable(false);
    return false;
}

// Gathers the actions by id first, so each command is asked about once and its menu entries and
// toolbar button get the same answer.
void CMainFrame::UpdateMenus() {
    std::map<UINT, std::vector<QAction*>> byId;
    for (QAction* action : findChildren<QAction*>()) {
        if (action->data().isValid())
            byId[action->data().toUInt()].push_back(action);
    }
    for (const auto& [id, actions] : byId) {
        CCmdUI ui;
        ui.id = id;
        UpdateCommand(ui);
        for (QAction* action : actions) {
            action->setEnabled(ui.enabled);
            // ui.checked has three states: on, off and not set. Not set takes the check mark off
            // altogether, so an entry such as Enabled is a plain one while no queue is selected.
            if (ui.checked) {
                // The action has to be checkable before a tick can show on it, and the other
                // branch clears the tick before it takes checkability away.
                action->setCheckable(true);
                action->setChecked(*ui.checked);
            } else if (action->isCheckable()) {
                action->setChecked(false);
                action->setCheckable(false);
            }
            // The text is replaced only when a rule supplied one; otherwise the action keeps the
            // text it has.
            if (ui.text)
                action->setText(ToQt(*ui.text));
        }
    }
}

void CMainFrame::OnCommand(UINT id) {
    // As an accelerator does: a command that is disabled now does nothing.
    CCmdUI ui;
    ui.id = id;
    // The states in the menus may be out of date, so the rule is asked again at the moment of the
    // command. The handlers further down rely on this check and repeat only part of it.
    if (!UpdateCommand(ui) || !ui.enabled)
        return;
    bool handled = false;
    for (CCmdTarget* target : {ActiveViewTarget(), ActiveDocumentTarget()}) {
        // Once a target reports the command handled, the ones after it are not called, so the
        // order matches UpdateCommand.
        if (!handled && target)
            handled = target->OnCommand(id);
    }
    if (!handled)
        OnFrameCommand(id);
    // The command may have changed what the rules look at. Qt also flips the tick of a checkable
    // action by itself on a click, and this sets it back to the real state, for instance after a
    // cancelled dialog.
    UpdateMenus();
}

// ---- The frame's and the application's update rules ----

bool CMainFrame::OnUpdateFrameCommand(CCmdUI& ui) {
    const OperatorDialogs& dialogs = GetOperatorDialogs();
    const CQStatusDoc* statusDoc = QueueStatusDoc();
    switch (ui.id) {
    case ID_NEW_QUEUE:
    case ID_PRINT_JOBS:
    case ID_APP_EXIT:
    case ID_APP_ABOUT:
    case ID_HELP_INDEX:
    case ID_HELP_USING:
    case ID_HELP:
    case ID_CONTEXT_HELP:
    case ID_QUEUE_HOLDING:
        if (ui.id == ID_QUEUE_HOLDING)
            UpdateHolding(ui);
        return true;
    case ID_EDIT_DELETE:
        ui.Enable(QueueExists() && dialogs.deleteQueue != nullptr);
        return true;
    case ID_EDIT_QUEUES:
        ui.Enable(QueueExists() && dialogs.editQueues != nullptr);
        return true;
    case ID_QUEUE_RENAME:
        ui.Enable(QueueExists() && dialogs.renameQueue != nullptr);
        return true;
    case ID_QUEUE_OPERATOR:
        // A job is selected only when its number is above 0; with just a queue selected the
        // command stays disabled.
        ui.Enable(statusDoc && statusDoc->GetSelectedSeqno() > 0 && dialogs.jobOperator != nullptr);
        return true;
    case ID_QUEUE_ENABLED:
    case ID_QUEUE_PROCESSING:
        UpdateQueueFlag(ui);
        return true;
    case ID_VIEW_TOOLBAR:
        if (const auto* toolbar = findChild<QToolBar*>("toolbar"))
            ui.SetCheck(toolbar->isVisibleTo(this));
        return true;
    case ID_VIEW_STATUS_BAR:
        ui.SetCheck(statusBar()->isVisibleTo(this));
        return true;
    case ID_VIEW_QUEUESTATUS:
    case ID_VIEW_PRINTSTATUS:
    case ID_VIEW_LOG:
        for (const WindowKind& kind : kWindowKinds) {
            if (kind.command == ui.id)
                ui.SetCheck(GetServerApp().FindDocument(kind.templateId) != nullptr);
        }
        return true;
    case ID_WINDOW_CASCADE:
    case ID_WINDOW_TILE_HORZ:
    case ID_WINDOW_ARRANGE:
        ui.Enable(!m_mdiArea->subWindowList().isEmpty());
        return true;
    case ID_TRANSLATION_CONTENTS:
        // With no tables there are no contents to open, so an installed dialog alone is not
        // enough.
        ui.Enable(dialogs.translationContents != nullptr &&
                  m_translationTables->GetTableCount() > 0);
        return true;
    case ID_USE_STYLES: {
        std::vector<std::string> styles;
        // The styles file is read only when the dialog is installed, and then on each refresh, so
        // a style added on disk enables the entry at the next one.
        ui.Enable(dialogs.useStyles != nullptr &&
                  CIniFile(GetServerApp().GetStylesIniPath()).GetKeys("Styles", styles) > 0);
        return true;
    }
    default:
        break;
    }
    // Commands with a rule of their own, such as Use Styles, have returned above. The other plain
    // dialogs need only to be installed.
    if (const std::function<void()>* dialog = PlainDialog(ui.id)) {
        ui.Enable(*dialog != nullptr);
        return true;
    }
    return false;
}

// Serves both the Enabled and the Processing entry; the command id picks the text and the flag.
void CMainFrame::UpdateQueueFlag(CCmdUI& ui) {
    const bool enabled = ui.id == ID_QUEUE_ENABLED;
    const std::string queue = SelectedQueue();
    // With no queue selected the entry takes a neutral text and no tick. It is not disabled,
    // because ToggleQueueFlag then asks for the queue.
    if (queue.empty()) {
        ui.SetText(LoadString(enabled ? IDS_ENABLE_DISABLE_MENU : IDS_RESUME_SUSPEND_MENU));
        return;
    }
    ui.SetText(Capitalised(LoadString(enabled ? IDS_ENABLED : IDS_PROCESSING)));
    ui.SetCheck(enabled ? m_queueMgr->IsQueueEnabled(queue) : m_queueMgr->IsQueueRunning(queue));
}

void CMainFrame::UpdateHolding(CCmdUI& ui) {
    const CQStatusDoc* doc = QueueStatusDoc();
    const std::string queue = SelectedQueue();
    if (!doc || queue.empty())
        return;
    const int seqno = doc->GetSelectedSeqno();
    // No job number means the selection is the queue's own line, so the entry speaks of the queue;
    // otherwise it speaks of the job.
    if (seqno <= 0) {
        ui.SetText(LoadString(IDS_HOLD_QUEUE_MENU));
        ui.SetCheck(m_queueMgr->IsQueueHeld(queue));
        return;
    }
    ui.SetText(LoadString(IDS_HOLD_JOB_MENU));
    const std::string path = m_queueMgr->GetJobIniPath(queue, seqno);
    // A job whose control file is gone shows as not held; the file test comes first, so no missing
    // file is opened.
    ui.SetCheck(FileExists(path) && CQueueMgr::IsHeld(CIniFile(path)));
}

// ---- The frame's and the application's commands ----

void CMainFrame::OnFrameCommand(UINT id) {
    // Reached only when neither the view nor the document handled the command, and after OnCommand
    // has found it enabled. An id without a case falls through to the plain dialogs.
    switch (id) {
    case ID_NEW_QUEUE:
        return OnNewQueue();
    case ID_PRINT_JOBS:
        return OnPrintJobs();
    case ID_APP_EXIT:
        // Goes through the window's close event like the title bar button, so whatever that event
        // does or refuses applies here too.
        close();
        return;
    case ID_EDIT_DELETE:
        return OnEditDelete();
    case ID_EDIT_QUEUES:
        return OnEditQueues();
    case ID_QUEUE_RENAME:
        return OnQueueRename();
    case ID_QUEUE_OPERATOR:
        return OnQueueOperator();
    case ID_QUEUE_ENABLED:
        return OnQueueEnabled();
    case ID_QUEUE_PROCESSING:
        return OnQueueProcessing();
    case ID_QUEUE_HOLDING:
        return OnQueueHolding();
    case ID_VIEW_TOOLBAR:
        if (auto* toolbar = findChild<QToolBar*>("toolbar"))
            toolbar->setVisible(!toolbar->isVisibleTo(this));
        return;
    case ID_VIEW_STATUS_BAR:
        statusBar()->setVisible(!statusBar()->isVisibleTo(this));
        return;
    case ID_VIEW_QUEUESTATUS:
    case ID_VIEW_PRINTSTATUS:
    case ID_VIEW_LOG:
        return OnViewWindow(id);
    case ID_WINDOW_CASCADE:
        m_mdiArea->cascadeSubWindows();
        return;
    case ID_WINDOW_TILE_HORZ:
        m_mdiArea->tileSubWindows();
        return;
    case ID_WINDOW_ARRANGE:
        return ArrangeIcons();
    case ID_APP_ABOUT:
        OnAppAbout(this);
        return;
    case ID_HELP_INDEX:
        OpenHelpPage(kHelpIndex);
        return;
    case ID_HELP_USING:
        OpenHelpPage(kHelpUsing);
        return;
    case ID_HELP:
        OpenHelpPage(PageOfWindow(m_mdiArea->currentSubWindow()));
        return;
    case ID_CONTEXT_HELP:
        QWhatsThis::enterWhatsThisMode();
        return;
    default:
        break;
    }
    if (const std::function<void()>* dialog = PlainDialog(id); dialog && *dialog)
        (*dialog)();
}

void CMainFrame::OnNewQueue() {
    CCreateQueueDlg dlg(this);
    // Cancelling and leaving the name empty both end here, before a queue is created.
    if (platform::ExecDialog(dlg) != platform::IDOK || dlg.GetQueueName().empty())
        return;
    if (!m_queueMgr->CreateQueue(dlg.GetQueueName(), dlg.GetQueueDir()))
        return;
    // A new queue goes straight to the queue editor when one is installed; without it the queue is
    // still created.
    if (const auto& editQueues = GetOperatorDialogs().editQueues)
        editQueues(dlg.GetQueueName());
}

void CMainFrame::OnPrintJobs() {
    // The check is posted, not called, so this returns before it runs. Enabling a queue and
    // releasing a job post the same message.
    platform::PostMessage(GetSafeHwnd(), WM_CHECK_PRINT_JOBS, 0, 0);
}

void CMainFrame::OnEditDelete() {
    // The menu rule asks only that some queue exists, not that one is selected, so the name passed
    // on may be empty. The edit and rename handlers pass it in the same way.
    if (const auto& deleteQueue = GetOperatorDialogs().deleteQueue)
        deleteQueue(SelectedQueue());
}

void CMainFrame::OnEditQueues() {
    if (const auto& editQueues = GetOperatorDialogs().editQueues)
        editQueues(SelectedQueue());
}

void CMainFrame::OnQueueRename() {
    if (const auto& renameQueue = GetOperatorDialogs().renameQueue)
        renameQueue(SelectedQueue());
}

void CMainFrame::OnQueueOperator() {
    const CQStatusDoc* doc = QueueStatusDoc();
    const auto& jobOperator = GetOperatorDialogs().jobOperator;
    if (doc && jobOperator && doc->GetSelectedSeqno() > 0)
        jobOperator(doc->GetSelectedQueueName(), doc->GetSelectedSeqno());
}

void CMainFrame::OnQueueEnabled() {
    ToggleQueueFlag(true);
}

void CMainFrame::OnQueueProcessing() {
    ToggleQueueFlag(false);
}

// Flips the enabled flag when enabledFlag is true and the running flag when it is false, for the
// selected queue or, with none selected, for one picked in a dialog.
void CMainFrame::ToggleQueueFlag(bool enabledFlag) {
    std::string queue = SelectedQueue();
    if (queue.empty()) {
        CSelectQueueDlg dlg(this);
        dlg.OnInitDialog();
        if (platform::ExecDialog(dlg) == platform::IDOK)
            queue = dlg.GetQueueName();
    }
    // Still empty when the dialog was cancelled, so nothing is changed.
    if (queue.empty())
        return;
    // The old state is kept because it decides twice: its opposite is what gets written, and only
    // a change from off to on starts a job check.
    const BOOL was =
        enabledFlag ? m_queueMgr->IsQueueEnabled(queue) : m_queueMgr->IsQueueRunning(queue);
    const BOOL written = enabledFlag ? m_queueMgr->SetQueueEnabled(queue, !was)
                                     : m_queueMgr->SetQueueRunning(queue, !was);
    // A queue whose settings could not be written has not changed: nothing to tell.
    if (!written)
        return;
    SendQueueUpdate(queue);
    // A queue that was just enabled or resumed may have jobs waiting, so they are looked for now;
    // switching it off needs no check.
    if (!was)
        platform::PostMessage(GetSafeHwnd(), WM_CHECK_PRINT_JOBS, 0, 0);
}

void CMainFrame::OnQueueHolding() {
    const CQStatusDoc* doc = QueueStatusDoc();
    const std::string queue = SelectedQueue();
    if (!doc || queue.empty()) {
        if (const auto& editQueues = GetOperatorDialogs().editQueues)
            editQueues({});
        return;
    }
    const int seqno = doc->GetSelectedSeqno();
    // As in UpdateHolding, no job number means the queue itself is held or released. The status
    // goes out only if the new flag could be stored.
    if (seqno <= 0) {
        if (m_queueMgr->SetQueueHeld(queue, !m_queueMgr->IsQueueHeld(queue)))
            SendQueueUpdate(queue);
        return;
    }
    // A job whose control file is gone is not brought back by writing its flag: its line goes.
    const std::string path = m_queueMgr->GetJobIniPath(queue, seqno);
    // Starts as an update of the job's line; the branch for a missing file below turns it into a
    // removal.
    CStatusRecord record{{"Action", "UpdateItem"}, {"QueueName", queue}};
    if (!FileExists(path)) {
        record["Action"] = "RemoveItem";
        record["Seqno"] = std::to_string(seqno);
        m_queueMgr->PostStatus(record);
        return;
    }
    CIniFile job(path);
    // Read before SetHeld changes it, since the last step needs to know whether the job has just
    // been released.
    const BOOL wasHeld = CQueueMgr::IsHeld(job);
    // If the flag could not be stored, no status is sent and the displayed line stays as it was.
    if (!CQueueMgr::SetHeld(job, !wasHeld))
        return;
    m_queueMgr->SendJobStatus(record, job);
    if (wasHeld)
        platform::PostMessage(GetSafeHwnd(), WM_CHECK_PRINT_JOBS, 0, 0);
}

void CMainFrame::OnViewWindow(UINT id) {
    for (const WindowKind& kind : kWindowKinds) {
        if (kind.command != id)
            continue;
        // An open window is closed and a closed one opened. A failed opening is logged with the
        // text and level of its row, a warning for the log window and an error for the other two.
        if (GetServerApp().FindDocument(kind.templateId)) {
            CloseDocumentWindow(kind.templateId);
        } else if (!GetServerApp().OpenWindow(kind.templateId)) {
            LogMessage(kind.failure, kind.level);
        }
    }
}

void CMainFrame::ArrangeIcons() {
    // Minimized windows in a row along the bottom of the client area.
    int x = 0;
    // Positions inside the area count from the top of its viewport, so the viewport's height is
    // its bottom edge.
    const int bottom = m_mdiArea->viewport()->height();
    for (QMdiSubWindow* sub : m_mdiArea->subWindowList()) {
        if (!sub->isMinimized())
            continue;
        // Each icon starts where the last one ended. In a viewport 600 high, two icons of 160 by
        // 30 go to (0, 570) and (160, 570). The row does not wrap, so many icons can run past the
        // right edge.
        sub->move(x, bottom - sub->height());
        x += sub->width();
    }
}
