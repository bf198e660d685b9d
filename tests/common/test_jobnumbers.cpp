// The order of job numbers across the wrap from 9999 to 1.
#include "common/jobnumbers.h"

#include <gtest/gtest.h>

namespace {

std::vector<int> Sorted(std::vector<int> numbers) {
    std::vector<std::pair<int, std::string>> jobs;
    for (int n : numbers)
        jobs.emplace_back(n, "cf" + std::to_string(n) + ".ini");
    SortByJobNumber(jobs);
    std::vector<int> out;
    for (const auto& [n, name] : jobs) {
        EXPECT_EQ(name, "cf" + std::to_string(n) + ".ini");
        out.push_back(n);
    }
    return out;
}

} // namespace

TEST(JobNumbers, SortInTheOrderTheyWereGiven) {
    const std::pair<std::vector<int>, std::vector<int>> cases[] = {
        {{}, {}},
        {{7}, {7}},
        {{10, 9, 12, 11}, {9, 10, 11, 12}},       // not as names sort (cf10 before cf9)
        {{2, 9999, 1, 9998}, {9998, 9999, 1, 2}}, // across the wrap
        {{1, 9999}, {9999, 1}},
        {{5, 3, 4000}, {3, 5, 4000}},
    };
    for (const auto& [numbers, order] : cases)
        EXPECT_EQ(Sorted(numbers), order);
}
