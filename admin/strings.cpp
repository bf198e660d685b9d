// The administrator program's string table: every text it shows, by resource id.
#include "admin/stringids.h"
#include "common/stringtable.h"

#include <array>

namespace {

// Sorted by id; lookups use binary search.
constexpr std::array kEntries = std::to_array<StringEntry>({
    {IDS_VOLEN_NOT_RUNNING, "You need to run Volen before you can use this option."},
    {IDS_DIRECTORY_UNCHANGED, "This directory setting has not changed!"},
    {IDS_QUEUE_BUSY,
     "This queue is busy now!\nPlease try again in a moment.\nYou might consider using Volen to "
     "disable the queue temporarily."},
    {IDS_DIRECTORY_USED_BY_QUEUE, "This directory is already in use by another queue."},
    {IDS_SHOW_NORMAL, "Normal"},
    {IDS_SHOW_ICON, "Icon"},
    {IDS_SHOW_FULL_SCREEN, "Full screen"},
    {IDS_SHOW_HIDDEN, "Hidden"},
    {IDS_CANT_MAKE_DIRECTORY, "An error occurred making directory\n%s :\n%s"},
    {IDS_SELECT_DIRECTORY, "Select Directory"},
    {IDS_SELECT, "Select"},
    {IDS_NOT_A_DIRECTORY, "Cannot select directory\n%s :\n%s"},
    {AFX_IDS_APP_TITLE, "Volen Administrator 1.2"},
});

// Runs at compile time, so an entry put in the wrong place stops the build; at run time a binary
// search could miss it.
static_assert(
    [] {
        for (std::size_t i = 1; i < kEntries.size(); ++i) {
            // Equal ids fail too: 6 followed by 64 passes, 6 followed by 6 or 5 does not.
            if (kEntries[i - 1].id >= kEntries[i].id)
                return false;
        }
        return true;
    }(),
    "string table ids must be sorted and unique");
// The array takes its size from the list, so adding or removing a text also means changing
// kStringIdCount.
static_assert(kEntries.size() == kStringIdCount,
              "every string id has its text and every text its id");

} // namespace

// A view, not a copy: kEntries has static storage, so the span stays valid until the program ends.
const std::span<const StringEntry> kStringTable{kEntries};
