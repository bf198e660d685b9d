// CPrintJobState: the print engine's one record of the job being printed, and its globals.
//
// Design notes:
// - One job prints at a time, inside the handler of WM_CHECK_PRINT_JOBS. PrintJob fills
//   the record at the start of a job; the data stream and the output paths read and
//   update it; other handlers that run while the engine pumps messages may only ask
//   IsPrintEngineBusy, RequestPrintControl and IsFilterRunning.
// - busy: 0 at start (ResetPrintState), 1 from the moment a job is accepted until
//   PrintJob returns. stop request: set by RequestPrintControl while busy, cleared by the
//   output path that opens the Print Control dialog. g_keepPrinting: 1 at the start of
//   every job, 0 once the job is ended, cancelled or abandoned; PrintAbortProc returns it.
// - The printer device context and the fonts are owned here from their creation in
//   PrintJob until the end of the job.
#pragma once

#include "platform/crt.h"
#include "platform/printdc.h"
#include "platform/wintypes.h"
#include "server/statusrecord.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPrintJobState {
public:
    CPrintJobState() = default;
    CPrintJobState(const CPrintJobState&) = delete;
    CPrintJobState& operator=(const CPrintJobState&) = delete;

    // ---- Job identity and control-file values ----
    std::string m_queueName;
    std::string m_jobIniPath;
    std::string m_userId;
    std::string m_host;
    std::string m_class;  // Host when empty
    std::string m_banner; // empty for "<nobody>"
    std::string m_job;
    std::string m_name; // Name<n> of the current data file, else Title
    std::string m_device;
    std::string m_port;
    std::string m_driver; // without extension
    std::string m_title;
    std::string m_dataFilePath;
    std::string m_filter;
    std::string m_workDir;
    std::string m_extension;
    std::string m_filterFilename;
    std::string m_timePrinted;

    // ---- Printer fonts and layout (text queues) ----
    std::unique_ptr<platform::Font> m_textFont;
    std::unique_ptr<platform::Font> m_boldFont;
    platform::LOGFONT m_fontDesc{};
    BOOL m_busy = FALSE;
    BOOL m_stopRequest = FALSE;
    // The job was cancelled (CancelPrintJob): no further data file prints, and the job's
    // files go when PrintJob returns, held or not.
    BOOL m_cancelled = FALSE;
    BOOL m_bannerPage = FALSE;
    BOOL m_ctrlStrip = FALSE;
    BOOL m_lineWrap = FALSE;
    BOOL m_scaleFont = FALSE;
    BOOL m_suppressBlankPage = FALSE;
    BOOL m_useLinesPerInch = FALSE;
    double m_inchesPerLine = 0.0;
    int m_pixelsPerInch = 0;
    BOOL m_ejectPending = FALSE;
    int m_queueType = 0; // 0 text, 1 pass-through, 2 filter, 3 name only
    int m_fileNo = 0;    // current data file, from 1
    int m_fileCount = 0;
    int m_top = 0;
    int m_left = 0;
    int m_printableHeight = 0;
    int m_printableWidth = 0;
    int m_page = 0;
    int m_startPage = 0;
    int m_lineHeight = 0;
    int m_linesPerPage = 0;
    int m_nextLine = 0;
    int m_lineWidth = 0;  // characters per line, 0 unlimited
    int m_pageHeight = 0; // lines per page at most, 0 no limit
    int m_pagesPrinted = 0;
    int m_linesOnPage = 0;
    BOOL m_crOvr = FALSE;
    BOOL m_stripPcl = FALSE;
    std::vector<std::string> m_overprintLayers;
    std::string m_pageSeperator;
    int m_showFilter = 0;
    BOOL m_rawUnix2DOS = FALSE;
    BOOL m_rawAddFF = FALSE;

    // ---- Print data options ----
    BOOL m_doInsertBytes = FALSE;
    BOOL m_doAppendBytes = FALSE;
    BOOL m_doInsertFile = FALSE;
    BOOL m_doAppendFile = FALSE;
    std::string m_insertBytes;
    std::string m_appendBytes;
    std::string m_insertFilename;
    std::string m_appendFilename;
    BOOL m_removeBytes = FALSE;
    int m_removeBytesCount = 0;
    BOOL m_useTranslate = FALSE;
    std::string m_xlatTbl;
    std::array<unsigned char, 256> m_translationTable{};
    BOOL m_filterUnix2DOS = FALSE;

    // ---- Printer, status and files ----
    std::unique_ptr<platform::PrinterDC> m_printerDC;
    int m_spoolerError = 0; // last negative SP_ result, 0 when none
    char m_controlLetter = 0;
    CStatusRecord m_status;
    std::unique_ptr<platform::CrtFile> m_dataFile; // the open data file of the stream
    struct stat m_fileInfo {};
    UINT m_filterInstance = 0;
    std::string m_filterInputPath;
    std::string m_queueIniPath;
    int m_copies = 1;
};

// The engine's record.
CPrintJobState& GetPrintJobState();

// Engine globals: see the design notes.
extern BOOL g_keepPrinting;
// Bytes the data stream delivered for the current data file, and all it will deliver.
// 64 bits, so progress of large files never overflows.
extern std::int64_t g_bytesRead;
extern std::int64_t g_bytesTotal;

// TRUE and sets the stop request when a job prints (busy exactly 1); else FALSE.
BOOL RequestPrintControl();

// The abort procedure of the printer device context: dispatches waiting messages while
// the job may go on, and returns g_keepPrinting (FALSE abandons the document).
BOOL PrintAbortProc(platform::HDC hdc, int error);

// The progress of the current data file as "%d.%d%%" (tenths of a percent), from
// g_bytesRead against g_bytesTotal.
std::string PrintProgressText();

// One row of an error table: a platform error code and the string id of its text.
struct CErrorTextId {
    UINT code;
    UINT id;
};

// Driver-load errors (LoadLibrary results below 32) and filter-start errors (WinExec).
extern const std::array<CErrorTextId, 16> kLibraryErrorTable;
extern const std::array<CErrorTextId, 16> kProgramErrorTable;

// The string id of code in table, 0 when the table has none.
UINT FindErrorTextId(const std::array<CErrorTextId, 16>& table, UINT code);
