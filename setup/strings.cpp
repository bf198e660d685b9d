// The setup program's string table: every text it shows, by resource id.
#include "common/stringtable.h"

#include <array>

namespace {

// Sorted by id; lookups use binary search.
constexpr std::array kEntries = std::to_array<StringEntry>({
    {3, "You must install WinSock\nBEFORE Volen"},
    {4, "Can't find the installation source files!"},
    {5, "Volen installation is complete"},
    {6, "Volen installation failed"},
    {7, "Failed to get the system directory!"},
    {8, "The source file was opened incorrectly."},
    {9, "Can't open more than 16 compressed files at once."},
    {10, "The internal Windows call to the GlobalLock function failed."},
    {11, "The source file format is invalid."},
    {12, "The file was compressed with an unrecognized compression algorithm."},
    {15, "Can't connect to the Program Manager"},
    {16, "Setup is about to configure the\n'%s' printer for queue '%s'.\nPress Yes to proceed, "
         "No to go to the next queue,\nor Cancel to stop configuring."},
    {17, "Error opening input file\n%s"},
    {18, "Unknown error %d"},
    {19, "Setup attempted to load printer info for\nqueue '%s': no default Windows printer!"},
    {20, "Program manager ..."},
    {21, "Unable to create target directory\n"},
    {22, "Copying"},
    {23, "Error opening input file\n"},
    {24, "Failed to open output file"},
    {25, "Failed to write output file"},
    {26, "Failed to read input file"},
    {27, "SETUP.INF names a file outside the installation:\n"},
    {100, "Can't expand into the temporary directory %s:\n%s\nIt needs %s KB free there."},
    {101, "The target directory can't be written:\n%s\n%s"},
    {102, "Can't write the menu file\n%s"},
    {57344, "Volen Install"},
});

static_assert(
    [] {
        for (std::size_t i = 1; i < kEntries.size(); ++i) {
            if (kEntries[i - 1].id >= kEntries[i].id)
                return false;
        }
        return true;
    }(),
    "string table ids must be sorted and unique");

} // namespace

const std::span<const StringEntry> kStringTable{kEntries};
