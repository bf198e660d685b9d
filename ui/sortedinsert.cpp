// Case-insensitive sorted insertion.
#include "ui/sortedinsert.h"

#include <QComboBox>
#include <QListWidget>

#include <algorithm>
#include <strings.h>

// Finds the place for a new entry by binary search and inserts it there, for vectors, list widgets
// and combo boxes. The entries must already be in this order. The vector version compares bytes
// with strcasecmp and the widget versions compare QStrings, so non-ASCII names may sort
// differently.
int CompareNoCase(const std::string& a, const std::string& b) {
    return ::strcasecmp(a.c_str(), b.c_str());
}

std::size_t InsertSortedNoCase(std::vector<std::string>& list, const std::string& text) {
    const auto at =
        std::upper_bound(list.begin(), list.end(), text,
                         [](const auto& x, const auto& y) { return CompareNoCase(x, y) < 0; });
    // Taken before the insert, which may move the storage and make the iterator invalid.
    const auto index = static_cast<std::size_t>(at - list.begin());
    list.insert(at, text);
    return index;
}

namespace {

// The first index whose entry sorts after text.
template <typename TextAt> int UpperBound(int count, const QString& text, TextAt textAt) {
    // The answer stays within lo and hi. For "b" among a, B, c: mid 1 is equal, so lo becomes 2;
    // mid 2 sorts after, so hi becomes 2, and 2 is returned.
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (QString::compare(text, textAt(mid), Qt::CaseInsensitive) < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

} // namespace

int InsertSortedNoCase(QListWidget& list, const QString& text) {
    const int at = UpperBound(list.count(), text, [&](int i) { return list.item(i)->text(); });
    list.insertItem(at, text);
    return at;
}

int InsertSortedNoCase(QComboBox& combo, const QString& text) {
    const int at = UpperBound(combo.count(), text, [&](int i) { return combo.itemText(i); });
    combo.insertItem(at, text);
    return at;
}
