// The print spooler: raw jobs written straight to a printer, and the watch on our jobs.
//
// Design notes. A job of OpenJob is one of two kinds:
//   CUPS - its own connection streams one raw document: cupsCreateJob at OpenJob, the
//          document started by the first StartSpoolPage (or write), data by
//          cupsWriteRequestData, cupsFinishDocument at CloseJob; DeleteJob cancels the job
//          on a second connection and drops the stream;
//   file - an OutputFile in the printer's directory, written with write(2), renamed into
//          place at CloseJob and removed at DeleteJob.
// The watch (SpoolerWatch) keeps the ids of our CUPS jobs and polls the scheduler with a
// QTimer; ids of jobs that ended leave the set.
#include "platform/spooler.h"

#include "platform/outputjournal.h"
#include "platform/printsupport.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QtDebug>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

struct SpoolJob {
    bool file = false;
    std::string destination;
    std::string title;
    int cupsId = 0;
    printsupport::HttpPtr stream;
    bool documentStarted = false;
    std::chrono::steady_clock::time_point lastStateCheck{};
    printsupport::OutputFile output;
    int fd = -1;

    ~SpoolJob() {
        if (fd >= 0)
            ::close(fd);
    }
};

std::map<int, std::unique_ptr<SpoolJob>>& Jobs();
SpoolJob* FindJob(int hJob);
int ErrnoResult(int err);
bool IsCancelled(SpoolJob& job, bool now);
int StartDocument(SpoolJob& job);

std::map<int, std::unique_ptr<SpoolJob>>& Jobs() {
    static std::map<int, std::unique_ptr<SpoolJob>> jobs;
    return jobs;
}

SpoolJob* FindJob(int hJob) {
    const auto it = Jobs().find(hJob);
    return it == Jobs().end() ? nullptr : it->second.get();
}

int ErrnoResult(int err) {
    if (err == ENOSPC || err == EDQUOT || err == EFBIG)
        return SP_OUTOFDISK;
    return err == ENOMEM ? SP_OUTOFMEMORY : SP_ERROR;
}

// TRUE when CUPS cancelled or aborted the job; asks CUPS at most every 100 ms unless now.
bool IsCancelled(SpoolJob& job, bool now) {
    const auto t = std::chrono::steady_clock::now();
    if (!now && t - job.lastStateCheck < std::chrono::milliseconds(100))
        return false;
    job.lastStateCheck = t;
    const auto http = printsupport::Connect();
    return printsupport::IsCancelledState(printsupport::QueryJobState(http.get(), job.cupsId));
}

int StartDocument(SpoolJob& job) {
    if (job.file || job.documentStarted)
        return 1;
    if (cupsStartDocument(job.stream.get(), job.destination.c_str(), job.cupsId, job.title.c_str(),
                          CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
        qWarning("CUPS job %d on %s: cannot start the document: %s", job.cupsId,
                 job.destination.c_str(), cupsLastErrorString());
        return IsCancelled(job, true) ? SP_USERABORT : SP_ERROR;
    }
    job.documentStarted = true;
    return 1;
}

// ---------------------------------------------------------------- the watch

class SpoolerWatch : public QObject {
public:
    explicit SpoolerWatch(QObject* parent) : QObject(parent) {
        timer_.setInterval(1000);
        connect(&timer_, &QTimer::timeout, this, &SpoolerWatch::Poll);
    }

    void SetWindow(HWND wnd) {
        window_ = wnd;
        if (wnd)
            timer_.start();
        else
            timer_.stop();
    }
    void Add(int id) { ids_.insert(id); }
    int count() const { return count_; }
    void Poll();

private:
    QTimer timer_;
    QPointer<MsgWindow> window_;
    std::set<int> ids_;
    int count_ = 0;
};

// Counts our jobs that CUPS still holds; a scheduler that does not answer changes nothing.
void SpoolerWatch::Poll() {
    int held = 0;
    if (!ids_.empty()) {
        const auto http = printsupport::Connect();
        if (!http)
            return;
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(http.get(), &jobs, nullptr, 1, CUPS_WHICHJOBS_ACTIVE);
        if (n < 0)
            return;
        std::set<int> active;
        for (int i = 0; i < n; ++i)
            if (ids_.count(jobs[i].id))
                active.insert(jobs[i].id);
        cupsFreeJobs(n, jobs);
        // A job still being written is ours too, even before CUPS lists it as active.
        for (const auto& [handle, job] : Jobs())
            if (!job->file && job->cupsId > 0)
                active.insert(job->cupsId);
        ids_ = std::move(active);
        held = static_cast<int>(ids_.size());
    }
    if (held != count_) {
        count_ = held;
        if (window_)
            PostMessage(window_, WM_SPOOLERSTATUS, 0, held);
    }
}

SpoolerWatch& Watch() {
    static QPointer<SpoolerWatch> watch;
    if (!watch)
        watch = new SpoolerWatch(QCoreApplication::instance()); // owned by the application
    return *watch;
}

} // namespace

// ---------------------------------------------------------------- spooler calls

