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

// Logs every queue whose queue.ini is missing, unreadable or empty, and tells the operator
// in one message box; such a queue counts as disabled.
void ReportUnreadableQueueSettings(CQueueMgr& queues);
