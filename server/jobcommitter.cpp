// CJobCommitter: the worker that syncs received jobs in batches.
#include "server/jobcommitter.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace {

// 0 when what path names is on the disk, or is gone (printed or removed meanwhile).
int SyncPath(const std::string& path, bool directory) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    // A directory needs fsync for its entries; a file's data and size need only fdatasync.
    const int rc = directory ? ::fsync(fd) : ::fdatasync(fd);
    const int err = rc == 0 ? 0 : errno;
    ::close(fd);
    return err == EINVAL ? 0 : err; // a file system without syncs has nothing to flush
}

} // namespace

CJobCommitter::CJobCommitter()
    : m_alive(std::make_shared<CJobCommitter*>(this)), m_worker([this] { Run(); }) {}

CJobCommitter::~CJobCommitter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join(); // the worker syncs what is still queued before it ends
    m_alive.reset();
}

void CJobCommitter::Commit(std::vector<std::string> files, std::vector<std::string> dirs,
                           Completion done) {
    {
        std::lock_guard lock(m_mutex);
        m_queued.push_back(Request{std::move(files), std::move(dirs), std::move(done), 0});
    }
    m_wake.notify_one();
}

void CJobCommitter::Flush() {
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_idle.wait(lock, [this] { return m_queued.empty() && m_inFlight == 0; });
            if (m_finished.empty())
                return;
        }
        Deliver(); // completions may queue further commits: go round again
    }
}

std::uint64_t CJobCommitter::GetCommitCount() const {
    std::lock_guard lock(m_mutex);
    return m_commits;
}

std::uint64_t CJobCommitter::GetBatchCount() const {
    std::lock_guard lock(m_mutex);
    return m_batches;
}

void CJobCommitter::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queued.empty(); });
        if (m_queued.empty())
            return; // stopped with nothing left
        // Everything that queued up while the last batch synced goes in this one.
        std::vector<Request> batch(std::make_move_iterator(m_queued.begin()),
                                   std::make_move_iterator(m_queued.end()));
        m_queued.clear();
        m_inFlight = batch.size();
        lock.unlock();
        SyncBatch(batch);
        lock.lock();
        for (Request& r : batch)
            m_finished.push_back(std::move(r));
        m_commits += batch.size();
        ++m_batches;
        m_inFlight = 0;
        m_idle.notify_all();
        if (!m_stop && QCoreApplication::instance()) {
            const std::weak_ptr<CJobCommitter*> alive = m_alive;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive] {
                    if (const auto owner = alive.lock())
                        (*owner)->Deliver();
                },
                Qt::QueuedConnection);
        }
    }
}

void CJobCommitter::SyncBatch(std::vector<Request>& batch) {
    // Each path once: files first, then the directories that hold their names.
    std::map<std::string, int> files;
    std::map<std::string, int> dirs;
    for (const Request& r : batch) {
        for (const std::string& f : r.files)
            files.emplace(f, 0);
        for (const std::string& d : r.dirs)
            dirs.emplace(d, 0);
    }
    for (auto& [path, err] : files)
        err = SyncPath(path, false);
    for (auto& [path, err] : dirs)
        err = SyncPath(path, true);
    for (Request& r : batch) {
        for (const std::string& f : r.files) {
            if (r.err == 0)
                r.err = files[f];
        }
        for (const std::string& d : r.dirs) {
            if (r.err == 0)
                r.err = dirs[d];
        }
    }
}

void CJobCommitter::Deliver() {
    std::deque<Request> ready;
    {
        std::lock_guard lock(m_mutex);
        ready.swap(m_finished);
    }
    for (Request& r : ready) {
        if (r.done)
            r.done(r.err);
    }
}
