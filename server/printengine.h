// The print engine's entry points that the queue manager calls.
//
// The queue manager declares what it uses; the print engine (engine/) defines these, so
// the server needs no header of the engine.
#pragma once

#include "platform/wintypes.h"

#include <string>

class CQueueMgr;

// Prints (or holds, on a printer problem) the job of the job INI; the engine removes a
// printed job's files itself. The queue is the job's [CurrentJobs] value.
BOOL PrintJob(CQueueMgr& queueMgr, const std::string& jobIniPath);

// TRUE while a job is being printed.
BOOL IsPrintEngineBusy();

// Cancels the job of the job INI when it is the one being printed: the printer drops the
// document and the job's files go once PrintJob returns. FALSE when that job does not print.
BOOL CancelPrintJob(const std::string& jobIniPath);

// Puts the engine's record of the job being printed back to its start values.
void ResetPrintState();

// TRUE while a filter program started for a job still runs; cleans up after one that
// has ended.
BOOL IsFilterRunning();
