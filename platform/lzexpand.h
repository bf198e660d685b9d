// Reading files that may be SZDD-compressed, as the distribution files of setup are.
//
// Stands in for LZOpenFile, LZInit, LZRead, LZCopy, LZClose and GetExpandedName.
// Built on: libmspack's SZDD decompressor and POSIX descriptors.
// Differences:
// - a compressed file is expanded whole when it is opened, into an unnamed temporary file,
//   so reads come from there and memory use stays small;
// - a destination opened with OF_CREATE is written with LZWrite (Windows writes such a
//   handle with _lwrite) and created mode 0644 at most;
// - expansion output is gathered and written in large pieces; an open may report how far
//   the expansion has got (LZInit with a progress function);
// - every handle, compressed or not, is one of ours (LZ_MIN_HANDLE and up), never a
//   descriptor, and only these calls take it.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Error results (negative) of the calls below.
inline constexpr int LZERROR_BADINHANDLE = -1;
inline constexpr int LZERROR_BADOUTHANDLE = -2;
inline constexpr int LZERROR_READ = -3;
inline constexpr int LZERROR_WRITE = -4;
inline constexpr int LZERROR_GLOBALLOC = -5;
inline constexpr int LZERROR_GLOBLOCK = -6;
inline constexpr int LZERROR_BADVALUE = -7;
inline constexpr int LZERROR_UNKNOWNALG = -8;

inline constexpr int LZ_MIN_HANDLE = 0x400;

// Open styles of LZOpenFile.
inline constexpr UINT OF_READ = 0x0000;
inline constexpr UINT OF_CREATE = 0x1000;

// OF_READ: opens path for expanded reading (compressed or not). OF_CREATE: creates or
// empties path for writing. A handle, or an LZERROR code (errno tells why an open failed).
int LZOpenFile(const std::string& path, UINT style);

// Takes over the open descriptor fd (read from its start) and returns a reading handle, or
// an LZERROR code (LZERROR_WRITE: the temporary file could not be written, errno tells
// why); fd is closed in every case.
int LZInit(int fd);

// Told the count of bytes expanded so far, every few hundred kilobytes of a compressed file.
using LzProgress = std::function<void(std::uint64_t expanded)>;
// LZInit, telling progress how far the expansion has got.
int LZInit(int fd, const LzProgress& progress);

// Up to size expanded bytes into buf: the count, 0 at the end, or an LZERROR code.
int LZRead(int hFile, char* buf, int size);

// Writes size bytes to a handle opened with OF_CREATE: size, or an LZERROR code.
int LZWrite(int hFile, const char* buf, int size);

// Writes the rest of source's expanded bytes to dest: the count written, or an LZERROR code.
LONG LZCopy(int hSource, int hDest);

// The directory that holds the expanded copies: $TMPDIR, else /tmp.
std::string LZTemporaryDirectory();

// The size source has once expanded (a plain file's own size): TRUE, or an LZERROR code.
int LZGetExpandedSize(const std::string& source, std::uint64_t& size);

// Closes a handle of this module.
void LZClose(int hFile);

// The name source has once expanded: a compressed "VOLEN.EX_" whose header keeps 'E' gives
// "VOLEN.EXE"; other names stay. TRUE, or an LZERROR code when source cannot be read.
int GetExpandedName(const std::string& source, std::string& expanded);

} // namespace platform
