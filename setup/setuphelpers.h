// Helpers of the installation: SETUP.INF values, file search, the system directory, LZ errors.
#pragma once

#include <cstdint>
#include <string>

// A Size value of SETUP.INF: its first comma dropped, then the leading decimal digits
// ("12,345" gives 12345, "1,234,567" gives 1234). No digits, or a sign, gives 0.
std::uint64_t ParseSetupSize(const std::string& value);

// TRUE for a name that stays inside the directory it is joined to: not empty, no '/',
// not "." or "..".
bool IsPlainFileName(const std::string& name);

// TRUE for a relative path of plain names joined by '/' ("manual/index.html"): it stays
// inside the directory it is joined to, in a subfolder or not.
bool IsRelativeFileName(const std::string& name);

// The file a name opens by the search of Windows: a path with '/' as it stands; a bare
// name in the current directory, the Windows directory, the system directory, the
// program's directory, then each directory of PATH. "" when none holds it.
std::string SearchFile(const std::string& name, const std::string& programDir);

// The Windows system directory: "system" in the Windows directory, created when missing;
// "" when it cannot be made. No trailing '/'.
std::string GetSystemDirectory();

// The message for an error code of opening an LZ source.
std::string LzErrorText(int code);

// The message for an error code of LZInit on source; err is errno after the failure, for a
// temporary copy that could not be written.
std::string LzInitErrorText(int code, int err, const std::string& source);

// path with a leading "~" or "~user" replaced by that home directory.
std::string ExpandHome(const std::string& path);

// Bytes as UTF-8 for display: valid UTF-8 stays, other bytes are read as Windows-1252.
std::string DisplayText(const std::string& bytes);

// The percentage done of required, 0 to 100, in 64 bits; -1 when required is 0.
int PercentDone(std::uint64_t done, std::uint64_t required);
