// Settings files that are there but cannot be used: why, for the log and the operator.
#pragma once

#include <string>

class CQueueMgr;

// Why the settings file at path cannot be read: "" when it can, or when it does not
// exist and missingIsFine (its settings then take their defaults). An empty file is a
// problem only when emptyIsProblem.
std::string SettingsProblem(const std::string& path, bool missingIsFine, bool emptyIsProblem);

// Whether the file holds anything but blanks.
bool HasSettingsText(const std::string& path);

// The settings file at path (the bootstrap file, or the one it names) when it is there
// but cannot be read: tells the operator why (the log is not open yet) and returns
// false; the start-up ends. True when it can be read or does not exist.
bool ReportUnusableSettingsFile(const std::string& path);

// Logs win.ini and access.ini when they are there but cannot be read, and tells the
// operator in one message box. Host access is then refused to every client.
void ReportUnreadableServerSettings();

// Logs every queue whose queue.ini is missing, unreadable or empty, and tells the operator
// in one message box; such a queue counts as disabled.
void ReportUnreadableQueueSettings(CQueueMgr& queues);
