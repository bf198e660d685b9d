// The order of job numbers: a queue gives them counting up from 1 to 9999 and then from 1
// again, so the order in which jobs arrived is their numbers' order, read across the wrap.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Sorts jobs (number, name) into the order their numbers were given: ascending, starting
// after the widest gap between two numbers in use (counted round the wrap from 9999 to 1),
// so that 9998, 9999, 1, 2 keep that order. A lost listing can only concern the last few
// jobs, so the widest gap lies before the oldest of them.
void SortByJobNumber(std::vector<std::pair<int, std::string>>& jobs);
