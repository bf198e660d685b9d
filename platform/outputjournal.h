// The output journal: what a restart needs to tell whether a document was already
// handed to its printer, so that no job prints twice across a crash.
//
// Stands in for nothing of Windows: its spooler had no crash recovery to lean on.
// Built on: the file printers' output files (a hidden part file renamed into place) and
// the CUPS scheduler's job states (Get-Job-Attributes).
// - Just before a document is committed (a part file renamed to its final name, or the
//   last document of a CUPS job finished) the hook gets a token that names it; the
//   caller records the token durably and returns TRUE, or FALSE to stop the commit.
//   After a commit that failed the hook gets "" (forget the token).
// - After a crash, CheckOutputCommit tells from a recorded token whether that commit
//   happened: a part file that is gone was renamed into place (a failed commit would
//   have cleared the token); a CUPS job that holds its whole document is the scheduler's.
//   A CUPS job still waiting for its document is cancelled, so it never prints half.
// - RemovePartialOutputs removes the part files that a crash left in a file printer's
//   directory; a part file still being written is locked by its writer and stays.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

using OutputCommitHook = std::function<bool(const std::string& token)>;
void SetOutputCommitHook(OutputCommitHook hook);
// Called by the printing module before and after a commit; TRUE when no hook is set.
bool NoteOutputCommit(const std::string& token);

enum class OutputCommit { Done, NotDone, Unknown };
OutputCommit CheckOutputCommit(const std::string& token);

// Removes the ".job-XXXXXX.part" files of dir that no writer holds; their paths.
std::vector<std::string> RemovePartialOutputs(const std::string& dir);

} // namespace platform
