// C run-time pieces with DOS meaning: text-mode files, ctime text, bounded formatting, files.
//
// Stands in for fopen/fgetc/ungetc/fread/fgets/fseek/fwrite in text and binary mode, ctime,
// vsprintf, _dos_findfirst/_dos_findnext, rename, access, _dos_getdiskfree.
// Built on: POSIX open/read/write, localtime_r, vsnprintf, opendir, renameat2, statvfs.
// Differences:
// - text-mode reading turns CR LF into LF and ends the data at a 0x1A byte; text-mode
//   writing writes LF unchanged, the Linux line end;
// - files are created mode 0644 at most, never world-writable;
// - ctime text is our own "Wed May 07 10:00:00 1997\n", the day padded with a zero
//   (glibc pads with a blank);
// - formatting is bounded and never writes past its buffer;
// - a listing is sorted by name, not in directory order;
// - the drive of a path is its file system; free space comes in 64 bits;
// - rename never replaces an existing file, and across file systems it copies and then
//   deletes, keeping the source until the copy is complete.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

inline constexpr int CRT_EOF = -1;

// A file opened like fopen, in text or binary mode, buffered.
class CrtFile {
public:
    CrtFile() = default;
    ~CrtFile();
    CrtFile(const CrtFile&) = delete;
    CrtFile& operator=(const CrtFile&) = delete;

    // Opens path with an fopen mode ("r", "rt", "rb", "w", "wt", "wb", "a", "at", "ab"); text
    // mode unless the mode holds 'b'. A 'w' mode with 'x' ("wbx") makes a new file only:
    // EEXIST when anything, a link too, has the name. FALSE with errno set on failure
    // (EINVAL for '+').
    bool Open(const std::string& path, const std::string& mode);
    // Flushes and closes; FALSE when a write failed. Closing a closed file does nothing.
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }

    // The next byte (0-255), or CRT_EOF at the end or on an error.
    int Getc();
    // Puts c back so that the next Getc returns it; one byte is kept.
    void Ungetc(int c);
    // Up to size bytes into buf; the count read, 0 at the end.
    std::size_t Read(char* buf, std::size_t size);
    // Like fgets with a buffer of bufferSize bytes: up to bufferSize - 1 bytes, ending after
    // the first LF. FALSE when nothing was left to read.
    bool ReadLine(std::string& line, std::size_t bufferSize);
    // Moves to byte offset of the file (counted in the bytes on disk); FALSE on failure.
    bool Seek(std::int64_t offset);
    // Writes bytes; FALSE with errno set when they could not all be written.
    bool Write(const std::string& bytes);

    bool Eof() const { return eof_; }
    bool Error() const { return error_; }

private:
    int RawGet();

    int fd_ = -1;
    bool text_ = false;
    bool eof_ = false;
    bool error_ = false;
    int pushback_ = CRT_EOF;
    std::string buffer_;
    std::size_t pos_ = 0;
};

// ctime text of t in local time: "Wed May 07 10:00:00 1997\n"; empty when t has no date.
std::string FormatCTime(std::time_t t);

// printf-style formatting cut to at most maxLength bytes.
std::string FormatBounded(std::size_t maxLength, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
std::string VFormatBounded(std::size_t maxLength, const char* format, std::va_list args);
// Into buf of size bytes, always NUL-terminated when size > 0; returns the bytes stored.
int FormatBounded(char* buf, std::size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// TRUE when name matches a DOS pattern: '*' and '?' in the name part and in the extension
// part (after the last '.'), case ignored; "*.*" matches every name, "*" only names
// without an extension.
bool MatchFilePattern(const std::string& pattern, const std::string& name);

// The names of the normal and read-only files of directory that match pattern, sorted;
// directories, hidden (dot) files and special files are left out.
std::vector<std::string> FindFiles(const std::string& directory, const std::string& pattern);

// Path comparison of this platform: letter case ignored.
bool PathsEqual(const std::string& a, const std::string& b);

// TRUE when both paths (or their nearest existing parents) lie on one file system.
bool SameDrive(const std::string& a, const std::string& b);

// Renames a file: 0, or -1 with errno (EEXIST when target exists). Across file systems the
// file is copied, then the source deleted; a failed copy leaves the source as it was.
int RenameFile(const std::string& source, const std::string& target);

// access with DOS modes: 0 exists, 2 write, 4 read, 6 read and write. 0 or -1 with errno.
int Access(const std::string& path, int mode);

// Bytes free for us on the file system of path (or its nearest existing parent).
bool GetDiskFreeSpace(const std::string& path, std::uint64_t& bytesFree);

} // namespace platform
