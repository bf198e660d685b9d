// The output journal: commit tokens of documents and the clean-up of partial outputs.
#include "platform/outputjournal.h"

#include "platform/printsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// A token is one of these prefixes and then the part file's path or the CUPS job number, as in
// cups:42. CheckOutputCommit must be able to read tokens recorded by an earlier run, so a changed
// prefix makes those come out as Unknown.
constexpr const char* kFileToken = "file:";
constexpr const char* kCupsToken = "cups:";

OutputCommitHook& Hook() {
    static OutputCommitHook hook;
    return hook;
}

// ".job-" + six characters of mkstemp's alphabet + ".part".
bool IsPartName(const std::string& name) {
    // The length is 5 + 6 + 5 = 16, as in .job-aB3xYz.part. Testing it first keeps the fixed
    // positions below inside the name. The match is strict because a matching file may be deleted.
    if (name.size() != 16 || name.compare(0, 5, ".job-") != 0 || name.compare(11, 5, ".part") != 0)
        return false;
    for (std::size_t i = 5; i < 11; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The job-state and whether CUPS still waits for the job's documents (0 state: unknown).
int QueryCupsJob(http_t* http, int jobId, bool& incoming) {
    // Cleared first, so a request that fails leaves FALSE here and returns state 0.
    incoming = false;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    static const char* const kWanted[] = {"job-state", "job-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  kWanted);
    // cupsDoRequest frees the request, but the response belongs to this function and is deleted
    // below, after its values were read.
    ipp_t* response = cupsDoRequest(http, request, "/jobs/");
    ipp_attribute_t* state =
        response ? ippFindAttribute(response, "job-state", IPP_TAG_ENUM) : nullptr;
    const int value = state ? ippGetInteger(state, 0) : 0;
    if (ipp_attribute_t* reasons =
            response ? ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD) : nullptr) {
        // A job can have several reasons at once, so the whole list is searched.
        for (int i = 0; i < ippGetCount(reasons); ++i) {
            if (const char* r = ippGetString(reasons, i, nullptr);
                r && !std::strcmp(r, "job-incoming"))
                incoming = true;
        }
    }
    ippDelete(response);
    return value;
}

} // namespace

void SetOutputCommitHook(OutputCommitHook hook) {
    Hook() = std::move(hook);
}

bool NoteOutputCommit(const std::string& token) {
    // Without a hook the commit goes ahead; otherwise the hook's answer decides.
    return !Hook() || Hook()(token);
}

OutputCommit CheckOutputCommit(const std::string& token) {
    // rfind with position 0 tests for a prefix without searching the rest of the token.
    if (token.rfind(kFileToken, 0) == 0) {
        struct stat st {};
        const std::string part = token.substr(std::strlen(kFileToken));
        // lstat looks at the name itself and does not follow a link. A part file still there was
        // not renamed.
        if (::lstat(part.c_str(), &st) == 0)
            return OutputCommit::NotDone;
        // Just ENOENT proves that the name is gone. Another error, such as a directory that may
        // not be searched, says nothing about the commit.
        return errno == ENOENT ? OutputCommit::Done : OutputCommit::Unknown;
    }
    if (token.rfind(kCupsToken, 0) == 0) {
        // atoi gives 0 when no digits follow, which the test below turns into Unknown.
        const int jobId = std::atoi(token.c_str() + std::strlen(kCupsToken));
        const auto http = printsupport::Connect();
        if (!http || jobId <= 0)
            return OutputCommit::Unknown;
        bool incoming = false;
        const int state = QueryCupsJob(http.get(), jobId, incoming);
        if (state == 0)
            return OutputCommit::Unknown;
        // Tested before the incoming flag, so that a job already cancelled gets no second cancel
        // request.
        if (printsupport::IsCancelledState(state))
            return OutputCommit::NotDone;
        if (incoming) {
            // Its document never arrived whole: it must not print later on its own.
            ipp_t* cancel = ippNewRequest(IPP_OP_CANCEL_JOB);
            const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
            ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
            ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                         cupsUser());
            ippDelete(cupsDoRequest(http.get(), cancel, "/jobs/"));
            return OutputCommit::NotDone;
        }
        return OutputCommit::Done;
    }
    return OutputCommit::Unknown;
}

std::vector<std::string> RemovePartialOutputs(const std::string& dir) {
    std::vector<std::string> removed;
    DIR* d = ::opendir(dir.c_str());
    // A directory that cannot be opened gives an empty list, the same as one without part files.
    if (!d)
        return removed;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (!IsPartName(name))
            continue;
        const std::string path = dir + "/" + name;
        // The lock needs an open file. O_NOFOLLOW makes the open fail on a symbolic link, so a
        // link with a matching name is passed over.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st {};
        // A writer holds its part file locked until the commit or the discard.
        const bool free =
            ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // The name is removed while the lock is still held; closing the descriptor afterwards
        // releases it.
        if (free && ::unlink(path.c_str()) == 0)
            removed.push_back(path);
        ::close(fd);
    }
    ::closedir(d);
    return removed;
}

} // namespace platform
