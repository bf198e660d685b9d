// Saved window positions in [WindowPos] of the settings file, and the main window's
// placement at start and exit.
#pragma once

#include "platform/wintypes.h"

#include <string>

class CMainFrame;

struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The main window's placement, in the order of the stored "Main" value.
struct WindowPlacement {
    UINT length = 22;
    UINT flags = 0;
    UINT showCmd = 1;
    int minX = -1, minY = -1, maxX = -1, maxY = -1;
    WindowRect normal;
};

// Show commands stored in "Main".
inline constexpr UINT SW_HIDE = 0;
inline constexpr UINT SW_SHOWNORMAL = 1;
inline constexpr UINT SW_SHOWMAXIMIZED = 3;
inline constexpr UINT SW_SHOWMINNOACTIVE = 6;

// TRUE when the desktop size differs from the stored one (which is then rewritten).
BOOL CheckDesktopSize();
void SetDefaultPlacement();
const WindowPlacement& GetDefaultPlacement();
BOOL PlacementFitsScreen(const WindowPlacement& placement);
BOOL ReadWindowPlacement(WindowPlacement& placement, const char* key);
void WriteWindowPlacement(const WindowPlacement& placement, const char* key);
void RestoreMainWindow(UINT showCmd, CMainFrame& frame);
void SaveMainWindow(CMainFrame& frame);
void SetMainWindowHidden(BOOL hidden, CMainFrame& frame);
BOOL ReadChildRect(const char* key, WindowRect& rect);
void WriteChildRect(const char* key, const WindowRect& rect);
std::string ReadVisibleWindows();
void WriteVisibleWindows(const std::string& text);
