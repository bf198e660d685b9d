// Sorting jobs by the order their numbers were given.
#include "common/jobnumbers.h"

#include <algorithm>

namespace {

constexpr int kMaxJobNumber = 9999;

} // namespace

void SortByJobNumber(std::vector<std::pair<int, std::string>>& jobs) {
    std::sort(jobs.begin(), jobs.end());
    if (jobs.size() < 2)
        return;
    // The gap after each number, the one after the last counted round the wrap.
    std::size_t start = 0;
    int widest = jobs.front().first + kMaxJobNumber - jobs.back().first;
    for (std::size_t i = 1; i < jobs.size(); ++i) {
        const int gap = jobs[i].first - jobs[i - 1].first;
        if (gap > widest) {
            widest = gap;
            start = i;
        }
    }
    std::rotate(jobs.begin(), jobs.begin() + static_cast<std::ptrdiff_t>(start), jobs.end());
}
