// CWriteback: starts the disk writes of a large file while it still arrives, so that the
// sync before its acknowledgement finds little left to write.
//
// Design notes:
// - The receiver reports each write (Wrote). Whenever another stretch of kStretch bytes
//   is complete, a worker thread is asked to start writing it back (sync_file_range
//   with SYNC_FILE_RANGE_WRITE) and to wait for the stretch two before it, so that what
//   is still unwritten stays a few stretches however large the file grows.
// - Nothing here makes anything durable: the job's own sync (the job committer) still
//   comes before the acknowledgement. This only moves the writing earlier.
// - The caller never waits: the worker has its own copy of the descriptor, so the
//   receiver may close or replace its file at any time. Files below one stretch cost a
//   comparison per write and nothing else.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>

struct CWritebackFile;

class CWriteback {
public:
    static constexpr std::uint64_t kStretch = 8 * 1024 * 1024;

    CWriteback() = default;
    ~CWriteback();
    CWriteback(const CWriteback&) = delete;
    CWriteback& operator=(const CWriteback&) = delete;

    // The file open as fd now holds size bytes of expected; at expected the file is
    // complete and is let go. A descriptor of another file starts afresh.
    void Wrote(int fd, std::uint64_t size, std::uint64_t expected);

    // For tests: the stretches whose writeback was started, over the whole process.
    static std::uint64_t GetStartedCount();

private:
    void Release();

    std::shared_ptr<CWritebackFile> m_file; // the worker's copy of the descriptor, once needed
    int m_fd = -1;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    std::uint64_t m_started = 0; // bytes whose writeback was asked for
};
