// Saved window positions.
#include "ui/windowpos.h"

#include "common/inifile.h"
#include "server/mainframe.h"
#include "server/serverapp.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>

namespace {

// Stores window positions as comma-separated text in one section of the settings file and turns
// them back into window geometry. The main window's code shares g_desktop and g_default:
// CheckDesktopSize must fill the first before SetDefaultPlacement or PlacementFitsScreen measures
// against it, an order RestoreMainWindow follows. SaveMainWindow and SetMainWindowHidden write the
// "Main" value that RestoreMainWindow reads at the next start. Child rectangles and the
// visible-window list use the settings file alone.
constexpr char kSection[] = "WindowPos";

WindowRect g_desktop;
WindowPlacement g_default;

// Left and top stay 0, so right and bottom are the screen's width and height; without a primary
// screen all four are 0.
WindowRect DesktopRect() {
    WindowRect r;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        r.right = g.width();
        r.bottom = g.height();
    }
    return r;
}

WindowPlacement CurrentPlacement(CMainFrame& frame) {
    WindowPlacement p = g_default;
    // The normal geometry is preferred so that a maximized window saves the size it returns to,
    // not the full-screen one.
    const QRect g = frame.normalGeometry().isValid() ? frame.normalGeometry() : frame.geometry();
    p.flags = 0;
    // Adds the width because QRect::right() is one less than left plus width. Left 100 and width
    // 800 store 900, and ApplyPlacement subtracts back to 800.
    p.normal = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    return p;
}

void ApplyPlacement(CMainFrame& frame, const WindowPlacement& p) {
    frame.setGeometry(p.normal.left, p.normal.top, p.normal.right - p.normal.left,
                      p.normal.bottom - p.normal.top);
}

} // namespace

BOOL CheckDesktopSize() {
    g_desktop = DesktopRect();
    CIniFile ini(GetServerApp().GetIniPath());
    int w = 0, h = 0;
    const std::string stored = ini.GetString(kSection, "Desktop size");
    // Missing or malformed text counts as a changed desktop, since both numbers must parse and
    // match.
    if (std::sscanf(stored.c_str(), "%d,%d", &w, &h) == 2 && w == g_desktop.right &&
        h == g_desktop.bottom)
        return FALSE;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d,%d", g_desktop.right, g_desktop.bottom);
    ini.WriteString(kSection, "Desktop size", buf);
    return TRUE;
}

void SetDefaultPlacement() {
    // The show command outlives the reset because RestoreMainWindow sets it before calling here.
    const UINT show = g_default.showCmd;
    g_default = WindowPlacement{};
    g_default.showCmd = show;
    const int w = g_desktop.right, h = g_desktop.bottom;
    // On a 1920 by 1080 desktop the steps are 48 and 27, giving left 192, right 1728, top 27 and
    // bottom 756.
    g_default.normal.left = (w / 40) * 4;
    g_default.normal.right = w - g_default.normal.left;
    g_default.normal.top = h / 40;
    g_default.normal.bottom = h - 12 * (h / 40);
}

const WindowPlacement& GetDefaultPlacement() {
    return g_default;
}

BOOL PlacementFitsScreen(const WindowPlacement& p) {
    return p.normal.left >= 0 && p.normal.top >= 0 && p.normal.right <= g_desktop.right &&
           p.normal.bottom <= g_desktop.bottom;
}

BOOL ReadWindowPlacement(WindowPlacement& placement, const char* key) {
    const std::string text = CIniFile(GetServerApp().GetIniPath()).GetString(kSection, key);
    WindowPlacement p;
    char extra = 0;
    // The final %c catches trailing text: exactly ten conversions pass, an eleventh means
    // something follows the last number. On failure the caller's placement is untouched.
    if (std::sscanf(text.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d%c", &p.flags, &p.showCmd, &p.minX,
                    &p.minY, &p.maxX, &p.maxY, &p.normal.left, &p.normal.top, &p.normal.right,
                    &p.normal.bottom, &extra) != 10)
        return FALSE;
    p.length = 22;
    placement = p;
    return TRUE;
}

void WriteWindowPlacement(const WindowPlacement& p, const char* key) {
    // Ten numbers of at most 11 characters, nine commas and the terminator fit in the buffer. The
    // order must match ReadWindowPlacement.
    char buf[160];
    std::snprintf(buf, sizeof buf, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCmd, p.minX,
                  p.minY, p.maxX, p.maxY, p.normal.left, p.normal.top, p.normal.right,
                  p.normal.bottom);
    CIniFile(GetServerApp().GetIniPath()).WriteString(kSection, key, buf);
}

