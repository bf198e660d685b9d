// PrintJob: the job driver that takes one complete job to the printer of its queue.
//
// Design notes:
// - Steps of a job: check the job INI (removed when unusable); gather the job's values
//   and the queue's print data options into the engine state (LoadJobValues,
//   LoadDataOptions); check the printer (CheckPrinter) and make its device context
//   (CreatePrinterDC), suspending the queue and holding the job on any failure
//   (SuspendQueue); then hand every data file of every copy to the output path of the
//   queue type (PrintDataFiles), and finally remove the job or leave it held.
// - Copies print the whole job each time: files 1, 2 and Copies 2 print 1, 2, 1, 2.
//   [Current] CopyNo and FileNo name the copy and data file being printed, so a job
//   interrupted by a restart, or released after a hold, resumes where it stopped.
// - Before a document is committed to its printer, [Current] Commit records it with the
//   output journal's token (RecordOutputCommit); after a crash the clean-up asks the
//   journal whether the commit happened and marks the document [Current] Printed, which
//   the walk skips, so a restart never prints a document twice.
// - [Current] CopyNo and FileNo are written only before a document that prints: a data
//   file that is missing or empty prints nothing, so a restart that checks it again does
//   the same. A job of thousands of print lines thus costs no write per line, and the
//   walk serves the event loop between data files, so other clients are served while it
//   prints.
// - [Current] Attempts counts the calls of PrintJob for the job that have not come back:
//   written when the job is accepted, before anything that could end the process, and
//   deleted on every way out. The start-up clean-up holds a job that ended the process
//   twice in a row instead of printing it at every start.
// - A filter job hands over one data file per call; the next call resumes after it.
// - The main frame defers a close that arrives while a job prints until PrintJob returns.
#include "server/printengine.h"

#include "common/inibytes.h"
#include "common/inifile.h"
#include "common/stringtable.h"
#include "engine/outputpaths.h"
#include "engine/printjobstate.h"
#include "engine/translationtables.h"
#include "platform/crt.h"
#include "platform/msgbox.h"
#include "platform/outputjournal.h"
#include "platform/printers.h"
#include "platform/profile.h"
#include "server/mainframe.h"
#include "server/queuehelpers.h"
#include "server/queuemgr.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <vector>

using namespace queuehelpers;

namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kCurrent = "Current";
constexpr int kTypeText = 0;
constexpr int kTypePassThrough = 1;
constexpr int kTypeFilter = 2;
// A client's copy count beyond this is taken as this many: enough for any real use,
// and a bound on what one job can make the printer do.
constexpr int kMaxCopies = 999;
// The longest the walk over a job's data files keeps the event loop waiting.
constexpr auto kPumpInterval = std::chrono::milliseconds(5);

bool RecordOutputCommit(const std::string& token);

// Marks the engine busy and the frame printing for one call of PrintJob, and releases
// everything of the job on every way out.
class CJobScope {
public:
    CJobScope() {
        if (CMainFrame* frame = GetMainFrame())
            frame->BeginPrintJob();
        platform::SetOutputCommitHook(RecordOutputCommit);
    }
    ~CJobScope() {
        platform::SetOutputCommitHook(nullptr);
        CPrintJobState& s = GetPrintJobState();
        s.m_dataFile.reset();
        ReleasePrinter(s);
        // The call came back: the job did not end the process. A removed job stays gone.
        if (m_attemptRecorded && FileExists(s.m_jobIniPath))
            platform::WritePrivateProfileString(kCurrent, "Attempts", nullptr,
                                                s.m_jobIniPath.c_str());
        s.m_busy = FALSE;
        if (CMainFrame* frame = GetMainFrame())
            frame->EndPrintJob();
    }
    CJobScope(const CJobScope&) = delete;
    CJobScope& operator=(const CJobScope&) = delete;

    // The font the text font replaced, selected back before the fonts go.
    platform::Font* m_previousFont = nullptr;
    // [Current] Attempts was raised for this call.
    bool m_attemptRecorded = false;

