// The print engine's record, its globals, the abort procedure and the error tables.
#include "engine/printjobstate.h"

#include "platform/messages.h"
#include "server/printengine.h"
#include "server/stringids.h"

#include <algorithm>

// Keeps the one job record and the progress globals that the print engine shares with message
// handlers, and maps platform error codes to text ids. PrintAbortProc pumps messages in the middle
// of a document, so handlers run while a job is half done; they look at the busy flag and leave a
// stop request in the record instead of touching the output.
BOOL g_keepPrinting = TRUE;
std::int64_t g_bytesRead = 0;
std::int64_t g_bytesTotal = 0;

CPrintJobState& GetPrintJobState() {
    // Built on the first call and kept until the program ends; it cannot be copied, so callers
    // must bind a reference.
    static CPrintJobState state;
    return state;
}

// Releases the fonts, printer device context and data file and clears the flags and the spooler
// error. Names, layout values and the three globals keep their last contents.
void ResetPrintState() {
    CPrintJobState& s = GetPrintJobState();
    s.m_textFont.reset();
    s.m_boldFont.reset();
    s.m_fontDesc = platform::LOGFONT{};
    s.m_printerDC.reset();
    s.m_dataFile.reset();
    s.m_filterInstance = 0;
    s.m_stopRequest = FALSE;
    s.m_cancelled = FALSE;
    s.m_busy = FALSE;
    s.m_spoolerError = 0;
}

// CheckForPrintJobs returns at once while this is TRUE, which keeps a second job from starting
// inside the messages PrintAbortProc pumps.
BOOL IsPrintEngineBusy() {
    return GetPrintJobState().m_busy;
}

BOOL RequestPrintControl() {
    CPrintJobState& s = GetPrintJobState();
    if (s.m_busy != 1)
        return FALSE;
    s.m_stopRequest = TRUE;
    return TRUE;
}

BOOL PrintAbortProc(platform::HDC /*hdc*/, int /*error*/) {
    // Every message of the program is served while the printer works; a request to
    // check for print jobs among them returns at once, since the engine is busy.
    if (g_keepPrinting)
        platform::PumpMessages();
    // Read again after the pump, so a flag cleared by a handler meanwhile takes effect in this
    // same call.
    return g_keepPrinting;
}

std::string PrintProgressText() {
    std::int64_t tenths = 0;
    // The guard avoids a division by zero and leaves "0.0%". The division cuts off: 1234 of 5000
    // bytes gives 246, shown as "24.6%", so 100.0% appears only when all bytes are read.
    if (g_bytesTotal > 0)
        tenths = std::clamp<std::int64_t>(g_bytesRead, 0, g_bytesTotal) * 1000 / g_bytesTotal;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
}

// FindErrorTextId takes exactly 16 rows, so a new row means changing the size in the header, in
// both tables and in that function.
const std::array<CErrorTextId, 16> kLibraryErrorTable{{{0, IDS_DRIVER_OUT_OF_MEMORY},
                                                       {2, IDS_DRIVER_FILE_NOT_FOUND},
                                                       {3, IDS_DRIVER_PATH_NOT_FOUND},
                                                       {5, IDS_DRIVER_SHARING_ERROR},
                                                       {6, IDS_DRIVER_SEPARATE_DATA_SEGMENTS},
                                                       {8, IDS_DRIVER_INSUFFICIENT_MEMORY},
                                                       {10, IDS_DRIVER_WRONG_WINDOWS_VERSION},
                                                       {11, IDS_DRIVER_INVALID_EXE},
                                                       {12, IDS_DRIVER_OTHER_OS},
                                                       {13, IDS_DRIVER_FOR_MS_DOS_4},
                                                       {14, IDS_DRIVER_UNKNOWN_TYPE},
                                                       {15, IDS_DRIVER_REAL_MODE},
                                                       {16, IDS_DRIVER_SECOND_INSTANCE},
                                                       {19, IDS_DRIVER_COMPRESSED},
                                                       {20, IDS_DRIVER_INVALID_DLL},
                                                       {21, IDS_DRIVER_NEEDS_WIN32S}}};

const std::array<CErrorTextId, 16> kProgramErrorTable{{{0, IDS_EXEC_OUT_OF_MEMORY},
                                                       {2, IDS_EXEC_FILE_NOT_FOUND},
                                                       {3, IDS_EXEC_PATH_NOT_FOUND},
                                                       {5, IDS_EXEC_SHARING_ERROR},
                                                       {6, IDS_EXEC_SEPARATE_DATA_SEGMENTS},
                                                       {8, IDS_EXEC_INSUFFICIENT_MEMORY},
                                                       {10, IDS_EXEC_WRONG_WINDOWS_VERSION},
                                                       {11, IDS_EXEC_INVALID_EXE},
                                                       {12, IDS_EXEC_OTHER_OS},
                                                       {13, IDS_EXEC_FOR_MS_DOS_4},
                                                       {14, IDS_EXEC_UNKNOWN_TYPE},
                                                       {15, IDS_EXEC_REAL_MODE},
                                                       {16, IDS_EXEC_SECOND_INSTANCE},
                                                       {19, IDS_EXEC_COMPRESSED},
                                                       {20, IDS_EXEC_INVALID_DLL},
                                                       {21, IDS_EXEC_NEEDS_WIN32S}}};

// The first matching row wins. Code 0 has a row of its own, so test the returned id, not the code,
// for a miss; code 4 has no row.
UINT FindErrorTextId(const std::array<CErrorTextId, 16>& table, UINT code) {
    for (const CErrorTextId& row : table) {
        if (row.code == code)
            return row.id;
    }
    return 0;
}
