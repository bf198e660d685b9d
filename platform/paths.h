// Windows directory and module file name.
//
// Stands in for GetWindowsDirectory and GetModuleFileName.
// Built on: $VOLEN_WINDIR, $XDG_CONFIG_HOME and /proc/self/exe.
// Differences:
// - the Windows directory is $VOLEN_WINDIR, else $XDG_CONFIG_HOME/volen (default
//   ~/.config/volen), created mode 0700 when missing;
// - paths are native POSIX paths joined at '/'; there are no drive letters.
#pragma once

#include <string>

namespace platform {

// The Windows directory, without a trailing slash; created when missing.
std::string GetWindowsDirectory();
// The same path without making it, for looking only.
std::string WindowsDirectoryPath();

// The full path of the running program.
std::string GetModuleFileName();

// The directory of the running program, without a trailing slash.
std::string GetModuleDirectory();

// Joins a directory and a name with one '/'.
std::string JoinPath(const std::string& dir, const std::string& name);

// A bare file name (no '/') resolved in the Windows directory; other paths unchanged.
std::string ResolveInWindowsDirectory(const std::string& file);

} // namespace platform
