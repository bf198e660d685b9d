// Small helpers shared by the queue manager's files: logging, paths and file tests.
#pragma once

#include "common/msgstring.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <string>

namespace queuehelpers {

// One log entry through the main frame; nothing when there is no frame yet.
void Log(const std::string& text, int level);
// The text of string id formatted with the arguments, logged.
void LogId(int level, UINT id, ...);
// The text of string id formatted with the arguments.
std::string FormatId(UINT id, ...);

// The log option flags of the application.
bool LogQueueOn();
bool LogQueueHiOn();
bool LogPrintOn();
bool LogPrintHiOn();

// The C library's message for errno value err.
std::string ErrorText(int err);

// dir and name joined with one '/', whatever dir ends with.
std::string JoinDir(const std::string& dir, const std::string& name);
// The directory part of a path, without trailing '/'.
std::string DirOf(const std::string& path);
// The part after the last '/'.
std::string NameOf(const std::string& path);

// A path as a key that compares without case, as the platform compares paths.
std::string PathKey(const std::string& path);

// The number n when name is prefix<n>suffix with n 1 to 9999 written plainly, else -1.
int NumberedName(const std::string& name, const char* prefix, const char* suffix);

bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);

// A copy cut to at most max bytes for a log line, marked when cut.
std::string Shorten(const std::string& text, std::size_t max = 200);

} // namespace queuehelpers
