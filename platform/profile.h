// INI files: our own engine behind the Windows profile functions.
//
// Stands in for GetPrivateProfileString, GetPrivateProfileInt, WritePrivateProfileString,
// GetProfileString, GetProfileInt and WriteProfileString (the win.ini forms).
// Built on: POSIX files, flock(2) on the file's directory, rename(2), link(2).
// Windows semantics kept: sections and keys compare without case, the first occurrence
// wins, blanks around keys and values are trimmed, one pair of enclosing double quotes is
// dropped on reading, lines it does not understand are kept, file order is kept, a new key
// goes at the end of its section and a new section at the end of the file, a missing file
// reads as empty, and a bare file name lives in the Windows directory.
// Differences:
// - every write replaces the file atomically (temporary file, rename) under an advisory
//   lock on its directory, so programs writing the same file at once lose nothing, a
//   reader never sees part of a text and a crash never leaves a torn file; the all-null
//   flush has nothing left to do;
// - only regular files are read and written: anything else (a FIFO, a device) reads as
//   empty without waiting and is not replaced; a write through a symbolic link rewrites
//   the file it leads to, and one through a link that leads nowhere fails;
// - a read always sees what is on disk (the parse cache is checked against the file's
//   identity, size and modification time, and holds a bounded number of files);
// - a write that fails returns FALSE and leaves the file as it was.
#pragma once

#include "platform/wintypes.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Copies the value (or, with a null key, the section's key names, each ended by a NUL,
// the list ended by an extra NUL; or with a null section the section names) into buf,
// at most size - 1 characters of a value. Returns the number of characters copied
// without the final NUL. A missing key gives the default (or "").
DWORD GetPrivateProfileString(const char* section, const char* key, const char* def, char* buf,
                              DWORD size, const char* file);

// The value's leading decimal number (optional blanks and '-'); the default when the key
// is missing or empty, 0 when the text is no number.
int GetPrivateProfileInt(const char* section, const char* key, int def, const char* file);

// Writes key = value into section. A null value deletes the key, a null key deletes the
// section, all three null flush (a no-op here). FALSE when the file could not be written.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);

// The form under which section and key names compare: blanks around them gone, ASCII
// letters in lower case.
std::string FoldProfileName(std::string_view name);

// One change of a batch: a value to write, no value to delete the key, no key to delete
// the whole section.
struct ProfileChange {
    std::string section;
    std::optional<std::string> key;
    std::optional<std::string> value;
};

// Applies the changes in order as one atomic rewrite of the file, with the rules of
// WritePrivateProfileString: many keys cost one rewrite. FALSE (file unchanged) when it
// could not be written.
BOOL WritePrivateProfileChanges(const std::vector<ProfileChange>& changes, const char* file);
// The same without flushing the new text first: for a caller that syncs the file
// (fdatasync of the path) and its directory itself, so many rewrites share one sync.
// A reader sees the old text or the new; a crash before the caller's sync may leave the
// old text or an empty file.
BOOL WritePrivateProfileChangesUnsynced(const std::vector<ProfileChange>& changes,
                                        const char* file);

// Creates the file with the text in one step: FALSE, errno EEXIST, when the name is
// taken. A reader sees no file or the whole text. Files created with the same text in one
// directory are links of one inode, which a hidden name there keeps (removed when the
// program ends, and by RemoveStaleRewrites after a crash): nothing writes a file in
// place, so they never differ, and a rewrite of one frees no inode. Not flushed. On a
// file system without hard links each file is made on its own, and a reader may see it
// before its text.
BOOL CreatePrivateProfileShared(const char* file, const std::string& text);

// Every key name of a section in file order, with no size limit (the list that
// GetPrivateProfileString with a null key cuts at its buffer).
std::vector<std::string> GetPrivateProfileKeys(const char* section, const char* file);

// Removes the temporary files that rewrites in dir left when their program died (only
// names of the form ".<name>.ini.XXXXXX"), under the directory's lock, so a rewrite
// under way keeps its own. The paths removed.
std::vector<std::string> RemoveStaleRewrites(const std::string& dir);

// Files whose parse the read cache keeps at most, the most recently read ones; and how
// many it holds now. A file found missing leaves the cache.
constexpr std::size_t kProfileCacheEntries = 256;
std::size_t ProfileCacheEntries();

// The win.ini forms: the same operations on "win.ini" in the Windows directory.
DWORD GetProfileString(const char* section, const char* key, const char* def, char* buf,
                       DWORD size);
int GetProfileInt(const char* section, const char* key, int def);
BOOL WriteProfileString(const char* section, const char* key, const char* value);

// Sections of win.ini that come from elsewhere (the printing module's [devices],
// [Ports] and [windows] device). The provider gets the section name and the pairs read
// from the real file, and returns the pairs to use instead, or nothing to keep them.
using SectionProvider =
    std::function<std::optional<std::vector<std::pair<std::string, std::string>>>(
        const std::string& section, const std::vector<std::pair<std::string, std::string>>& real)>;
void SetWinIniProvider(SectionProvider provider);

} // namespace platform
