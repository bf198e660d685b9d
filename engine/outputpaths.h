// The output paths the job driver hands each data file to, by queue type.
//
// Text page printing (with its job set-up), pass-through printing and filter programs.
// Each reports its outcome through the engine state, g_keepPrinting and the job INI
// (Hold, Print), never through a result.
#pragma once

#include "platform/printdc.h"

#include <string>

class CIniFile;
class CPrintJobState;
class CQueueMgr;

// Prepares the page layout and fonts of a text job on dc; leaves the text font selected
// and returns the font it replaced (to be selected back at the end of the job).
platform::Font* PrepareTextJob(CQueueMgr& queueMgr, const std::string& queue,
                               const std::string& queueIniPath, CIniFile& jobIni,
                               platform::PrinterDC& dc);

// Prints the current data file of a text job as one document of dc.
void PrintTextFile(CQueueMgr& queueMgr, CPrintJobState& state, platform::PrinterDC& dc);

// Sends the current data file of a pass-through job to the printer of the state's DC.
void PrintPassThrough(CQueueMgr& queueMgr, CPrintJobState& state);

// Starts the queue's filter program on the current data file.
void RunFilter(CQueueMgr& queueMgr, CPrintJobState& state);
