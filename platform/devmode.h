// Printer settings blocks (DEVMODE, DEVNAMES) and the printer-setup dialog.
//
// Stands in for the Windows 3.1 DEVMODE and DEVNAMES structures and the Print Setup
// common dialog (PrintDlg with PD_PRINTSETUP).
// Built on: our own little-endian byte layout, libcups (cupsGetDests2) and Qt Widgets.
// Differences:
// - a DEVMODE block is the 68-byte public part (version 0x030A, size 68) followed by the
//   driver-extra bytes, which hold the destination's CUPS options, each "name=value" ended
//   by a NUL; no printer driver adds private bytes; options that would make the block
//   longer than 2047 bytes (what a queue.ini gives back whole) are left out;
// - a block read back is checked: a short block, a size field outside the block or an
//   extra part running past its end gives no settings (or the options that fit) instead
//   of reading past the data; option names other than letters, digits, '-', '_' and '.'
//   are dropped, so stored bytes never turn into other requests;
// - the dialog is our own on the CUPS destination list plus the file printers of win.ini,
//   since Qt's print dialog hides the CUPS options; it never waits without a display;
// - a DEVNAMES block that the dialog returns is as long as its names need (72 bytes at
//   least), so a file printer's directory is never cut.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace platform {

inline constexpr WORD DM_SPECVERSION = 0x030A;
inline constexpr size_t kDevModeSize = 68;
inline constexpr size_t kDevNamesSize = 72;

// dmFields bits.
inline constexpr DWORD DM_ORIENTATION = 0x00000001;
inline constexpr DWORD DM_PAPERSIZE = 0x00000002;
inline constexpr DWORD DM_PAPERLENGTH = 0x00000004;
inline constexpr DWORD DM_PAPERWIDTH = 0x00000008;
inline constexpr DWORD DM_SCALE = 0x00000010;
inline constexpr DWORD DM_COPIES = 0x00000100;
inline constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
inline constexpr DWORD DM_PRINTQUALITY = 0x00000400;
inline constexpr DWORD DM_COLOR = 0x00000800;
inline constexpr DWORD DM_DUPLEX = 0x00001000;
inline constexpr DWORD DM_YRESOLUTION = 0x00002000;
inline constexpr DWORD DM_TTOPTION = 0x00004000;

inline constexpr std::int16_t DMORIENT_PORTRAIT = 1;
inline constexpr std::int16_t DMORIENT_LANDSCAPE = 2;

inline constexpr std::int16_t DMPAPER_LETTER = 1;
inline constexpr std::int16_t DMPAPER_LEGAL = 5;
inline constexpr std::int16_t DMPAPER_EXECUTIVE = 7;
inline constexpr std::int16_t DMPAPER_A3 = 8;
inline constexpr std::int16_t DMPAPER_A4 = 9;
inline constexpr std::int16_t DMPAPER_A5 = 11;

inline constexpr std::int16_t DMCOLOR_MONOCHROME = 1;
inline constexpr std::int16_t DMCOLOR_COLOR = 2;

inline constexpr std::int16_t DMDUP_SIMPLEX = 1;
inline constexpr std::int16_t DMDUP_VERTICAL = 2;
inline constexpr std::int16_t DMDUP_HORIZONTAL = 3;

// Result of PrinterSetupDialog when there is no printer to set up.
inline constexpr int PDERR_NODEFAULTPRN = 0x1008;

// The fields of a DEVMODE block, in the order of its bytes.
struct DevMode {
    std::string dmDeviceName; // at most 31 characters are stored
    WORD dmSpecVersion = DM_SPECVERSION;
    WORD dmDriverVersion = 0;
    DWORD dmFields = 0;
    std::int16_t dmOrientation = 0;
    std::int16_t dmPaperSize = 0;
    std::int16_t dmPaperLength = 0; // tenths of a millimetre
    std::int16_t dmPaperWidth = 0;
    std::int16_t dmScale = 0;
    std::int16_t dmCopies = 0;
    std::int16_t dmDefaultSource = 0;
    std::int16_t dmPrintQuality = 0; // dots per inch when positive
    std::int16_t dmColor = 0;
    std::int16_t dmDuplex = 0;
    std::int16_t dmYResolution = 0;
    std::int16_t dmTTOption = 0;
    // The driver-extra part: CUPS options of the destination.
    std::vector<std::pair<std::string, std::string>> options;
};

// The bytes of a DEVMODE block: 68 bytes, then the options.
std::string EncodeDevMode(const DevMode& dm);

// Reads a DEVMODE block (it may be longer than its contents). FALSE when it holds no
// usable DEVMODE; options that do not fit or have bad names are dropped.
bool DecodeDevMode(const std::string& block, DevMode& dm);

// The names of a DEVNAMES block.
struct DevNames {
    std::string driver;
    std::string device;
    std::string port;
};

// A DEVNAMES block of 72 bytes: offsets 8, then driver, device (cut to 31 characters) and
// port, each ended by a NUL. Names that still do not fit are shortened, the port first,
// then the driver; the block is never overrun.
std::string EncodeDevNames(const DevNames& names);

// Reads a DEVNAMES block; FALSE when an offset lies outside it or a name is not ended.
bool DecodeDevNames(const std::string& block, DevNames& names);

// Runs the printer-setup dialog on the printer of devNames (the win.ini default printer
// when empty) with the settings of devMode. IDOK with both blocks filled from the
// choices, IDCANCEL leaving them as they were, or PDERR_NODEFAULTPRN when there is no
// printer at all. With help (PD_SHOWHELP) the dialog has a Help button that runs it.
int PrinterSetupDialog(QWidget* parent, std::string& devMode, std::string& devNames,
                       const std::function<void()>& help = {});

} // namespace platform
