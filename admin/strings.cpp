// The administrator program's string table: every text it shows, by resource id.
#include "common/stringtable.h"

#include <array>

namespace {

// Sorted by id; lookups use binary search.
constexpr std::array kEntries = std::to_array<StringEntry>({
    {3, "You need to run Volen before you can use this option."},
    {4, "This directory setting has not changed!"},
    {5, "This queue is busy now!\nPlease try again in a moment.\nYou might consider using Volen to "
        "disable the queue temporarily."},
    {6, "This directory is already in use by another queue."},
    {64, "Normal"},
    {65, "Icon"},
    {66, "Full screen"},
    {67, "Hidden"},
    {179, "An error occurred making directory\n%s :\n%s"},
    {192, "Select Directory"},
    {193, "Select"},
    {57344, "Volen Administrator 1.2"},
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
