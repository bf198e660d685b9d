// The printers the programs know: CUPS destinations and file printers as win.ini shows them.
//
// Stands in for the win.ini sections [devices], [Ports] and [windows] device, and for
// LoadLibrary/FreeLibrary of a printer driver file.
// Built on: libcups (cupsGetDests2, cupsGetDest, a bounded connection to the scheduler) and
// the profile module's win.ini provider hook.
// Differences:
// - [devices] lists every CUPS destination as "<name>=CUPS,CUPS:" ahead of the real
//   [devices] entries; a real entry of the same name wins; names that cannot be a win.ini
//   key or a Device value (holding '=', ',', ';', '[' or ']') and lpoptions instances are
//   left out;
// - a real [devices] entry whose driver is "PDF" is a file printer: its port is a directory
//   and its output lands there as files;
// - [windows] device is the real key when set, else the CUPS default destination as
//   "<name>,CUPS,CUPS:"; [Ports] is the real section plus "CUPS:";
// - LoadLibrary loads no code: "CUPS.DRV" succeeds while the scheduler answers, "PDF.DRV"
//   always, any other name fails with 2 (file not found); CUPS.DRV with the scheduler down
//   fails with 5 (the network error of the driver-load table);
// - a scheduler that does not answer never stalls a caller for long: connections are made
//   with a timeout of one second.
#pragma once

#include "platform/wintypes.h"

#include <string>
#include <vector>

namespace platform {

// The driver and port names of the two kinds of printer.
inline constexpr const char* kCupsDriver = "CUPS";
inline constexpr const char* kCupsPort = "CUPS:";
inline constexpr const char* kPdfDriver = "PDF";

// Error results of LoadLibrary (below 32).
inline constexpr UINT LOADLIBRARY_FILE_NOT_FOUND = 2;
inline constexpr UINT LOADLIBRARY_NETWORK_ERROR = 5;

// Makes win.ini [devices], [Ports] and [windows] device show the printers as above.
// Called once at program start, before anything reads those sections.
void InstallPrinterSections();

// The names of the CUPS destinations usable as win.ini printers, in CUPS's order.
std::vector<std::string> GetCupsDestinations();

// The CUPS default destination, empty when there is none or the scheduler is down.
std::string GetCupsDefaultDestination();

// TRUE when the CUPS scheduler answers a request.
bool IsCupsSchedulerAnswering();

// A handle (32 or more) for "CUPS.DRV" or "PDF.DRV" (any case, any directory), or an
// error code below 32.
UINT LoadLibrary(const std::string& fileName);

// Releases a handle of LoadLibrary; nothing to unload.
void FreeLibrary(UINT handle);

// Compares printer, driver and port names as Windows does: without case.
bool SamePrinterName(const std::string& a, const std::string& b);

} // namespace platform
