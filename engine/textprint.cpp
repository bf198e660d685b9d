// Text page printing: one data file of a text queue as one document, page by page.
#include "engine/textprint.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "engine/outputpaths.h"
#include "engine/printcontrol.h"
#include "engine/printdata.h"
#include "engine/printjobstate.h"
#include "platform/crt.h"
#include "platform/msgbox.h"
#include "platform/textcodec.h"
#include "server/mainframe.h"
#include "server/printengine.h"
#include "server/queuehelpers.h"
#include "server/queuemgr.h"
#include "server/stringids.h"

#include <algorithm>
#include <ctime>

using namespace queuehelpers;

namespace {

constexpr const char* kSettings = "Settings";
constexpr std::size_t kDocNameLength = 31;
// The width of the title in the page header, in characters.
constexpr std::size_t kTitleColumns = 30;

std::string DocumentName(const std::string& title);
std::string UpToLineFeed(const std::string& text);
std::string PageHeaderText(platform::PrinterDC& dc, const CPrintJobState& state);
void PrintPageHeader(platform::PrinterDC& dc, CPrintJobState& state, CQueueMgr& queueMgr);
void PrintBannerPage(platform::PrinterDC& dc, CPrintJobState& state, CQueueMgr& queueMgr);
void HoldJob(CPrintJobState& state, CIniFile& job);
void TellHeld(const std::string& text, int level);
bool HasRoomForText(platform::PrinterDC& dc, const CPrintJobState& state);
void NoteSpoolerError(CPrintJobState& state, int result);
void FinishDocument(platform::PrinterDC& dc, CPrintJobState& state, CIniFile& job);
enum class StopChoice { GoOn, NextLine, EndLoop };
StopChoice AskPrintControl(platform::PrinterDC& dc, CPrintJobState& state, CIniFile& job,
                           int firstDataPage, CQueueMgr& queueMgr);

// The title's first characters: whole UTF-8 sequences in a UTF-8 title, bytes in any other.
std::string DocumentName(const std::string& title) {
    const bool utf8 = platform::IsUtf8Text(title);
    std::size_t end = 0;
    for (std::size_t chars = 0; end < title.size() && chars < kDocNameLength; ++chars)
        end = platform::NextCharStart(title, end, utf8);
    return title.substr(0, end);
}

std::string UpToLineFeed(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The header text of the page: the title padded to its field in characters, and shortened
// from its end, padding first, while the header is wider than the line, then the time, so
// that the page number stays on the page.
std::string PageHeaderText(platform::PrinterDC& dc, const CPrintJobState& state) {
    const std::string& title = state.m_title;
    const bool utf8 = platform::IsUtf8Text(title);
    std::size_t chars = 0;
    for (std::size_t i = 0; i < title.size(); i = platform::NextCharStart(title, i, utf8))
        ++chars;
    const std::string field =
        title + std::string(kTitleColumns - std::min(chars, kTitleColumns), ' ');
    std::string header =
        FormatId(IDS_PAGE_HEADER, state.m_timePrinted.c_str(), field.c_str(), state.m_page);
    const std::size_t start = header.find(field, state.m_timePrinted.size());
    if (start == std::string::npos)
        return header;
    const auto tooWide = [&] {
        if (state.m_lineWidth > 0 && ColumnCount(header) > state.m_lineWidth)
            return true;
        return state.m_printableWidth > 0 && dc.GetTextExtent(header).cx > state.m_printableWidth;
    };
    for (std::size_t end = start + field.size(); end > start && tooWide();) {
        const std::size_t last = platform::CharStart(field, end - start - 1, utf8) + start;
        header.erase(last, end - last);
        end = last;
    }
    // No title left: then the time gives way, from its end.
    for (std::size_t end = start; end > 0 && tooWide(); --end)
        header.erase(end - 1, 1);
    return header;
}

// The header line of a 'p' file at line 1; the text starts at line 3.
void PrintPageHeader(platform::PrinterDC& dc, CPrintJobState& state, CQueueMgr& queueMgr) {
    // The header is a line of its own: the layers of the line being printed wait.
    std::vector<std::string> layers;
    layers.swap(state.m_overprintLayers);
    PrintLine(dc, PageHeaderText(dc, state), state, 1, queueMgr);
    layers.swap(state.m_overprintLayers);
    state.m_nextLine = 3;
}

// The banner page: who sent the job, from where and when, in a frame; always printed,
// whatever page printing starts at.
void PrintBannerPage(platform::PrinterDC& dc, CPrintJobState& state, CQueueMgr& queueMgr) {
    const int startPage = state.m_startPage;
    state.m_startPage = 1;
    state.m_status["Detail"] = LoadString(IDS_DETAIL_BANNER_PAGE);
    queueMgr.PostStatus(state.m_status);

    platform::Pen pen;
    pen.CreatePen(platform::PS_SOLID, 1, platform::RGB(0, 0, 0));
    platform::Pen* oldPen = dc.SelectObject(&pen);
    dc.Rectangle(state.m_left - 10, state.m_top, state.m_printableWidth + 10,
                 14 * state.m_lineHeight);
    const std::string submitted = UpToLineFeed(platform::FormatCTime(state.m_fileInfo.st_mtime));
    PrintLine(dc, FormatId(IDS_BANNER_USER, state.m_userId.c_str()), state, 2, queueMgr);
    PrintLine(dc, FormatId(IDS_BANNER_HOST, state.m_host.c_str()), state, 4, queueMgr);
    PrintLine(dc, FormatId(IDS_BANNER_TITLE, state.m_title.c_str()), state, 6, queueMgr);
    PrintLine(dc, FormatId(IDS_BANNER_SUBMITTED, submitted.c_str()), state, 8, queueMgr);
    PrintLine(dc, FormatId(IDS_BANNER_PRINTED, state.m_timePrinted.c_str()), state, 10, queueMgr);

    // The banner page ends; the header of the next page waits for the start page, so
    // that a skipped page leaves none on the sheet the first printed page uses.
    const char letter = state.m_controlLetter;
    state.m_controlLetter = 0;
    state.m_linesOnPage = 4;
    NewPage(dc, state, TRUE, queueMgr);
    state.m_controlLetter = letter;
    state.m_bannerPage = FALSE;
    state.m_startPage = startPage;
    dc.SelectObject(oldPen);
    pen.DeleteObject();
    if (letter == 'p')
        PrintPageHeader(dc, state, queueMgr);
    state.m_linesOnPage = 0;
}

// Holds the job for the operator: it stays queued and does not print again by itself.
void HoldJob(CPrintJobState& state, CIniFile& job) {
    CQueueMgr::SetHeld(job, TRUE);
    CQueueMgr::SetPrinting(job, FALSE);
    LogId(LOG_INFO, IDS_HOLDING_JOB, state.m_queueName.c_str(),
          job.GetString(kSettings, "Seqno").c_str());
}

// Why a job is held, for the operator: in a message box, and in the log on one line.
void TellHeld(const std::string& text, int level) {
    platform::AfxMessageBox(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    std::string line = text;
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    Log(line, level);
}

// Whether the margins leave room for one line of one character: else every line would
// start a page of its own, or print off the paper.
bool HasRoomForText(platform::PrinterDC& dc, const CPrintJobState& state) {
    return state.m_linesPerPage >= 1 && state.m_printableHeight >= state.m_lineHeight &&
           state.m_printableWidth >= dc.GetTextExtent("M").cx;
}

// A failed page or document call: the first failure is the one reported.
void NoteSpoolerError(CPrintJobState& state, int result) {
    if (result < 0 && state.m_spoolerError == 0)
        state.m_spoolerError = result;
}

// The end of a document that went on to its last line: ended, or aborted and held when
// none of its pages was printed. A document that could not be finished holds the job.
void FinishDocument(platform::PrinterDC& dc, CPrintJobState& state, CIniFile& job) {
    const int ended = dc.EndPage();
    if (ended < 0) {
        LogId(LOG_ERROR, IDS_ENDPAGE_ERROR, SpoolErrorText(ended).c_str());
        NoteSpoolerError(state, ended);
    }
    int result = 0;
    if (state.m_linesOnPage == 0 && state.m_page >= state.m_startPage) {
        // The data holds nothing to print on paper (blank lines, form feeds): the job is
        // done with it.
        result = dc.AbortDoc();
        LogId(LOG_INFO, IDS_NOTHING_TO_PRINT, state.m_dataFilePath.c_str());
    } else if (state.m_linesOnPage == 0) {
        result = dc.AbortDoc();
        CQueueMgr::SetHeld(job, TRUE);
        CQueueMgr::SetPrinting(job, FALSE);
        job.WriteInt(kSettings, "SkiptoPage", 1);
        TellHeld(FormatId(IDS_HOLDING_JOB_AT_PAGE, state.m_queueName.c_str(),
                          job.GetString(kSettings, "Seqno").c_str(), state.m_startPage,
                          state.m_page),
                 LOG_WARNING);
    } else {
        result = dc.EndDoc();
    }
    if (result < 0) {
        LogId(LOG_ERROR, IDS_ENDDOC_ERROR, SpoolErrorText(result).c_str());
        NoteSpoolerError(state, result);
    }
    // What the printer did not take must not count as printed.
    const int error = state.m_spoolerError;
    if (error != 0 && error != platform::SP_APPABORT && error != platform::SP_USERABORT &&
        !CQueueMgr::IsHeld(job))
        HoldJob(state, job);
}

// A stop request: runs the Print Control dialog and carries out the operator's action.
// firstDataPage is the number the data's first page had: 2 after a banner page, else 1.
StopChoice AskPrintControl(platform::PrinterDC& dc, CPrintJobState& state, CIniFile& job,
                           int firstDataPage, CQueueMgr& queueMgr) {
    int page = state.m_page;
    const int action = RunPrintControlDlg(state.m_status, state.m_page, page);
    switch (action) {
    case printcontrol::kPrintNow:
        if (page == state.m_page)
            return StopChoice::NextLine;
        // The page in hand ends here; printing goes on from the page chosen.
        if (const int ended = dc.EndPage(); ended < 0) {
            LogId(LOG_ERROR, IDS_ENDPAGE_ERROR, SpoolErrorText(ended).c_str());
            NoteSpoolerError(state, ended);
        } else {
            NoteSpoolerError(state, dc.StartPage());
            if (state.m_textFont)
                dc.SelectObject(state.m_textFont.get());
        }
        state.m_startPage = page;
        if (page < state.m_page) {
            // The data again from its first line, its pages numbered as the first time, so
            // that printing resumes at the page the operator named; text read ahead is
            // dropped. The page just started is the data's first page again.
            state.m_page = firstDataPage;
            state.m_nextLine = 1;
            state.m_ejectPending = FALSE;
            ResetPendingInput();
            if (!RewindDataFiles(TRUE, queueMgr)) {
                LogId(LOG_ERROR, IDS_CANT_OPEN_FILE, state.m_dataFilePath.c_str());
                g_keepPrinting = FALSE;
                return StopChoice::EndLoop;
            }
            if (state.m_controlLetter == 'p')
                PrintPageHeader(dc, state, queueMgr);
        }
        return StopChoice::NextLine;
    case printcontrol::kPrintLater:
        job.WriteInt(kSettings, "SkiptoPage", static_cast<std::int16_t>(page));
        CQueueMgr::SetHeld(job, TRUE);
        CQueueMgr::SetPrinting(job, FALSE);
        return StopChoice::EndLoop;
    case printcontrol::kEndJobNow:
        return StopChoice::EndLoop;
    case printcontrol::kCancelJob:
        CancelPrintJob(state.m_jobIniPath);
        return StopChoice::EndLoop;
    default:
        return StopChoice::GoOn;
    }
}

} // namespace

void NewPage(platform::PrinterDC& dc, CPrintJobState& state, BOOL startNow, CQueueMgr& queueMgr) {
    // 1. A deferred page starts with its first text.
    if (!startNow) {
        state.m_ejectPending = TRUE;
        state.m_nextLine = 1;
        return;
    }

    // 2-4. The page being left: printed, or skipped with the physical page kept open.
    const bool detail = LogPrintOn() && LogPrintHiOn();
    std::string message;
    if (state.m_page >= state.m_startPage) {
        if (state.m_linesOnPage > 0) {
            const int ended = dc.EndPage();
            if (ended < 0) {
                LogId(LOG_ERROR, IDS_ENDPAGE_ERROR, SpoolErrorText(ended).c_str());
                NoteSpoolerError(state, ended);
                return;
            }
            ++state.m_pagesPrinted;
        }
        if (detail)
            message = FormatId(IDS_PRINTING_PAGE, state.m_page);
        if (state.m_linesOnPage > 0)
            NoteSpoolerError(state, dc.StartPage());
    } else if (detail) {
        message = FormatId(IDS_SKIPPING_PAGE, state.m_page);
    }
    if (!message.empty())
        Log(message, LOG_INFO);

    // 5. The new page's status.
    ++state.m_page;
    state.m_status["Detail"] = FormatId(IDS_PAGE_NUMBER, state.m_page);
    state.m_status["Percent"] = PrintProgressText();
    queueMgr.PostStatus(state.m_status);

    // 6. Its first line.
    state.m_nextLine = 1;
    if (state.m_textFont)
        dc.SelectObject(state.m_textFont.get());
    if (state.m_controlLetter == 'p')
        PrintPageHeader(dc, state, queueMgr);
}

void PrintTextFile(CQueueMgr& queueMgr, CPrintJobState& state, platform::PrinterDC& dc) {
    // 1. The data.
    if (!OpenDataFile(TRUE, queueMgr)) {
        LogId(LOG_ERROR, IDS_CANT_OPEN_FILE, state.m_dataFilePath.c_str());
        return;
    }
    CIniFile job(state.m_jobIniPath);
    if (!HasRoomForText(dc, state)) {
        CQueueMgr::SetHeld(job, TRUE);
        CQueueMgr::SetPrinting(job, FALSE);
        TellHeld(FormatId(IDS_HOLDING_JOB_NO_ROOM, state.m_queueName.c_str(),
                          job.GetString(kSettings, "Seqno").c_str()),
                 LOG_ERROR);
        job.Flush();
        CloseDataFiles(queueMgr);
        return;
    }

    // 2. The document.
    const std::string docName = DocumentName(state.m_title);
    platform::DOCINFO info;
    info.lpszDocName = docName.c_str();
    const int started = dc.StartDoc(info);
    if (started < 0) {
        LogId(LOG_ERROR, IDS_CANT_START_DOCUMENT);
        // Nothing was printed: the job waits for the operator instead of being removed.
        NoteSpoolerError(state, started);
        HoldJob(state, job);
        CloseDataFiles(queueMgr);
        return;
    }

    // 3. The first page.
    NoteSpoolerError(state, dc.StartPage());
    if (state.m_textFont)
        dc.SelectObject(state.m_textFont.get());
    state.m_timePrinted = UpToLineFeed(platform::FormatCTime(std::time(nullptr)));

    // 4-6. Banner page or page header.
    if (state.m_bannerPage) {
        PrintBannerPage(dc, state, queueMgr);
    } else if (state.m_controlLetter == 'p') {
        state.m_page = 1;
        PrintPageHeader(dc, state, queueMgr);
    }
    const int firstDataPage = state.m_page;
    state.m_status["Detail"] = FormatId(IDS_PAGE_NUMBER, 1);
    queueMgr.PostStatus(state.m_status);

    // 7-8. The lines, split at their form feeds.
    ResetPendingInput();
    std::string line;
    while (GetNextLine(line, state, queueMgr)) {
        // Every form feed ends a page. An empty line takes its line as a blank one does;
        // the text after a form feed only when there is some.
        // Each piece overprints on its own.
        bool fed = false;
        for (std::size_t f = line.find('\f'); f != std::string::npos; f = line.find('\f')) {
            if (f > 0) {
                std::string piece = line.substr(0, f);
                SplitOverstrike(piece, state);
                PrintLine(dc, std::move(piece), state, -1, queueMgr);
            }
            NewPage(dc, state, state.m_suppressBlankPage ? FALSE : TRUE, queueMgr);
            line.erase(0, f + 1);
            fed = true;
        }
        if (fed)
            SplitOverstrike(line, state);
        if (!fed || !line.empty())
            PrintLine(dc, std::move(line), state, -1, queueMgr);

        // The operator's stop: the Print Control dialog decides how the job goes on.
        if (state.m_stopRequest) {
            state.m_stopRequest = FALSE;
            const StopChoice choice = AskPrintControl(dc, state, job, firstDataPage, queueMgr);
            if (choice == StopChoice::EndLoop)
                break;
            if (choice == StopChoice::NextLine)
                continue;
        }
        // Cancelled while the printer driver served other requests (a client's removal).
        if (!g_keepPrinting)
            break;
        if (state.m_spoolerError != 0) {
            LogId(LOG_WARNING, IDS_PRINT_INTERRUPTION,
                  SpoolErrorText(state.m_spoolerError).c_str());
            if (state.m_spoolerError != platform::SP_APPABORT &&
                state.m_spoolerError != platform::SP_USERABORT)
                HoldJob(state, job);
            g_keepPrinting = FALSE;
            break;
        }
    }

    // 9. The end of the document.
    if (g_keepPrinting) {
        FinishDocument(dc, state, job);
    } else {
        const int aborted = dc.AbortDoc();
        if (aborted < 0)
            LogId(LOG_ERROR, IDS_ENDDOC_ERROR, SpoolErrorText(aborted).c_str());
    }

    // 10. Whichever way the loop ended.
    job.Flush();
    CloseDataFiles(queueMgr);
}
