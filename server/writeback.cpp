// CWriteback: the early writeback of large files, on a worker of its own.
#include "server/writeback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// The worker's own descriptor of a file, closed when its last stretch is done.
struct CWritebackFile {
    explicit CWritebackFile(int f) : fd(f) {}
    ~CWritebackFile() { ::close(fd); }
    CWritebackFile(const CWritebackFile&) = delete;
    CWritebackFile& operator=(const CWritebackFile&) = delete;
    const int fd;
};

namespace {

std::atomic<std::uint64_t> g_started{0};

struct Stretch {
    std::shared_ptr<CWritebackFile> file;
    off64_t offset;
};

// One thread for every file: the writes it starts go to the same disks anyway.
class Worker {
public:
    static Worker& Get() {
        static Worker worker;
        return worker;
    }
    void Post(Stretch stretch) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(stretch));
        }
        m_wake.notify_one();
    }
    ~Worker() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

private:
    Worker() : m_thread([this] { Run(); }) {}

    void Run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return; // what is left is synced by the job's own sync in any case
            const Stretch s = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            const auto length = static_cast<off64_t>(CWriteback::kStretch);
            // Errors (a file system without writeback, say) leave the work to the sync.
            ::sync_file_range(s.file->fd, s.offset, length, SYNC_FILE_RANGE_WRITE);
            if (s.offset >= 2 * length)
                ::sync_file_range(s.file->fd, s.offset - 2 * length, length,
                                  SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                      SYNC_FILE_RANGE_WAIT_AFTER);
            ++g_started;
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Stretch> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace

CWriteback::~CWriteback() = default;

std::uint64_t CWriteback::GetStartedCount() {
    return g_started;
}

void CWriteback::Release() {
    m_file.reset();
    m_fd = -1;
    m_started = 0;
}

void CWriteback::Wrote(int fd, std::uint64_t size, std::uint64_t expected) {
    if (fd != m_fd || size < m_started)
        Release();
    m_fd = fd;
    while (fd >= 0 && size - m_started >= kStretch && size < expected) {
        struct stat st {};
        if (::fstat(fd, &st) != 0)
            return Release();
        if (m_file && (st.st_dev != m_dev || st.st_ino != m_ino)) {
            Release(); // another file under the same descriptor number
            m_fd = fd;
            continue;
        }
        if (!m_file) {
            const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (copy < 0)
                return Release();
            m_file = std::make_shared<CWritebackFile>(copy);
            m_dev = st.st_dev;
            m_ino = st.st_ino;
        }
        Worker::Get().Post({m_file, static_cast<off64_t>(m_started)});
        m_started += kStretch;
    }
    // The whole file is in: the job's sync takes the rest.
    if (fd < 0 || size >= expected)
        Release();
}
