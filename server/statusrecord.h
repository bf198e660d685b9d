// A status record: what changed in a queue or job, as string keys and values.
#pragma once

#include <map>
#include <string>

using CStatusRecord = std::map<std::string, std::string>;
