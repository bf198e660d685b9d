// CTextSettings: a text queue's layout settings as its queue.ini stores them, and their
// margins in device units of a printer.
//
// Design notes:
// - The print engine reads a queue's settings here for each job (ReadSettings) and turns
//   the margins into device units (ComputePrintMargins); the Text Setup dialog edits the
//   same record, so both read and write the same keys.
// - The margins are kept in m_Units; after ComputePrintMargins they are device units.
#pragma once

#include "platform/printdc.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <string>

// One row of the margin unit table.
struct CMarginUnit {
    const char* key; // stored in [Margins] Units
    UINT textId;     // the text the dialog shows
    double toInches;
    double fromInches;
};
extern const CMarginUnit MarginUnits[4];

// The row of a Units text (exact, case-sensitive), or null: such margins are inches.
const CMarginUnit* FindMarginUnit(const std::string& key);
// x rounded, halves up.
std::int16_t RoundHalfUp(double x);

class CTextSettings {
public:
    // ---- The settings record ----
    BOOL m_CtrlStrip = FALSE;
    BOOL m_NoBanner = FALSE;
    std::string m_queueName;
    double m_Bottom = 0.5;
    double m_Left = 0.5;
    double m_Right = 0.5;
    double m_Top = 0.5;
    BOOL m_LineWrap = FALSE;
    BOOL m_UsePageHeight = FALSE;
    BOOL m_UseLineWidth = FALSE;
    std::int16_t m_PageHeight = 0;
    std::int16_t m_LineWidth = 0;
    BOOL m_ScaleFont = FALSE;
    BOOL m_SuppressBlankPage = FALSE;
    BOOL m_UseLinesPerInch = FALSE;
    double m_LinesPerInch = 0.0;
    BOOL m_CrOvr = FALSE;
    std::string m_Units = "Inches";

    // Fills the settings from the queue.ini at path (defaults for what is missing).
    void ReadSettings(const std::string& queueIniPath);
    // Turns the margins into device units of dc, Top and Left from the printable origin,
    // and gives the size of the area between them.
    void ComputePrintMargins(platform::PrinterDC& dc, std::int16_t& printableHeight,
                             std::int16_t& printableWidth);
    // Multiply the margins by the factor of m_Units to or from inches.
    void MarginsToInches();
    void MarginsFromInches();
};