    void ReleasePrinter(CPrintJobState& s) {
        if (s.m_printerDC && m_previousFont)
            s.m_printerDC->SelectObject(m_previousFont);
        m_previousFont = nullptr;
        if (s.m_textFont)
            s.m_textFont->DeleteObject();
        if (s.m_boldFont)
            s.m_boldFont->DeleteObject();
        s.m_textFont.reset();
        s.m_boldFont.reset();
        if (s.m_printerDC)
            s.m_printerDC->DeleteDC();
        s.m_printerDC.reset();
    }
};

// The output journal's note that the document being printed is about to be committed:
// [Current] Commit = copy,file,token in the job INI, so that a restart after the commit
// skips the document (the clean-up turns it into [Current] Printed). FALSE, when it
// cannot be written, stops the commit: printing it without the note could print twice.
bool RecordOutputCommit(const std::string& token) {
    const std::string& path = GetPrintJobState().m_jobIniPath;
    if (path.empty())
        return true;
    if (token.empty())
        return platform::WritePrivateProfileString(kCurrent, "Commit", nullptr, path.c_str());
    const CIniFile job(path);
    const std::string value = job.GetString(kCurrent, "CopyNo", "1") + "," +
                              job.GetString(kCurrent, "FileNo", "1") + "," + token;
    return platform::WritePrivateProfileString(kCurrent, "Commit", value.c_str(), path.c_str()) !=
           FALSE;
}

std::string WinIniString(const char* section, const char* key) {
    char buf[1024];
    const DWORD n = platform::GetProfileString(section, key, "", buf, sizeof buf);
    return std::string(buf, n);
}

// A message box text as one log line.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Records where the job is: copy and data file, in one write, so a restart resumes there.
void SetResumePoint(const std::string& jobIniPath, int copy, int fileNo) {
    const std::vector<platform::ProfileChange> changes{
        {kCurrent, std::string("CopyNo"), std::to_string(copy)},
        {kCurrent, std::string("FileNo"), std::to_string(fileNo)}};
    platform::WritePrivateProfileChanges(changes, jobIniPath.c_str());
}

// The resume point the job INI holds, so that the walk writes only what changes it.
struct CResumePoint {
    int copy = 0;
    int fileNo = 0;

    void MoveTo(const std::string& jobIniPath, int newCopy, int newFileNo) {
        if (newCopy == copy && newFileNo == fileNo)
            return;
        SetResumePoint(jobIniPath, newCopy, newFileNo);
        copy = newCopy;
        fileNo = newFileNo;
    }
};

