// Text printing: the line reader, the line layout and the page printing of text queues.
//
// Design notes:
// - PrintTextFile prints one data file as one document: banner page, page header, then
//   the lines GetNextLine cuts from the print data stream, split at form feeds and laid
//   out by PrintLine. NewPage ends and starts pages, skips the pages before start page
//   and, with SuppressBlankPage, defers the next page until text is printed on it
//   (eject pending).
// - The line reader keeps pending input between calls; ResetPendingInput empties it
//   before each data file. Overprinting (CR with CrOvr, BS and SYN) leaves the layers of
//   the line in the state's overprint layers; PrintOverstruck prints them, bold where two
//   layers carry the same visible character. A line with a form feed is cut there first,
//   and each piece overprints on its own page (SplitOverstrike).
// - Columns are characters in a line of valid UTF-8 and bytes in any other line, a tab
//   counted as ColumnCount does; device positions come from the printer font through
//   the device context.
#pragma once

#include "platform/printdc.h"
#include "platform/wintypes.h"

#include <string>
#include <vector>

class CPrintJobState;
class CQueueMgr;

// ---- Line reader ----

// The next line of the data stream; FALSE when the data is exhausted and nothing is
// pending.
BOOL GetNextLine(std::string& line, CPrintJobState& state, CQueueMgr& queueMgr);
// Backspace (and SYN) overprinting: line becomes the base text, the state's overprint
// layers the base text and what the backspaces put over it. GetNextLine leaves it to the
// caller in a line with a form feed, to be done for each piece between form feeds.
void SplitOverstrike(std::string& line, CPrintJobState& state);
// Empties the input read ahead of the last line returned.
void ResetPendingInput();

// ---- Line layout ----

// Prints line at line position (0 or more: that line of the page, no advance; -1: the
// next line, which then advances and may start a new page).
void PrintLine(platform::PrinterDC& dc, std::string line, CPrintJobState& state, int position,
               CQueueMgr& queueMgr);
// TRUE when it printed the line in pieces, each short enough for the line width.
BOOL WordWrap(platform::PrinterDC& dc, std::string& line, CPrintJobState& state,
              CQueueMgr& queueMgr);

enum class BreakDirection { Forward, Backward };
// Forward: the start of the next word (or the length); backward: the start of the word at
// position, or the end of the word before the separators there (0 when none).
int FindWordBreak(const std::string& line, int position, BreakDirection direction);
// The columns line occupies, tabs expanded.
int ColumnCount(const std::string& line);
// Cuts line before the first character beyond limit columns.
void TruncateToColumns(std::string& line, int limit);
// Removes trailing blanks and tabs.
void TrimLineEnd(std::string& line);
// TRUE when a byte is below 0x20 or above 0x7F.
BOOL HasControlChars(const std::string& line);
// Removes control characters other than TAB, LF, FF and CR.
void StripControlChars(std::string& line);
// Prints the state's overprint layers on top of each other at vertical position y.
void PrintOverstruck(platform::PrinterDC& dc, CPrintJobState& state, int y);
// The run of columns from column where two layers carry the same visible character.
int BoldRunLength(int column, const std::vector<std::string>& layers);
// The run of columns from column where no two layers carry the same visible character.
int PlainRunLength(int column, const std::vector<std::string>& layers);
// The text of a spooler error (SP_ERROR ... SP_OUTOFMEMORY); "" for any other code.
std::string SpoolErrorText(int code);

// ---- Page printing ----

// Ends the page and starts the next (startNow) or defers that start (eject pending).
void NewPage(platform::PrinterDC& dc, CPrintJobState& state, BOOL startNow, CQueueMgr& queueMgr);
