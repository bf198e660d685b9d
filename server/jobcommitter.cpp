// CJobCommitter: the worker that syncs received jobs in batches.
#include "server/jobcommitter.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>

namespace {

// Threads that sync one batch's files together, the committer's worker among them.
constexpr std::size_t kSyncThreads = 8;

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

// Runs the items of one round on the helpers and the calling thread; Run returns when
// every item is done.
class CJobCommitter::SyncPool {
public:
    explicit SyncPool(std::size_t helpers) {
        for (std::size_t i = 0; i < helpers; ++i)
            m_threads.emplace_back([this] { Help(); });
    }
    ~SyncPool() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    SyncPool(const SyncPool&) = delete;
    SyncPool& operator=(const SyncPool&) = delete;

    void Run(std::size_t count, const std::function<void(std::size_t)>& item) {
        bool helped = false;
        {
            std::lock_guard lock(m_mutex);
            m_item = &item;
            m_count = count;
            m_next = 0;
            // Only as many helpers as there are items besides the caller's first.
            m_wanted = std::min(m_threads.size(), count > 0 ? count - 1 : 0);
            m_busy = m_wanted;
            helped = m_wanted > 0;
            ++m_round;
        }
        if (helped) // a round of one file is the caller's alone
            m_wake.notify_all();
        Work(item, count);
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_busy == 0; });
        m_item = nullptr;
    }

private:
    void Work(const std::function<void(std::size_t)>& item, std::size_t count) {
        for (std::size_t i = m_next++; i < count; i = m_next++)
            item(i);
    }
    void Help() {
        std::uint64_t seen = 0;
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || (m_round != seen && m_wanted > 0); });
            if (m_stop)
                return;
            seen = m_round;
            --m_wanted;
            const std::function<void(std::size_t)>* item = m_item;
            const std::size_t count = m_count;
            lock.unlock();
            Work(*item, count);
            lock.lock();
            if (--m_busy == 0)
                m_done.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(std::size_t)>* m_item = nullptr;
    std::size_t m_count = 0;
    std::atomic<std::size_t> m_next{0};
    std::size_t m_wanted = 0; // helpers still to join the round
    std::size_t m_busy = 0;   // helpers of the round not yet done
    std::uint64_t m_round = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

CJobCommitter::CJobCommitter()
    : m_alive(std::make_shared<CJobCommitter*>(this)), m_worker([this] { Run(); }) {}

CJobCommitter::~CJobCommitter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join(); // the worker syncs what is still queued before it ends
    m_pool.reset();
    m_alive.reset();
}

void CJobCommitter::Commit(std::vector<std::string> files, std::vector<std::string> dirs,
                           Completion done, Write write) {
    {
        std::lock_guard lock(m_mutex);
        m_queued.push_back(
            Request{std::move(files), std::move(dirs), std::move(done), std::move(write), 0});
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
    // The writes first: what they write is synced with the rest of the round.
    for (Request& r : batch) {
        if (r.write)
            r.err = r.write();
    }
    // Each path once: files first, then the directories that hold their names.
    std::map<std::string, int> files;
    std::map<std::string, int> dirs;
    for (const Request& r : batch) {
        for (const std::string& f : r.files)
            files.emplace(f, 0);
        for (const std::string& d : r.dirs)
            dirs.emplace(d, 0);
    }
    std::vector<std::pair<const std::string*, int*>> items;
    for (auto& [path, err] : files)
        items.emplace_back(&path, &err);
    if (items.size() > 1 && !m_pool)
        m_pool = std::make_unique<SyncPool>(kSyncThreads - 1);
    if (m_pool)
        m_pool->Run(items.size(),
                    [&](std::size_t i) { *items[i].second = SyncPath(*items[i].first, false); });
    else
        for (auto& [path, err] : items)
            *err = SyncPath(*path, false);
    // The names last, once the files they name are on the disk.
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