// Serves the event loop between data files, at most every kPumpInterval, while the job
// may go on. TRUE when it did.
class CLoopServer {
public:
    bool Serve() {
        const auto now = std::chrono::steady_clock::now();
        if (!g_keepPrinting || now - m_last < kPumpInterval)
            return false;
        platform::PumpMessages();
        m_last = std::chrono::steady_clock::now();
        return true;
    }

private:
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

// Step 3 and the record of the attempt: FileNo 1 for a job that has none, and one more
// [Current] Attempts, in one write before anything that could end the process.
bool RecordAttempt(const CIniFile& job, int fileNo) {
    std::vector<platform::ProfileChange> changes{
        {kCurrent, std::string("Attempts"),
         std::to_string(std::max<int>(0, job.GetInt(kCurrent, "Attempts", 0)) + 1)}};
    if (fileNo <= 0)
        changes.push_back({kCurrent, std::string("FileNo"), std::string("1")});
    return platform::WritePrivateProfileChanges(changes, job.GetPath().c_str()) != FALSE;
}

// Suspends the queue and holds the job after a printer failure.
void SuspendQueue(CQueueMgr& qm, CIniFile& queueIni, CIniFile& jobIni) {
    CPrintJobState& s = GetPrintJobState();
    CQueueMgr::SetRunning(queueIni, FALSE);
    CQueueMgr::SetHeld(jobIni, TRUE);
    CQueueMgr::SetPrinting(jobIni, FALSE);
    s.m_status["Action"] = "UpdateQueue";
    s.m_status["Activity"] = "Hold";
    qm.PostStatus(s.m_status);
}

// The failure's box (when it has one) and log line, then the queue's status text.
void ReportSuspension(CQueueMgr& qm, const std::string& boxText, const std::string& logText,
                      const std::string& statusText) {
    if (!boxText.empty())
        platform::AfxMessageBox(boxText, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    Log(logText, LOG_ERROR);
    GetPrintJobState().m_busy = FALSE;
    qm.SetQueueStatusText(GetPrintJobState().m_queueName, statusText);
}

// Steps 5-7: the job's control-file values and the status record.
void LoadJobValues(const CIniFile& job, const CIniFile& queueIni) {
    CPrintJobState& s = GetPrintJobState();
    const std::string& path = s.m_jobIniPath;
    s.m_copies = std::clamp<int>(job.GetInt(kSettings, "Copies", 1), 1, kMaxCopies);
    s.m_userId = job.GetString(kSettings, "UserID");
    s.m_host = job.GetString(kSettings, "Host");
    s.m_class = job.GetString(kSettings, "Class");
    s.m_banner = job.GetString(kSettings, "Banner");
    s.m_job = job.GetString(kSettings, "Job");
    s.m_controlLetter = CQueueMgr::GetDataFileType(path, s.m_fileNo);
    s.m_title = job.GetString(kSettings, "Title");
    s.m_dataFilePath = CQueueMgr::GetDataFilePath(path, s.m_fileNo);
    s.m_name = job.GetString(kSettings, ("Name" + std::to_string(s.m_fileNo)).c_str());

    s.m_bannerPage = queueIni.GetBool(kSettings, "Banner", TRUE);
    if (s.m_banner.empty())
        s.m_bannerPage = FALSE;
    else if (s.m_banner == "<nobody>")
        s.m_banner.clear();
    if (s.m_class.empty())
        s.m_class = s.m_host;

    s.m_status.clear();
    s.m_status["QueueName"] = s.m_queueName;
    s.m_status["Action"] = "UpdateItem";
    s.m_status["Seqno"] = job.GetString(kSettings, "Seqno");
    s.m_status["UserID"] = s.m_userId;
    s.m_status["Host"] = s.m_host;
    s.m_status["Title"] = s.m_title;
    s.m_status["Percent"] = "0.0%";
    s.m_status["Activity"] = "Print";
    s.m_status["Detail"] = LoadString(IDS_DETAIL_START);
}

// Step 8: the Windows spooler question, once per installation.
void AskAboutSpooler() {
    CIniFile settings(GetServerApp().GetIniPath());
    if (settings.GetBool(kSettings, "AskPrintManager", FALSE) ||
        WinIniString("windows", "spooler") == "yes")
        return;
    if (AfxMessageBox(IDS_SPOOLING_NOT_ENABLED,
                      platform::MB_YESNO | platform::MB_ICONEXCLAMATION) == platform::IDYES)
        platform::WriteProfileString("windows", "spooler", "yes");
    settings.WriteBool(kSettings, "AskPrintManager", TRUE);
}

// Steps 9-13: the queue's print data options and page separator.
void LoadDataOptions(const CIniFile& queueIni) {
    CPrintJobState& s = GetPrintJobState();
    const std::string& qpath = queueIni.GetPath();
    s.m_doInsertBytes = queueIni.GetBool(kSettings, "InsertBytes", FALSE);
    s.m_doAppendBytes = queueIni.GetBool(kSettings, "AppendBytes", FALSE);
    s.m_doInsertFile = s.m_doInsertBytes ? FALSE : queueIni.GetBool(kSettings, "InsertFile", FALSE);
    s.m_doAppendFile = s.m_doAppendBytes ? FALSE : queueIni.GetBool(kSettings, "AppendFile", FALSE);
    s.m_insertBytes.clear();
    s.m_appendBytes.clear();
    s.m_insertFilename.clear();
    s.m_appendFilename.clear();
    if (s.m_doInsertBytes)
        GetIniBytes(qpath, "Bytes", "InsertBytes", s.m_insertBytes);
    if (s.m_doAppendBytes)
        GetIniBytes(qpath, "Bytes", "AppendBytes", s.m_appendBytes);
    if (s.m_doInsertFile)
        s.m_insertFilename = queueIni.GetString(kSettings, "InsertFilename");
    if (s.m_doAppendFile)
        s.m_appendFilename = queueIni.GetString(kSettings, "AppendFilename");

    s.m_removeBytes = queueIni.GetBool(kSettings, "RemoveBytes", FALSE);
    s.m_removeBytesCount = s.m_removeBytes ? queueIni.GetInt(kSettings, "RemoveBytesCount", 0) : 0;
    s.m_removeBytes = s.m_removeBytes && s.m_removeBytesCount > 0 ? TRUE : FALSE;

    s.m_useTranslate = queueIni.GetBool(kSettings, "UseTranslate", FALSE);
    s.m_xlatTbl = s.m_useTranslate ? queueIni.GetString(kSettings, "XlatTbl") : std::string();
    if (s.m_xlatTbl.empty()) {
        s.m_useTranslate = FALSE;
    } else {
        CMainFrame* frame = GetMainFrame();
        s.m_useTranslate =
            frame ? frame->GetTranslationTables().GetTable(s.m_xlatTbl, s.m_translationTable)
                  : FALSE;
    }

    s.m_pageSeperator = queueIni.GetString(kSettings, "PageSeperator", "\f");
    if (s.m_pageSeperator != "\f")
        GetIniBytes(qpath, kSettings, "PageSeperator", s.m_pageSeperator);
}

// Steps 15-18: the queue's printer as Windows must know it. FALSE after suspending.
BOOL CheckPrinter(CQueueMgr& qm, CIniFile& queueIni, CIniFile& jobIni) {
    CPrintJobState& s = GetPrintJobState();
    const std::string& queue = s.m_queueName;
    if (!qm.GetQueuePrinter(queue, s.m_device, s.m_driver, s.m_port)) {
        SuspendQueue(qm, queueIni, jobIni);
        ReportSuspension(qm, "", LoadString(IDS_NO_DEFAULT_PRINTER),
                         LoadString(IDS_NO_PRINTER_DEFINED));
        return FALSE;
    }
    s.m_driver = s.m_driver.substr(0, s.m_driver.find('.'));
    if (!CQueueMgr::IsPrinterDefined(s.m_device)) {
        SuspendQueue(qm, queueIni, jobIni);
        const std::string box =
            FormatId(IDS_SUSPENDED_NO_PRINTER, s.m_device.c_str(), queue.c_str());
        ReportSuspension(qm, box, OneLine(box),
                         FormatId(IDS_PRINTER_NOT_DEFINED, s.m_device.c_str()));
        return FALSE;
    }
    const std::string driverFile = s.m_driver + ".DRV";
    const UINT library = platform::LoadLibrary(driverFile);
    if (library >= 32) {
        platform::FreeLibrary(library);
    } else {
        const UINT id = FindErrorTextId(kLibraryErrorTable, library);
        const std::string error = id ? LoadString(id) : std::string();
        SuspendQueue(qm, queueIni, jobIni);
        const std::string box =
            FormatId(IDS_SUSPENDED_NO_DRIVER, driverFile.c_str(), error.c_str(), queue.c_str());
        ReportSuspension(qm, box, OneLine(box), FormatId(IDS_CANT_LOAD_DRIVER, driverFile.c_str()));
        return FALSE;
    }
    if (s.m_port.find(':') != std::string::npos) {
        const std::vector<std::string> ports = platform::GetPrivateProfileKeys("Ports", "win.ini");
        const bool listed = std::any_of(ports.begin(), ports.end(), [&](const std::string& p) {
            return platform::SamePrinterName(p, s.m_port);
        });
        if (!listed) {
            SuspendQueue(qm, queueIni, jobIni);
            const std::string box =
                FormatId(IDS_SUSPENDED_NO_PORT, s.m_port.c_str(), queue.c_str());
            ReportSuspension(qm, box, OneLine(box),
                             FormatId(IDS_PORT_NOT_DEFINED, s.m_port.c_str()));
            return FALSE;
        }
    }
    return TRUE;
}

// Steps 20-22: the printer device context (and the text layout). FALSE after suspending.
BOOL CreatePrinterDC(CQueueMgr& qm, CIniFile& queueIni, CIniFile& jobIni, CJobScope& scope) {
    CPrintJobState& s = GetPrintJobState();
    const BOOL useSetup = queueIni.GetBool(kSettings, "RawUsePrtSetup", FALSE);
    std::string devMode;
    if (s.m_queueType == kTypeText || useSetup)
        devMode = qm.LoadDevMode(s.m_queueName);
    s.m_printerDC = std::make_unique<platform::PrinterDC>();
    if (!s.m_printerDC->CreateDC(s.m_driver, s.m_device, s.m_port,
                                 devMode.empty() ? nullptr : &devMode)) {
        s.m_printerDC.reset();
        const std::string text = FormatId(IDS_CANT_PRINT_TO, s.m_device.c_str());
        SuspendQueue(qm, queueIni, jobIni);
        ReportSuspension(qm, "", text, text);
        return FALSE;
    }
    s.m_printerDC->SetAbortProc(PrintAbortProc);
    s.m_status["Printer"] = s.m_device;
    if (s.m_queueType == kTypeText)
        scope.m_previousFont =
            PrepareTextJob(qm, s.m_queueName, queueIni.GetPath(), jobIni, *s.m_printerDC);
    return TRUE;
}

// Step 24.2-24.6: the checks and status of data file n. FALSE when it is skipped.
BOOL PrepareDataFile(CQueueMgr& qm, const CIniFile& job, const std::set<std::string>& ownFiles,
                     int n) {
    CPrintJobState& s = GetPrintJobState();
    s.m_fileNo = n;
    s.m_dataFilePath = CQueueMgr::GetDataFilePath(s.m_jobIniPath, n, ownFiles);
    s.m_controlLetter = CQueueMgr::GetDataFileType(s.m_jobIniPath, n);
    if (s.m_dataFilePath.empty() || platform::Access(s.m_dataFilePath, 6) != 0) {
        const int err = s.m_dataFilePath.empty() ? ENOENT : errno;
        LogId(LOG_ERROR, IDS_CANT_OPEN_DATA_FILE, s.m_dataFilePath.c_str(), ErrorText(err).c_str());
        return FALSE;
    }
    if (::stat(s.m_dataFilePath.c_str(), &s.m_fileInfo) != 0 || s.m_fileInfo.st_size == 0) {
        LogId(LOG_ERROR, IDS_DATA_FILE_EMPTY, s.m_dataFilePath.c_str());
        return FALSE;
    }
    std::string date = platform::FormatCTime(s.m_fileInfo.st_mtime);
    date = date.substr(0, date.find('\n'));
    s.m_status["Date"] = date;
    qm.PostStatus(s.m_status);
    s.m_name = job.GetString(kSettings, ("Name" + std::to_string(n)).c_str());
    if (s.m_name.empty())
        s.m_name = s.m_title;
    s.m_page = 1;
    s.m_nextLine = 1;
    s.m_spoolerError = 0;
    return TRUE;
}

enum class WalkEnd { Finished, Held, FilterHandedOver };

// Step 24: every data file of every copy, from the copy and file the job INI names.
WalkEnd PrintDataFiles(CQueueMgr& qm, CIniFile& job) {
    CPrintJobState& s = GetPrintJobState();
    const std::string& path = s.m_jobIniPath;
    int n = std::max(1, CQueueMgr::GetCurrentFileNo(path));
    // A document committed just before a crash ("copy,file"); it is not printed again.
    const std::string printed = job.GetString(kCurrent, "Printed");
    const std::vector<std::string> own = CQueueMgr::GetOwnDataFiles(path);
    const std::set<std::string> ownFiles(own.begin(), own.end());
    CResumePoint resume{job.GetInt(kCurrent, "CopyNo", 0), n};
    CLoopServer loop;
    for (int copy = std::clamp<int>(job.GetInt(kCurrent, "CopyNo", 1), 1, s.m_copies);
         copy <= s.m_copies; ++copy, n = 1) {
        for (; n <= s.m_fileCount; ++n) {
            // Other clients are served between files; the operator may hold or cancel
            // the job meanwhile.
            if (loop.Serve() && CQueueMgr::IsHeld(job) && !s.m_cancelled) {
                // Released, it goes on here, not at the last file it printed.
                resume.MoveTo(path, copy, n);
                return WalkEnd::Held;
            }
            if (s.m_cancelled)
                return WalkEnd::Finished;
            if (printed == std::to_string(copy) + "," + std::to_string(n))
                continue;
            if (!PrepareDataFile(qm, job, ownFiles, n))
                continue;
            resume.MoveTo(path, copy, n);
            switch (s.m_queueType) {
            case kTypeText:
                PrintTextFile(qm, s, *s.m_printerDC);
                break;
            case kTypePassThrough:
                PrintPassThrough(qm, s);
                s.m_pagesPrinted = 0;
                s.m_linesOnPage = 0;
                break;
            case kTypeFilter:
                RunFilter(qm, s);
                break;
            default:
                break;
            }
            // A held job stops where it is, so it resumes at this file and copy.
            if (CQueueMgr::IsHeld(job) && !s.m_cancelled)
                return WalkEnd::Held;
            // Cancelled: the files after this one are dropped.
            if (s.m_cancelled)
                return WalkEnd::Finished;
            if (s.m_queueType == kTypeFilter && (n < s.m_fileCount || copy < s.m_copies)) {
                // One file per call: the next call resumes after this one.
                if (n < s.m_fileCount)
                    resume.MoveTo(path, copy, n + 1);
                else
                    resume.MoveTo(path, copy + 1, 1);
                return WalkEnd::FilterHandedOver;
            }
        }
    }
    return WalkEnd::Finished;
}

} // namespace

BOOL PrintJob(CQueueMgr& qm, const std::string& jobIniPath) {
    CPrintJobState& s = GetPrintJobState();
    s.m_busy = FALSE;
    const std::string queue = qm.GetJobQueue(jobIniPath);

    // 1. A job INI that cannot be used is removed with the rest of the job.
    if (platform::Access(jobIniPath, 6) != 0) {
        const int err = errno;
        LogId(LOG_ERROR, IDS_CANT_READ_CONTROL_FILE, jobIniPath.c_str(), ErrorText(err).c_str());
        qm.RemoveJobFiles(queue, jobIniPath, TRUE);
        return FALSE;
    }
    CJobScope scope;

    // 2-4. The job is accepted.
    s.m_queueName = queue;
    s.m_jobIniPath = jobIniPath;
    s.m_busy = TRUE;
    s.m_cancelled = FALSE;
    g_keepPrinting = TRUE;
    s.m_pagesPrinted = 0;
    s.m_linesOnPage = 0;
    s.m_queueType = qm.GetQueueType(queue);
    s.m_stripPcl = s.m_queueType == kTypeText ? TRUE : FALSE;
    CIniFile job(jobIniPath);
    s.m_fileNo = CQueueMgr::GetCurrentFileNo(jobIniPath);
    scope.m_attemptRecorded = RecordAttempt(job, s.m_fileNo);
    s.m_fileNo = std::max(1, s.m_fileNo);
    s.m_fileCount = CQueueMgr::GetTotalRequests(jobIniPath);
    s.m_queueIniPath = qm.GetQueueIniPath(queue);
    CIniFile queueIni(s.m_queueIniPath);
    const int seqno = job.GetInt(kSettings, "Seqno", 0);
    if (LogPrintOn())
        LogId(LOG_INFO, IDS_STARTING_JOB, queue.c_str(), seqno);

    // 5-13. The job's values and the queue's options.
    LoadJobValues(job, queueIni);
    if (s.m_queueType != kTypeFilter)
        AskAboutSpooler();
    LoadDataOptions(queueIni);
    s.m_startPage = job.GetInt(kSettings, "SkiptoPage", -1);

    // 14-22. The printer, or the filter program, of the queue type.
    if (s.m_queueType == kTypeText || s.m_queueType == kTypePassThrough) {
        s.m_rawUnix2DOS = queueIni.GetBool(kSettings, "RawUnix2DOS", FALSE);
        s.m_rawAddFF = queueIni.GetBool(kSettings, "RawAddFF", FALSE);
        if (!CheckPrinter(qm, queueIni, job))
            return FALSE;
        g_keepPrinting = TRUE;
        if (!CreatePrinterDC(qm, queueIni, job, scope))
            return FALSE;
    } else if (s.m_queueType == kTypeFilter) {
        s.m_filter = queueIni.GetString(kSettings, "Filter");
        s.m_workDir = queueIni.GetString(kSettings, "WorkDir");
        s.m_extension = queueIni.GetString(kSettings, "Extension");
        s.m_filterFilename = queueIni.GetString(kSettings, "FilterFilename", "df");
        s.m_showFilter = queueIni.GetInt(kSettings, "ShowFilter", 6);
        s.m_filterUnix2DOS = queueIni.GetBool(kSettings, "FilterUnix2DOS", FALSE);
        s.m_status["Printer"] = s.m_filter;
        if (LogPrintHiOn())
            LogId(LOG_INFO, IDS_QUEUE_FILTER_SETTINGS, queue.c_str(), s.m_filter.c_str(),
                  s.m_workDir.c_str(), s.m_filterFilename.c_str(), s.m_extension.c_str());
        g_keepPrinting = TRUE;
    } else {
        g_keepPrinting = TRUE;
    }

    // 23. Printing.
    CQueueMgr::SetPrinting(job, TRUE);
    qm.SetQueueOperational(queue);

    // 24-25. The data files, then the printer objects go.
    const WalkEnd end = PrintDataFiles(qm, job);
    if (end == WalkEnd::FilterHandedOver)
        return TRUE;
    scope.ReleasePrinter(s);

    // 26-27. Done: removed, or left held.
    s.m_status["Percent"] = LoadString(IDS_PERCENT_DONE);
    qm.PostStatus(s.m_status);
    if (CQueueMgr::IsHeld(job) && !s.m_cancelled) {
        s.m_status["Activity"] = "Hold";
        qm.PostStatus(s.m_status);
        if (LogPrintOn())
            LogId(LOG_INFO, IDS_JOB_HOLDING, queue.c_str(), seqno);
        return TRUE;
    }
    s.m_status["Action"] = "RemoveItem";
    s.m_status["Activity"] = "";
    qm.PostStatus(s.m_status);
    if (LogPrintOn())
        LogId(LOG_INFO, IDS_FINISHED_JOB, queue.c_str(), seqno, s.m_page);
    qm.RemoveJobFiles(queue, jobIniPath, TRUE);
    return TRUE;
}

BOOL CancelPrintJob(const std::string& jobIniPath) {
    CPrintJobState& s = GetPrintJobState();
    if (!s.m_busy || s.m_queueType == kTypeFilter ||
        !platform::PathsEqual(s.m_jobIniPath, jobIniPath))
        return FALSE;
    // The abort procedure now says FALSE, so the driver drops the document at its next
    // page boundary, and the output paths stop at their next line or block.
    g_keepPrinting = FALSE;
    s.m_cancelled = TRUE;
    return TRUE;
}
