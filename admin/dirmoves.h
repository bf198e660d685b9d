// Bringing a directory's files to another directory, and re-pointing moved job files.
//
// Each operation tells the user about its own failure in a message box; callers only
// test the result. A CMoveRecord, when given, notes what a move made in the target so
// that a failed move can take exactly that back.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// What one move made in its target directory. Begin also notes, in a journal file in the
// target, every name the move may create, so that when the move is cut off (the program
// killed, the power lost) the next move into that directory removes what was left.
class CMoveRecord {
public:
    // Removes what an earlier, cut-off move left in target (as its journal lists it).
    static void RemoveLeftovers(const std::string& target);
    // Journals in target the names this move may create. FALSE (reported) when the
    // journal could not be written.
    BOOL Begin(const std::string& target, const std::vector<std::string>& names);
    void NoteCreated(const std::string& path);
    void NoteRenamed(const std::string& from, const std::string& to);
    // Removes the files the move created and renames moved files back; the record is
    // empty afterwards.
    void Undo();
    // The move stands: only the journal goes.
    void Commit();
    const std::vector<std::string>& Created() const { return m_created; }

private:
    void RemoveJournal();

    std::string m_journal;
    std::vector<std::string> m_created;
    std::vector<std::pair<std::string, std::string>> m_renamed;
};

// The journal a move keeps in its target directory while it runs (hidden, so no listing
// of the directory's files takes it).
inline constexpr char kMoveJournal[] = ".volenadm-move";

// chdir with a message for an empty path: 0, or -1 with errno set.
std::int16_t ChangeDir(const std::string& path);

// Renames source/name to target/name; TRUE on success.
BOOL MoveFileToDir(const std::string& source, const std::string& target, const std::string& name,
                   CMoveRecord* record = nullptr);

// Copies source/name to target/name byte for byte, in large pieces and in the kernel
// where the file systems allow; TRUE when every byte was written, is on the disk and the
// target closed cleanly. The target gets the source's permission bits (at most 0666). The
// source is never removed.
BOOL CopyFileToDir(const std::string& source, const std::string& target, const std::string& name,
                   CMoveRecord* record = nullptr);

// Copies every file of source into target, each once; TRUE when all arrived (also for
// an empty source, and for a target that is the source itself, where nothing is copied).
// With a record, what an earlier cut-off move left in target is removed first.
BOOL MoveDirectoryContents(const std::string& source, const std::string& target,
                           CMoveRecord* record = nullptr);

// Points every [Files] value of a moved job INI that lies in oldDir at the file of the
// same name in newDir. FALSE (reported) when the job INI could not be written.
BOOL RelinkControlFile(const std::string& jobIniPath, const std::string& newDir,
                       const std::string& oldDir);

// TRUE when both paths name one existing file or directory (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

// The directory part of a path (without the last '/'), "" when it has none.
std::string DirectoryOf(const std::string& path);
