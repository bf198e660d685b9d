// What the walk over the main window's menus opens, how it closes each dialog and what it
// changes on the way: shared by the walk inside the server and the test that checks it.
#pragma once

#include <array>

namespace walkplan {

// How a dialog is left.
enum class Close { Cancel, Escape, Ok };
inline constexpr std::array<Close, 3> kAllCloses = {Close::Cancel, Close::Escape, Close::Ok};
inline constexpr const char* CloseName(Close c) {
    return c == Close::Cancel ? "cancel" : c == Close::Escape ? "escape" : "ok";
}

// A check box the walk clicks before each close; only the OK pass may store it.
struct Choice {
    const char* checkBox = nullptr; // its text
    const char* file = nullptr;     // the INI file under the configuration root
    const char* section = nullptr;
    const char* key = nullptr;
    int before = 0; // the value the configuration holds (or its default) before the walk
};

// Lines of the queue status window.
enum class Line { None, Queue, Job };

struct Dialog {
    const char* name = nullptr;  // for the report and the screenshot's file name
    const char* menu = nullptr;  // menu path, items without '&' and accelerator: "Options|Log..."
    const char* title = nullptr; // the dialog's window title
    bool cancel = true;          // has a Cancel button
    bool ok = true;              // OK may be pressed (it changes nothing the walk cannot undo)
    int pages = 0;   // a property sheet's page count (each close from each page), else 0
    Choice choice{}; // checkBox nullptr: nothing chosen
    // A question OK asks (part of its text), answered Yes; nullptr: OK asks nothing.
    const char* okQuestion = nullptr;
    // A dialog of a dialog: the menu opens the dialog titled parent, whose button opens
    // this one; the parent is left with Escape afterwards.
    const char* parent = nullptr;
    const char* button = nullptr;
    const char* pick = nullptr; // click the parent's list entry starting so, before the button
    // A menu command run before each pass and again after it (to close a window and
    // reopen it).
    const char* prelude = nullptr;
    // The line the pass selects in the queue status window first.
    Line select = Line::None;
    // A key no pass may change (its checkBox unused).
    Choice keeps{};
};

// Root of the configuration: volen.ini and the INI files beside it; queues/text/queue.ini.
inline constexpr Dialog kDialogs[] = {
    {"create-queue", "Queues|New queue...", "Create a Queue", true, true, 0, {}},
    {"edit-queues",
     "Queues|Edit queues",
     "Edit Queues",
     true,
     true,
     0,
     {"Enable this queue to receive requests", "queues/text/queue.ini", "Settings", "Enabled", 1}},
    {.name = "text-setup",
     .menu = "Queues|Edit queues",
     .title = "Text Setup",
     .cancel = true,
     .ok = true,
     .parent = "Edit Queues",
     .button = "Queue Setup"},
    {.name = "print-data-options",
     .menu = "Queues|Edit queues",
     .title = "Print Data Options",
     .cancel = true,
     .ok = true,
     .parent = "Edit Queues",
     .button = "Print Data Options"},
    {"styles", "Queues|Styles|Manage Styles...", "Styles", true, true, 0, {}},
    {.name = "operator",
     .menu = "Queues|Operator...",
     .title = "Operator Job Control",
     .cancel = false,
     .ok = true,
     .select = Line::Job},
    {.name = "rename-queue",
     .menu = "Queues|Rename...",
     .title = "Rename Queue",
     .ok = false,
     .select = Line::Queue},
    {.name = "delete-queue",
     .menu = "Queues|Delete...",
     .title = "Delete Queue",
     .ok = false,
     .select = Line::Queue},
    {"settings", "Options|Settings...", "Volen Settings", true, true, 0, {}},
    {"log-options",
     "Options|Log...",
     "Log Options",
     true,
     true,
     0,
     {"Enable network logging", "volen.ini", "LogOptions", "LogNetwork", 1}},
    {"translation-tables",
     "Options|Translations|Tables...",
     "Translation Tables",
     true,
     true,
     0,
     {}},
    {"character-translations",
     "Options|Translations|Contents...",
     "Character Translations",
     true,
     true,
     0,
     {}},
    {"lpd-security",
     "Options|LPD Security...",
     "Security",
     true,
     true,
     0,
     {"Relax the AF_INET requirement", "volen.ini", "Security", "AFINET", 0}},
    {"protocols",
     "Options|Protocols...",
     "Server Protocols",
     true,
     true,
     0,
     {},
     "restart the server protocols now"},
    {.name = "telnet-setup",
     .menu = "Options|Protocols...",
     .title = "Telnet Setup",
     .cancel = true,
     .ok = true,
     .parent = "Server Protocols",
     .button = "Setup",
     .pick = "telnet:"},
    {"about", "Help|About Volen...", "About Volen", false, true, 0, {}},
    {"about-from-volen-menu", "Volen|About Volen...", "About Volen", false, true, 0, {}},
    // Without a queue status window Enable/Disable asks for the queue. Its OK without a
    // choice must change no queue.
    {.name = "select-queue",
     .menu = "Queues|Enable/Disable...",
     .title = "Select Queue",
     .cancel = true,
     .ok = true,
     .prelude = "View|Queue status",
     .keeps = {nullptr, "queues/text/queue.ini", "Settings", "Enabled"}},
    // Last, so that a fault of the sheet cannot hide the other dialogs.
    {"host-access",
     "Options|Host Access...",
     "Host Access",
     true,
     true,
     3,
     {"Enable host access checking", "access.ini", "Settings", "AccessEnabled", 0}},
};

// Pages of the manual opened from the Help menu into the help window.
struct HelpPage {
    const char* name;
    const char* menu;
    const char* page; // file name of the page shown
};
inline constexpr HelpPage kHelpPages[] = {
    {"help-index", "Help|Index", "index.html"},
    {"help-using", "Help|Using Help", "usinghelp.html"},
};

// Lines of the walk's report: "<word> <name> [<detail>]".
inline constexpr const char* kReady = "READY";   // the main window is up
inline constexpr const char* kClosed = "CLOSED"; // name close [page]: left as asked
inline constexpr const char* kChose = "CHOSE";   // name close value: the box's state then
inline constexpr const char* kShown = "SHOWN";   // name: a help page or the splash was seen
inline constexpr const char* kFail = "FAIL";     // what went wrong
inline constexpr const char* kNote = "NOTE";     // what went oddly but was recovered
inline constexpr const char* kWalked = "WALKED"; // every step done

} // namespace walkplan
