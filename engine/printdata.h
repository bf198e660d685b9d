// The print data stream: the current data file with the queue's inserted, appended,
// removed and translated bytes, read the same way by every output path.
//
// Design notes:
// - Phases of the stream: 0 start, 2 reading the insert file, 3 reading the data file,
//   4 data done, 6 reading the append file, 7 end. ReadPrintData walks them in order
//   within one call until it has bytes to hand over or reaches the end.
// - Translation and PCL stripping apply to the data file's bytes only; inserted and
//   appended bytes and files pass unchanged.
// - g_bytesRead counts what was handed over against g_bytesTotal, for progress.
#pragma once

#include "platform/crt.h"
#include "platform/wintypes.h"

class CQueueMgr;

// Opens the data file of the engine state (text mode: CR LF reads as LF, 0x1A ends the
// data) and starts the stream; FALSE when the file cannot be opened.
BOOL OpenDataFile(BOOL textMode, CQueueMgr& queueMgr);

// The next piece of print data, at most size bytes (size > 0); 0 at the end.
WORD ReadPrintData(CQueueMgr& queueMgr, char* buffer, WORD size);

// Reads up to size bytes of stream into buffer, dropping PCL escape sequences and the
// binary data some of them announce; the number of bytes stored.
int ReadStripPcl(char* buffer, int size, platform::CrtFile& stream);

// Closes what is open and starts the stream again from the beginning; FALSE when the data
// file cannot be opened again.
BOOL RewindDataFiles(BOOL textMode, CQueueMgr& queueMgr);

// Closes the insert or append file and the data file; the stream is at its end.
void CloseDataFiles(CQueueMgr& queueMgr);
