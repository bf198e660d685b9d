// Lookup in the program's string table.
#include "common/stringtable.h"

#include <algorithm>

std::string LoadString(UINT id) {
    const auto it = std::lower_bound(kStringTable.begin(), kStringTable.end(), id,
                                     [](const StringEntry& e, UINT v) { return e.id < v; });
    // For an absent id the search stops at the next larger one, hence the comparison; a null text
    // must not reach std::string's constructor.
    if (it == kStringTable.end() || it->id != id || !it->text)
        return {};
    return it->text;
}

int AfxMessageBox(UINT id, UINT type) {
    return platform::AfxMessageBox(LoadString(id), type);
}
