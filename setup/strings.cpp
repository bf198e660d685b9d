// The setup program's string table: every text it shows, by resource id.
#include "common/stringtable.h"
#include "setup/stringids.h"

#include <array>

namespace {

// Sorted by id; lookups use binary search.
constexpr std::array kEntries = std::to_array<StringEntry>({
    {IDS_WINSOCK_REQUIRED, "You must install WinSock\nBEFORE Volen"},
    {IDS_NO_SOURCE_FILES, "Can't find the installation source files!"},
    {IDS_INSTALL_COMPLETE, "Volen installation is complete"},
    {IDS_INSTALL_FAILED, "Volen installation failed"},
    {IDS_NO_SYSTEM_DIRECTORY, "Failed to get the system directory!"},
    {IDS_SOURCE_OPENED_INCORRECTLY, "The source file was opened incorrectly."},
    {IDS_TOO_MANY_COMPRESSED_FILES, "Can't open more than 16 compressed files at once."},
    {IDS_GLOBALLOCK_FAILED, "The internal Windows call to the GlobalLock function failed."},
    {IDS_SOURCE_FORMAT_INVALID, "The source file format is invalid."},
    {IDS_UNKNOWN_COMPRESSION,
     "The file was compressed with an unrecognized compression algorithm."},
    {IDS_CANT_CONNECT_PROGMAN, "Can't connect to the Program Manager"},
    {IDS_CONFIGURE_QUEUE_PRINTER,
     "Setup is about to configure the\n'%s' printer for queue '%s'.\nPress Yes to proceed, "
     "No to go to the next queue,\nor Cancel to stop configuring."},
    {IDS_CANT_OPEN_INPUT_FILE, "Error opening input file\n%s"},
    {IDS_UNKNOWN_ERROR, "Unknown error %d"},
    {IDS_NO_DEFAULT_PRINTER_FOR_QUEUE,
     "Setup attempted to load printer info for\nqueue '%s': no default Windows printer!"},
    {IDS_PROGRAM_MANAGER, "Program manager ..."},
    {IDS_CANT_CREATE_TARGET_DIR, "Unable to create target directory\n"},
    {IDS_COPYING, "Copying"},
    {IDS_CANT_OPEN_INPUT, "Error opening input file\n"},
    {IDS_CANT_OPEN_OUTPUT, "Failed to open output file"},
    {IDS_CANT_WRITE_OUTPUT, "Failed to write output file"},
    {IDS_CANT_READ_INPUT, "Failed to read input file"},
    {IDS_FILE_OUTSIDE_INSTALLATION, "SETUP.INF names a file outside the installation:\n"},
    {IDS_TEMP_DIRECTORY_EXPAND_FAILED,
     "Can't expand into the temporary directory %s:\n%s\nIt needs %s KB free there."},
    {IDS_TARGET_DIRECTORY_NOT_WRITABLE, "The target directory can't be written:\n%s\n%s"},
    {IDS_CANT_WRITE_MENU_FILE, "Can't write the menu file\n%s"},
    {AFX_IDS_APP_TITLE, "Volen Install"},
});

// The lambda runs at compile time and compares each id with the one before it. Using >= rejects
// equal ids as well as falling ones: 23 listed twice, or 100 placed before 27, stops the build. A
// binary search over ids out of order could miss an entry that is there, so a new entry goes in at
// its place by number, not at the end.
static_assert(
    [] {
        for (std::size_t i = 1; i < kEntries.size(); ++i) {
            if (kEntries[i - 1].id >= kEntries[i].id)
                return false;
        }
        return true;
    }(),
    "string table ids must be sorted and unique");
// Adding a text takes three edits that agree: the id in stringids.h, the entry here and
// kStringIdCount. An entry added without raising the count makes 28 against 27 and stops the
// build.
static_assert(kEntries.size() == kStringIdCount,
              "every string id has its text and every text its id");

} // namespace

// The span is a view of kEntries and copies nothing; it stays valid for the whole run because the
// array has static storage. Both are set up at compile time, so static initialisers of other files
// can already read the table.
const std::span<const StringEntry> kStringTable{kEntries};