int OpenJob(const std::string&, const std::string& title, HDC hdc) {
    if (!hdc || (!hdc->IsFilePrinter() && hdc->Destination().empty()))
        return SP_ERROR;
    auto job = std::make_unique<SpoolJob>();
    job->title = title;
    if (hdc->IsFilePrinter()) {
        job->file = true;
        if (!job->output.Reserve(hdc->Directory(), "prn") ||
            (job->fd = ::open(job->output.partPath().c_str(), O_WRONLY | O_CLOEXEC)) < 0) {
            const int err = errno;
            qWarning("Cannot create a spool file in %s: %s", hdc->Directory().c_str(),
                     std::strerror(err));
            return ErrnoResult(err);
        }
    } else {
        job->destination = hdc->Destination();
        job->stream = printsupport::Connect();
        if (!job->stream) {
            qWarning("The CUPS scheduler does not answer");
            return SP_ERROR;
        }
        cups_option_t* options = nullptr;
        int count = 0;
        for (const auto& [name, value] : hdc->JobOptions())
            if (name != "media") // raw data brings its own paper selection
                count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
        job->cupsId = cupsCreateJob(job->stream.get(), job->destination.c_str(), title.c_str(),
                                    count, options);
        cupsFreeOptions(count, options);
        if (job->cupsId <= 0) {
            qWarning("CUPS refused a job for %s: %s", job->destination.c_str(),
                     cupsLastErrorString());
            return SP_ERROR;
        }
        Watch().Add(job->cupsId);
    }
    static int nextHandle = 0;
    nextHandle = nextHandle >= 0x7FFF ? 1 : nextHandle + 1;
    while (Jobs().count(nextHandle))
        nextHandle = nextHandle >= 0x7FFF ? 1 : nextHandle + 1;
    Jobs()[nextHandle] = std::move(job);
    return nextHandle;
}

int StartSpoolPage(int hJob) {
    SpoolJob* job = FindJob(hJob);
    if (!job)
        return SP_ERROR;
    if (!job->file && IsCancelled(*job, true))
        return SP_USERABORT;
    return StartDocument(*job);
}

int WriteSpool(int hJob, const char* data, int count) {
    SpoolJob* job = FindJob(hJob);
    if (!job || count < 0 || (count > 0 && !data))
        return SP_ERROR;
    if (job->file) {
        for (int done = 0; done < count;) {
            const ssize_t n = ::write(job->fd, data + done, static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return ErrnoResult(n < 0 ? errno : ENOSPC);
            done += static_cast<int>(n);
        }
        return count;
    }
    if (IsCancelled(*job, false))
        return SP_USERABORT;
    if (const int started = StartDocument(*job); started < 0)
        return started;
    if (count > 0 && cupsWriteRequestData(job->stream.get(), data, static_cast<size_t>(count)) !=
                         HTTP_STATUS_CONTINUE) {
        qWarning("CUPS job %d: writing failed: %s", job->cupsId, cupsLastErrorString());
        return IsCancelled(*job, true) ? SP_USERABORT : SP_ERROR;
    }
    return count;
}

int EndSpoolPage(int hJob) {
    return FindJob(hJob) ? 1 : SP_ERROR;
}

int CloseJob(int hJob) {
    auto it = Jobs().find(hJob);
    if (it == Jobs().end())
        return SP_ERROR;
    const std::unique_ptr<SpoolJob> job = std::move(it->second);
    Jobs().erase(it);
    if (job->file) {
        const int rc = ::close(job->fd);
        job->fd = -1;
        if (rc != 0 || !job->output.Commit())
            return ErrnoResult(errno);
        return 1;
    }
    // A job cancelled meanwhile is over: the stream is simply dropped.
    if (IsCancelled(*job, true))
        return SP_USERABORT;
    if (const int started = StartDocument(*job); started < 0)
        return started;
    // Recorded first: after a crash, the scheduler tells whether the document arrived.
    if (!NoteOutputCommit("cups:" + std::to_string(job->cupsId))) {
        const auto http = printsupport::Connect();
        if (http)
            cupsCancelJob2(http.get(), job->destination.c_str(), job->cupsId, 0);
        return SP_ERROR;
    }
    if (cupsFinishDocument(job->stream.get(), job->destination.c_str()) != IPP_STATUS_OK) {
        qWarning("CUPS job %d: finishing failed: %s", job->cupsId, cupsLastErrorString());
        NoteOutputCommit("");
        return IsCancelled(*job, true) ? SP_USERABORT : SP_ERROR;
    }
    return 1;
}

int DeleteJob(int hJob, int) {
    auto it = Jobs().find(hJob);
    if (it == Jobs().end())
        return SP_ERROR;
    const std::unique_ptr<SpoolJob> job = std::move(it->second);
    Jobs().erase(it);
    if (job->file)
        return 1; // the output file is discarded with the job
    // Cancel first, so that the half-sent document is never printed, then drop the stream.
    const auto http = printsupport::Connect();
    if (!http ||
        cupsCancelJob2(http.get(), job->destination.c_str(), job->cupsId, 0) != IPP_STATUS_OK) {
        qWarning("CUPS job %d: cannot cancel: %s", job->cupsId, cupsLastErrorString());
        return SP_ERROR;
    }
    return 1;
}

void SetSpoolerStatusWindow(HWND wnd) {
    Watch().SetWindow(wnd);
}

void WatchSpoolerJob(int cupsJobId) {
    Watch().Add(cupsJobId);
}

int GetSpoolerJobCount() {
    return Watch().count();
}

} // namespace platform
