// The print spooler: raw jobs written straight to a printer, and the watch on our jobs.
//
// Stands in for the Windows 3.1 spooler functions OpenJob, StartSpoolPage, WriteSpool,
// EndSpoolPage, CloseJob and DeleteJob, and for WM_SPOOLERSTATUS.
// Built on: libcups raw jobs (cupsCreateJob, cupsStartDocument with CUPS_FORMAT_RAW,
// cupsWriteRequestData, cupsFinishDocument, cupsCancelJob2, Get-Job-Attributes), POSIX
// files for file printers, and a QTimer that polls the scheduler.
// Differences:
// - a job goes to the destination of the device context given to OpenJob (the port
//   argument only names it); raw jobs for a file printer land as "job<n>.prn" in its
//   directory, appearing only once CloseJob completes them;
// - all spool pages of a job form one CUPS document;
// - a job cancelled in CUPS (by anyone) makes the next spooler call give SP_USERABORT;
//   its state is looked up at most every 100 ms while data is written;
// - the watch counts our jobs (the CUPS jobs this program made, raw or drawn) that CUPS
//   still holds, polling once a second with connections that time out after a second,
//   and posts WM_SPOOLERSTATUS (wParam 0, lParam the count) when the count changes.
#pragma once

#include "platform/messages.h"
#include "platform/printdc.h"

namespace platform {

// A job handle (positive) for the printer of hdc, or a negative SP_ error.
int OpenJob(const std::string& port, const std::string& title, HDC hdc);
// Results: positive on success, else SP_ERROR, SP_USERABORT, SP_OUTOFDISK or SP_OUTOFMEMORY.
int StartSpoolPage(int hJob);
// count bytes of data; returns count, or a negative SP_ error.
int WriteSpool(int hJob, const char* data, int count);
int EndSpoolPage(int hJob);
// Completes the job: the printer prints what was written.
int CloseJob(int hJob);
// Discards the job: cancelled in CUPS, or its file removed.
int DeleteJob(int hJob, int flags);

// The window that receives WM_SPOOLERSTATUS; nullptr stops the watch.
void SetSpoolerStatusWindow(HWND wnd);

// Adds a CUPS job of ours to the watch (device contexts call this for their documents).
void WatchSpoolerJob(int cupsJobId);

// The count of our jobs that CUPS held at the last poll.
int GetSpoolerJobCount();

} // namespace platform
