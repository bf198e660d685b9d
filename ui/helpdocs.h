// The bundled HTML manual: one page per window and dialog, opened for the Help commands.
#pragma once

#include <functional>
#include <string>

// Pages of the manual.
inline constexpr char kHelpIndex[] = "index.html";
inline constexpr char kHelpUsing[] = "usinghelp.html";
inline constexpr char kHelpMainWindow[] = "mainwindow.html";
inline constexpr char kHelpQueueStatus[] = "queuestatus.html";
inline constexpr char kHelpPrintStatus[] = "printstatus.html";
inline constexpr char kHelpLog[] = "log.html";
inline constexpr char kHelpAbout[] = "about.html";
inline constexpr char kHelpSelectQueue[] = "selectqueue.html";
inline constexpr char kHelpCreateQueue[] = "createqueue.html";
inline constexpr char kHelpRootDir[] = "rootdir.html";
inline constexpr char kHelpAdmin[] = "volenadm.html";
inline constexpr char kHelpTextSetup[] = "textsetup.html";
inline constexpr char kHelpPrintSetup[] = "printsetup.html";
inline constexpr char kHelpSelectDir[] = "selectdir.html";

// The directory holding the manual (ends with '/'), or "" when it is not installed.
std::string GetManualDirectory();
// Shows the page in the help window; FALSE when the manual has no such page.
bool OpenHelpPage(const std::string& page);

// Test hook: receives the full path of each page opened instead of the help window.
void SetHelpViewer(std::function<void(const std::string& path)> viewer);
