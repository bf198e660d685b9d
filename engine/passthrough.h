// Pass-through printing: the bytes of a data file sent as a raw spooler job, page counting
// by the queue's page separator and the LF to CR LF conversion.
#pragma once

#include "platform/wintypes.h"

#include <string>
#include <string_view>

class CQueueMgr;

// The occurrences of separator in block, each searched behind the one before; one that
// ends exactly at the end of the block counts. An empty separator counts nothing.
WORD CountPages(CQueueMgr& queueMgr, std::string_view block, const std::string& separator);

// block with a CR put in front of every LF (a CR already there stays: CR LF becomes
// CR CR LF).
std::string ConvertUnix2Dos(const char* block, std::size_t count);

// PrintPassThrough itself is declared with the other output paths (engine/outputpaths.h).
