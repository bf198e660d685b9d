// Starting and watching external programs by instance handle.
//
// Stands in for WinExec, GetModuleUsage and GetModuleFileName (of a started program).
// Built on: posix_spawnp and waitpid(WNOHANG).
// Differences:
// - the command line is split into words (blanks and tabs separate, double quotes group)
//   and the program is started directly, never through a shell;
// - the show command is accepted but not applied: a Linux program places its own windows;
// - the child gets /dev/null as standard input, default signal handling and none of our
//   other descriptors;
// - an instance handle is a small number (32 or more) of our own, mapped to the process;
//   ended children are reaped on every call of this module, so none stays a zombie.
#pragma once

#include "platform/wintypes.h"

#include <string>
#include <vector>

namespace platform {

// Show commands of WinExec; kept for the callers' settings, not applied.
inline constexpr UINT SW_HIDE = 0;
inline constexpr UINT SW_SHOWNORMAL = 1;
inline constexpr UINT SW_SHOWMAXIMIZED = 3;
inline constexpr UINT SW_SHOW = 5;
inline constexpr UINT SW_MINIMIZE = 6;

// Error results of WinExec (below 32).
inline constexpr UINT WINEXEC_OUT_OF_MEMORY = 0;
inline constexpr UINT WINEXEC_FILE_NOT_FOUND = 2;
inline constexpr UINT WINEXEC_PATH_NOT_FOUND = 3;
inline constexpr UINT WINEXEC_NO_MEMORY_TO_START = 8;
inline constexpr UINT WINEXEC_BAD_EXE_FORMAT = 11;

// Starts the program of cmdLine; the instance handle (32 or more), or an error code below 32:
// 2 the program file was not found, 3 a directory of its path was not found, 11 it is not an
// executable file, 8 the system could not make the process, 0 anything else.
UINT WinExec(const std::string& cmdLine, UINT show);

// 1 while the program of hInstance runs, 0 once it has ended (or for an unknown handle).
int GetModuleUsage(UINT hInstance);

// The full path of the program of hInstance while it runs; empty once it has ended.
std::string GetModuleFileName(UINT hInstance);

// The words of a command line: blanks and tabs separate, double quotes group and are removed.
std::vector<std::string> SplitCommandLine(const std::string& cmdLine);

} // namespace platform
