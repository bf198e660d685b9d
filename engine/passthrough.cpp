// PrintPassThrough: one data file of a pass-through queue as one raw spooler job.
//
// Design notes:
// - Steps of a data file: open the data stream, open the spooler job and its one page,
//   skip to the start page (SkipToStartPage), spool the rest block by block
//   (SpoolBlocks), then close the job so it prints, or delete it when the job was
//   cancelled or a write failed.
// - Page is the page being printed at the end of what has been spooled: every separator
//   written or skipped moves it on by one. Pages are counted per block, so a separator
//   split across two blocks is not seen.
// - The job INI changes only by holds: data ending before the start page, a write error
//   that is not an abort (Hold 1, Print 0), and the operator's print later.
#include "engine/passthrough.h"

#include "common/inifile.h"
#include "engine/outputpaths.h"
#include "engine/printcontrol.h"
#include "engine/printdata.h"
#include "engine/printjobstate.h"
#include "engine/textprint.h"
#include "platform/msgbox.h"
#include "platform/spooler.h"
#include "server/mainframe.h"
#include "server/printengine.h"
#include "server/queuehelpers.h"
#include "server/queuemgr.h"
#include "server/stringids.h"

#include <algorithm>
#include <array>
#include <string>

using namespace queuehelpers;

namespace {

constexpr WORD kBlockSize = 4096;

// Actions of the Print Control dialog.
constexpr int kPrintNow = 1;
constexpr int kPrintLater = 2;
constexpr int kEndJobNow = 3;
constexpr int kCancelJob = 4;

enum class SpoolEnd {
    Done,        // all data spooled, or the job ended early; the separator may follow
    HeldEarly,   // the data ended before the start page
    WriteFailed, // a spooler write failed; s.m_spoolerError holds why
};

struct CSpoolRun {
    CQueueMgr& qm;
    CPrintJobState& s;
    int job;
    std::int64_t written = 0; // bytes the spooler took
    std::array<char, kBlockSize> block{};
};

bool DetailedPrintLog() {
    return LogPrintOn() && LogPrintHiOn();
}

std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Writes bytes unconverted; FALSE with the spooler error kept when the spooler failed.
bool WriteRaw(CSpoolRun& run, std::string_view bytes) {
    const int result = platform::WriteSpool(run.job, bytes.data(), static_cast<int>(bytes.size()));
    if (result >= 0) {
        run.written += result;
        return true;
    }
    run.s.m_spoolerError = result;
    return false;
}

// Writes a piece of print data, converted first with RawUnix2DOS; written gets what went
// to the spooler.
bool WritePiece(CSpoolRun& run, std::string_view piece, std::string& written) {
    written =
        run.s.m_rawUnix2DOS ? ConvertUnix2Dos(piece.data(), piece.size()) : std::string(piece);
    return WriteRaw(run, written);
}

// Reads and drops the data before the start page; the part of the block in which that page
// begins is spooled. FALSE when the data ended first or a write failed (spooler error set).
bool SkipToStartPage(CSpoolRun& run) {
    CPrintJobState& s = run.s;
    const int firstSkipped = s.m_page;
    while (s.m_page < s.m_startPage) {
        const WORD n = ReadPrintData(run.qm, run.block.data(), kBlockSize);
        if (n == 0)
            return false;
        const std::string_view data(run.block.data(), n);
        const WORD pages = CountPages(run.qm, data, s.m_pageSeperator);
        if (s.m_page + pages < s.m_startPage) {
            s.m_page += pages;
            continue;
        }
        // The start page begins behind the (start page - page)th separator of this block.
        std::string_view rest = data;
        for (int page = s.m_page; page < s.m_startPage; ++page) {
            const std::size_t at = rest.find(s.m_pageSeperator);
            if (at == std::string_view::npos)
                break;
            rest.remove_prefix(at + s.m_pageSeperator.size());
        }
        std::string written;
        if (!WritePiece(run, rest, written))
            return false;
        if (DetailedPrintLog())
            LogId(LOG_INFO, IDS_SKIPPING_PAGES, firstSkipped, s.m_startPage - 1);
        s.m_page += pages;
    }
    return true;
}

// Holds the job whose data ended before its start page, to print again from page 1.
void HoldBeforeStartPage(CPrintJobState& s) {
    CIniFile job(s.m_jobIniPath);
    CQueueMgr::SetHeld(job, TRUE);
    CQueueMgr::SetPrinting(job, FALSE);
    job.WriteInt("Settings", "SkiptoPage", 1);
    const std::string text = FormatId(IDS_HOLDING_JOB_AT_PAGE, s.m_queueName.c_str(),
                                      s.m_status["Seqno"].c_str(), s.m_startPage, s.m_page);
    platform::AfxMessageBox(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    Log(OneLine(text), LOG_WARNING);
}

// The operator's choice for a stopped job, from the Print Control dialog.
int AskPrintControl(CPrintJobState& s, int& startPage) {
    return RunPrintControlDlg(s.m_status, s.m_page, startPage);
}

// A stop request: the operator's action. TRUE when spooling goes on, FALSE when the job
// ends here.
bool HandleStopRequest(CSpoolRun& run) {
    CPrintJobState& s = run.s;
    s.m_stopRequest = FALSE;
    int startPage = s.m_page;
    const int action = AskPrintControl(s, startPage);
    if (startPage != s.m_page) {
        s.m_startPage = startPage;
        if (!WriteRaw(run, s.m_pageSeperator))
            return false;
    }
    switch (action) {
    case kPrintNow:
        // An earlier page: the data starts again from its first byte and skips forward.
        if (startPage < s.m_page) {
            if (!RewindDataFiles(FALSE, run.qm)) {
                LogId(LOG_ERROR, IDS_CANT_OPEN_FILE, s.m_dataFilePath.c_str());
                return false;
            }
            s.m_page = 1;
        }
        return true;
    case kPrintLater: {
        CIniFile job(s.m_jobIniPath);
        job.WriteInt("Settings", "SkiptoPage", static_cast<std::int16_t>(startPage));
        CQueueMgr::SetHeld(job, TRUE);
        CQueueMgr::SetPrinting(job, FALSE);
        return false;
    }
    case kEndJobNow:
        return false;
    case kCancelJob:
        CancelPrintJob(s.m_jobIniPath);
        return false;
    default:
        return true;
    }
}

// The progress of the data file in the status record.
void PostProgress(CSpoolRun& run) {
    run.s.m_status["Percent"] = PrintProgressText();
    run.qm.PostStatus(run.s.m_status);
}

// Spools the data from the start page on, block by block.
SpoolEnd SpoolBlocks(CSpoolRun& run) {
    CPrintJobState& s = run.s;
    s.m_page = 1;
    for (;;) {
        if (s.m_page < s.m_startPage && !SkipToStartPage(run))
            return s.m_spoolerError < 0 ? SpoolEnd::WriteFailed : SpoolEnd::HeldEarly;

        const WORD n = ReadPrintData(run.qm, run.block.data(), kBlockSize);
        if (n == 0)
            return SpoolEnd::Done;
        std::string written;
        const bool ok = WritePiece(run, std::string_view(run.block.data(), n), written);
        const WORD pages = CountPages(run.qm, written, s.m_pageSeperator);
        if (DetailedPrintLog()) {
            if (pages == 0)
                LogId(LOG_INFO, IDS_PRINTING_PAGE, s.m_page);
            else
                LogId(LOG_INFO, IDS_PRINTING_PAGES, s.m_page, s.m_page + pages);
        }
        s.m_page += pages;
        PostProgress(run);
        if (!ok)
            return SpoolEnd::WriteFailed;
        PrintAbortProc(s.m_printerDC ? s.m_printerDC->GetSafeHdc() : nullptr, 0);
        if (s.m_stopRequest && !HandleStopRequest(run))
            return s.m_spoolerError < 0 ? SpoolEnd::WriteFailed : SpoolEnd::Done;
        if (!g_keepPrinting)
            return SpoolEnd::Done;
    }
}

// A failed write: logged, and the job held unless it was aborted on purpose.
void ReportSpoolError(CPrintJobState& s) {
    const int error = s.m_spoolerError;
    LogId(LOG_ERROR, IDS_SPOOL_ERROR, SpoolErrorText(error).c_str());
    if (error == platform::SP_APPABORT || error == platform::SP_USERABORT)
        return;
    CIniFile job(s.m_jobIniPath);
    CQueueMgr::SetHeld(job, TRUE);
    CQueueMgr::SetPrinting(job, FALSE);
    if (LogPrintOn())
        LogId(LOG_INFO, IDS_HOLDING_JOB, s.m_queueName.c_str(), s.m_status["Seqno"].c_str());
}

} // namespace

WORD CountPages(CQueueMgr& /*queueMgr*/, std::string_view block, const std::string& separator) {
    if (separator.empty())
        return 0;
    WORD count = 0;
    for (std::size_t at = block.find(separator); at != std::string_view::npos;
         at = block.find(separator, at + separator.size()))
        ++count;
    return count;
}

std::string ConvertUnix2Dos(const char* block, std::size_t count) {
    std::string out;
    out.reserve(count + count / 8);
    for (std::size_t i = 0; i < count; ++i) {
        if (block[i] == '\n')
            out += '\r';
        out += block[i];
    }
    return out;
}

void PrintPassThrough(CQueueMgr& queueMgr, CPrintJobState& s) {
    // 1-3. The data, the spooler job and its page.
    s.m_spoolerError = 0;
    if (!OpenDataFile(FALSE, queueMgr)) {
        LogId(LOG_ERROR, IDS_CANT_OPEN_FILE, s.m_dataFilePath.c_str());
        return;
    }
    const int job = platform::OpenJob(s.m_port, s.m_dataFilePath,
                                      s.m_printerDC ? s.m_printerDC->GetSafeHdc() : nullptr);
    if (job < 0) {
        LogId(LOG_ERROR, IDS_CANT_SPOOL_FILE, s.m_dataFilePath.c_str(),
              SpoolErrorText(job).c_str());
        CloseDataFiles(queueMgr);
        return;
    }
    if (const int started = platform::StartSpoolPage(job); started < 0) {
        LogId(LOG_ERROR, IDS_CANT_SPOOL_FILE, s.m_dataFilePath.c_str(),
              SpoolErrorText(started).c_str());
        platform::DeleteJob(job, 0);
        CloseDataFiles(queueMgr);
        return;
    }

    // 4-7. The data from the start page, then the closing separator.
    CSpoolRun run{queueMgr, s, job};
    SpoolEnd end = SpoolBlocks(run);
    if (end == SpoolEnd::HeldEarly)
        HoldBeforeStartPage(s);
    else if (end == SpoolEnd::Done && s.m_rawAddFF && !WriteRaw(run, s.m_pageSeperator))
        end = SpoolEnd::WriteFailed;

    // 8-9. The job prints, or is discarded. A close the spooler refused printed nothing,
    // so with data in the job it counts as a failed write rather than as printed.
    platform::EndSpoolPage(job);
    if (end != SpoolEnd::WriteFailed && g_keepPrinting) {
        if (const int closed = platform::CloseJob(job); closed < 0 && run.written > 0) {
            s.m_spoolerError = closed;
            ReportSpoolError(s);
            g_keepPrinting = FALSE;
        }
    } else {
        if (end == SpoolEnd::WriteFailed) {
            ReportSpoolError(s);
            g_keepPrinting = FALSE;
        }
        platform::DeleteJob(job, 0);
    }
    CloseDataFiles(queueMgr);
}
