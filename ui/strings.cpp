// The server's string table: every text it shows, logs or replies with, by resource id.
#include "common/stringtable.h"

#include <array>

namespace {

// Sorted by id; lookups use binary search.
constexpr std::array kEntries = std::to_array<StringEntry>({
    {154, "Unknown message id %d"},
    {155, "Time: %s"},
    {210, "Unknown string id: %u"},
});

static_assert([] {
    for (std::size_t i = 1; i < kEntries.size(); ++i) {
        if (kEntries[i - 1].id >= kEntries[i].id)
            return false;
    }
    return true;
}(), "string table ids must be sorted and unique");

} // namespace

const std::span<const StringEntry> kStringTable{kEntries};
