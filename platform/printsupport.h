// Helpers shared by the printing module's files: scheduler connections and output files.
#pragma once

#include <cups/cups.h>

#include <memory>
#include <string>

namespace platform::printsupport {

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

// A new connection to the scheduler of CUPS_SERVER (or the default), or null when it does
// not answer within a second.
HttpPtr Connect();

struct DestsDeleter {
    int count = 0;
    void operator()(cups_dest_t* dests) const { cupsFreeDests(count, dests); }
};
using DestsPtr = std::unique_ptr<cups_dest_t, DestsDeleter>;

// The destinations of the scheduler; empty when it does not answer.
DestsPtr GetDests(http_t* http);

// An output file of a file printer, written under a hidden ".job-XXXXXX.part" name in the
// printer's directory (mode 0644) and renamed by Commit to "job<n>.<ext>": the number
// after the highest in the directory (read once per directory, then counted on; after
// job999999 the gaps from job1), never over an existing file, so a reader never sees
// half a document. Removed unless
// committed. The part file stays locked (flock) while it is ours, so the clean-up after
// a crash can tell it from debris; the commit tells the output journal first.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // FALSE (errno set) when the part file cannot be made.
    bool Reserve(const std::string& dir, const std::string& ext);
    const std::string& partPath() const { return part_; }
    // The name the output got, once committed.
    const std::string& finalPath() const { return final_; }
    bool Commit();
    void Discard();

private:
    std::string dir_;
    std::string ext_;
    std::string part_;
    std::string final_;
    int lockFd_ = -1;
};

// The IPP job-state of a job (3 pending ... 9 completed), 0 when it cannot be learnt.
int QueryJobState(http_t* http, int jobId);

// TRUE for the states of a job that CUPS ended without printing it all.
inline bool IsCancelledState(int state) {
    return state == IPP_JSTATE_CANCELED || state == IPP_JSTATE_ABORTED;
}

} // namespace platform::printsupport
