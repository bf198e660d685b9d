// CJobCommitter: makes received jobs durable off the event loop before they are
// acknowledged.
//
// Design notes:
// - A commit names the files to flush (fdatasync) and the directories whose entries must
//   reach the disk (fsync after the creates and renames). Commit() only queues it.
// - One worker thread takes every commit queued so far as one batch (group commit):
//   each file and each directory of the batch is synced once, however many jobs share
//   it, so jobs that finish together pay for one round of syncs.
// - A batch's files are synced at once by a few helper threads: each sync waits for the
//   disk, and concurrent ones share its writes and cache flushes (and, on a journalled
//   file system, its journal commit), so a round costs about one sync, not one per file.
//   The directories follow once every file is done.
// - The result of each commit comes back on the event loop, in the order the commits
//   were queued, as a call of its completion with 0 or the errno of the first failure.
//   A file that is gone by then was printed or removed meanwhile; that is no failure.
// - A commit may bring a write to do first (a job's final INI text): it runs on the worker
//   before the round's syncs, so the loop pays neither its create nor its rename; its
//   errno fails the commit.
// - Flush() waits until everything queued has been synced and reported; the destructor
//   does the same, so no promised job is left unsynced at an orderly exit.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CJobCommitter {
public:
    using Completion = std::function<void(int err)>;
    // Runs on the worker before the syncs; 0 or an errno.
    using Write = std::function<int()>;

    CJobCommitter();
    ~CJobCommitter();
    CJobCommitter(const CJobCommitter&) = delete;
    CJobCommitter& operator=(const CJobCommitter&) = delete;

    // Queues a commit; done runs later on the event loop with 0 (durable) or an errno.
    void Commit(std::vector<std::string> files, std::vector<std::string> dirs, Completion done,
                Write write = {});
    // Runs every queued commit to its completion before it returns (event loop only).
    void Flush();

    // Counts for benchmarks and tests: commits done, batches (sync rounds) they took.
    std::uint64_t GetCommitCount() const;
    std::uint64_t GetBatchCount() const;

private:
    struct Request {
        std::vector<std::string> files;
        std::vector<std::string> dirs;
        Completion done;
        Write write;
        int err = 0;
    };

    class SyncPool;

    void Run();
    void SyncBatch(std::vector<Request>& batch);
    // Event loop: calls the completions of finished requests in order.
    void Deliver();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Request> m_queued;   // waiting for the worker
    std::deque<Request> m_finished; // synced, completion not yet called
    std::size_t m_inFlight = 0;     // taken by the worker, not yet finished
    bool m_stop = false;
    std::uint64_t m_commits = 0;
    std::uint64_t m_batches = 0;
    std::shared_ptr<CJobCommitter*> m_alive;
    std::unique_ptr<SyncPool> m_pool; // made by the worker at its first batch of several
    std::thread m_worker;
};