void RestoreMainWindow(UINT showCmd, CMainFrame& frame) {
    UINT use = showCmd;
    g_default.showCmd = showCmd;
    if (CheckDesktopSize()) {
        SetDefaultPlacement();
        ApplyPlacement(frame, g_default);
        CIniFile ini(GetServerApp().GetIniPath());
        // Child positions saved for another desktop size are dropped; "Main" stays stored but is
        // not used on this start.
        for (const char* key : {"QueueStatus", "PrintStatus", "Log"})
            ini.DeleteKey(kSection, key);
    } else {
        SetDefaultPlacement();
        WindowPlacement stored;
        if (!ReadWindowPlacement(stored, "Main")) {
            ApplyPlacement(frame, g_default);
        } else {
            // A caller's request other than normal overrides the stored state. With a normal
            // request, a stored 3 opens the window maximized.
            if (showCmd != SW_SHOWNORMAL)
                stored.showCmd = showCmd;
            use = stored.showCmd;
            // A rectangle that does not fit is replaced by the default, while the show state
            // chosen above still applies.
            ApplyPlacement(frame, PlacementFitsScreen(stored) ? stored : g_default);
        }
    }
    switch (use) {
    case SW_HIDE:
        frame.hide();
        break;
    case SW_SHOWMAXIMIZED:
        frame.showMaximized();
        break;
    case SW_SHOWMINNOACTIVE:
    case 2:
    case 7:
        frame.showMinimized();
        break;
    default:
        frame.show();
        break;
    }
    if (use == SW_HIDE)
        frame.SetHidden(TRUE);
}

void SaveMainWindow(CMainFrame& frame) {
    WindowPlacement p = CurrentPlacement(frame);
    // Hidden is tested first, so it wins over a maximized or minimized state.
    if (frame.IsHiddenByAdmin())
        p.showCmd = SW_HIDE;
    else if (frame.isMaximized())
        p.showCmd = SW_SHOWMAXIMIZED;
    else if (frame.isMinimized())
        p.showCmd = SW_SHOWMINNOACTIVE;
    else
        p.showCmd = SW_SHOWNORMAL;
    WriteWindowPlacement(p, "Main");
}

void SetMainWindowHidden(BOOL hidden, CMainFrame& frame) {
    frame.SetHidden(hidden);
    if (!hidden)
        return;
    WindowPlacement p;
    // Keeps the stored rectangle if there is one and changes only flags and show command, so a
    // later normal start finds SW_HIDE and stays hidden.
    if (!ReadWindowPlacement(p, "Main"))
        p = CurrentPlacement(frame);
    p.flags = 0;
    p.showCmd = SW_HIDE;
    WriteWindowPlacement(p, "Main");
}

BOOL ReadChildRect(const char* key, WindowRect& rect) {
    const std::string text = CIniFile(GetServerApp().GetIniPath()).GetString(kSection, key);
    int commas = 0;
    for (char c : text)
        commas += c == ',';
    if (commas != 3)
        return FALSE;
    // Four numbers and a rectangle with an area; anything else would open a window of
    // no size that only looks open.
    WindowRect r;
    char extra = 0;
    // The space before %c skips trailing blanks, so "10,10,200,100 " is accepted while
    // "10,10,200,100x" is refused.
    if (std::sscanf(text.c_str(), "%d ,%d ,%d ,%d %c", &r.left, &r.top, &r.right, &r.bottom,
                    &extra) != 4 ||
        r.right <= r.left || r.bottom <= r.top)
        return FALSE;
    rect = r;
    return TRUE;
}

void WriteChildRect(const char* key, const WindowRect& rect) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d,%d,%d,%d", rect.left, rect.top, rect.right, rect.bottom);
    CIniFile(GetServerApp().GetIniPath()).WriteString(kSection, key, buf);
}

std::string ReadVisibleWindows() {
    return CIniFile(GetServerApp().GetIniPath()).GetString(kSection, "Visible");
}

void WriteVisibleWindows(const std::string& text) {
    CIniFile ini(GetServerApp().GetIniPath());
    // An empty list removes the key instead of storing a blank value.
    if (text.empty())
        ini.DeleteKey(kSection, "Visible");
    else
        ini.WriteString(kSection, "Visible", text);
}
