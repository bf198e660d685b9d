// The print engine's record, its globals, the abort procedure and the error tables.
#include "engine/printjobstate.h"

#include "engine/printjob.h"
#include "platform/messages.h"

#include <algorithm>

BOOL g_keepPrinting = TRUE;
std::int64_t g_bytesRead = 0;
std::int64_t g_bytesTotal = 0;

CPrintJobState& GetPrintJobState() {
    static CPrintJobState state;
    return state;
}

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
    return g_keepPrinting;
}

std::string PrintProgressText() {
    std::int64_t tenths = 0;
    if (g_bytesTotal > 0)
        tenths = std::clamp<std::int64_t>(g_bytesRead, 0, g_bytesTotal) * 1000 / g_bytesTotal;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
}

const std::array<CErrorTextId, 16> kLibraryErrorTable{{{0, 321},
                                                       {2, 322},
                                                       {3, 323},
                                                       {5, 324},
                                                       {6, 325},
                                                       {8, 326},
                                                       {10, 327},
                                                       {11, 328},
                                                       {12, 329},
                                                       {13, 330},
                                                       {14, 331},
                                                       {15, 332},
                                                       {16, 333},
                                                       {19, 334},
                                                       {20, 335},
                                                       {21, 336}}};

const std::array<CErrorTextId, 16> kProgramErrorTable{{{0, 11},
                                                       {2, 12},
                                                       {3, 13},
                                                       {5, 14},
                                                       {6, 15},
                                                       {8, 16},
                                                       {10, 17},
                                                       {11, 18},
                                                       {12, 19},
                                                       {13, 20},
                                                       {14, 21},
                                                       {15, 22},
                                                       {16, 23},
                                                       {19, 24},
                                                       {20, 25},
                                                       {21, 26}}};

UINT FindErrorTextId(const std::array<CErrorTextId, 16>& table, UINT code) {
    for (const CErrorTextId& row : table) {
        if (row.code == code)
            return row.id;
    }
    return 0;
}
