// Window messages, timers, registered messages and the per-user broadcast on Qt.
//
// Design notes
// - A posted message is a MessageEvent queued with QCoreApplication::postEvent. Qt keeps one
//   posted-event list per thread, so messages to all windows keep their posting order, and
//   ~QObject removes the events of a window that goes away before delivery.
// - Broadcast datagrams are exactly kDatagramSize bytes, little-endian:
//     0  4 bytes  magic "VLNB"
//     4  u16      version (1)
//     6  u16      reserved, 0
//     8  u32      message id (a registered id, 0xC000..0xFFFF)
//    12  u64      wParam
//    20  i64      lParam
//   Anything else, or a datagram of another user, is dropped without a word.
// - The receiver (socket, its notifier, the signal pipe's notifier) is one static object;
//   Stop() undoes it and runs on SetBroadcastReceiver(nullptr), when the application object
//   goes, and at exit.
#include "platform/messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimerEvent>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr UINT kTimerMinimum = 10;          // ms, USER_TIMER_MINIMUM
constexpr UINT kFirstRegisteredId = 0xC000; // RegisterWindowMessage's range
constexpr std::size_t kDatagramSize = 28;
constexpr std::array<unsigned char, 4> kMagic{'V', 'L', 'N', 'B'};
constexpr std::uint16_t kVersion = 1;
constexpr int kDatagramsPerWakeup = 64; // one busy sender cannot starve the loop

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// One posted message.
class MessageEvent : public QEvent {
public:
    MessageEvent(UINT msg, WPARAM wParam, LPARAM lParam, std::function<bool()> stillValid)
        : QEvent(kMessageEvent), msg_(msg), wParam_(wParam), lParam_(lParam),
          stillValid_(std::move(stillValid)) {}

    UINT msg_;
    WPARAM wParam_;
    LPARAM lParam_;
    std::function<bool()> stillValid_;
};

// Helpers, in the order they appear.
void PutLE(unsigned char* p, std::uint64_t v, int bytes);
std::uint64_t GetLE(const unsigned char* p, int bytes);
std::string EncodeDatagram(UINT msg, WPARAM wParam, LPARAM lParam);
bool DecodeDatagram(const unsigned char* p, std::size_t size, UINT& msg, WPARAM& wParam,
                    LPARAM& lParam);
bool MakeSocketAddress(const std::string& path, sockaddr_un& addr);
bool IsStaleSocket(const std::string& path);
void RemoveStaleSockets(const std::string& dir);
void OnSignal(int sig);

// The write end of the self-pipe; read by the signal handler, so a lock-free atomic.
std::atomic<int> gSignalPipeWrite{-1};

// This program's broadcast listener and signal hook.
class Receiver {
public:
    ~Receiver() { Stop(); }

    BOOL Start(HWND wnd);
    void Stop();
    void HoldSignals();
    HWND Window() const { return wnd_; }

private:
    bool OpenSocket();
    void CloseSocket();
    void HookSignals();
    void UnhookSignals();
    void ReadDatagrams();
    void ReadSignals();

    QPointer<MsgWindow> wnd_;
    int sock_ = -1;
    std::string path_;
    std::unique_ptr<QSocketNotifier> sockNotifier_;
    int pipeRead_ = -1; // the pipe stays open for the whole run: a handler on another
                        // thread could still be writing to it
    std::unique_ptr<QSocketNotifier> pipeNotifier_;
    bool hooked_ = false;
    bool holding_ = false; // signals wait for the window instead of ending the program
    bool signalHeld_ = false;
    struct sigaction oldTerm_ {};
    struct sigaction oldInt_ {};
    bool postRoutine_ = false;
};

Receiver& TheReceiver() {
    static Receiver receiver;
    return receiver;
}

void PutLE(unsigned char* p, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::uint64_t GetLE(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The wire form of one broadcast message.
std::string EncodeDatagram(UINT msg, WPARAM wParam, LPARAM lParam) {
    std::array<unsigned char, kDatagramSize> d{};
    std::copy(kMagic.begin(), kMagic.end(), d.begin());
    PutLE(&d[4], kVersion, 2);
    PutLE(&d[6], 0, 2);
    PutLE(&d[8], msg, 4);
    PutLE(&d[12], static_cast<std::uint64_t>(wParam), 8);
    PutLE(&d[20], static_cast<std::uint64_t>(static_cast<std::int64_t>(lParam)), 8);
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// TRUE for a well-formed datagram carrying a registered message id.
bool DecodeDatagram(const unsigned char* p, std::size_t size, UINT& msg, WPARAM& wParam,
                    LPARAM& lParam) {
    if (size != kDatagramSize || !std::equal(kMagic.begin(), kMagic.end(), p))
        return false;
    if (GetLE(p + 4, 2) != kVersion || GetLE(p + 6, 2) != 0)
        return false;
    const std::uint64_t id = GetLE(p + 8, 4);
    if (id < kFirstRegisteredId || id > 0xFFFF)
        return false;
    msg = static_cast<UINT>(id);
    wParam = static_cast<WPARAM>(GetLE(p + 12, 8));
    lParam = static_cast<LPARAM>(static_cast<std::int64_t>(GetLE(p + 20, 8)));
    return true;
}

// FALSE when the path does not fit a Unix socket address.
bool MakeSocketAddress(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file nobody is bound to any more: its program was killed before it could
// remove it. Connecting a datagram socket sends nothing, so a live peer notices nothing.
bool IsStaleSocket(const std::string& path) {
    sockaddr_un addr;
    if (!MakeSocketAddress(path, addr))
        return false;
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const bool stale = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 &&
                       errno == ECONNREFUSED;
    ::close(s);
    return stale;
}

// Every kill -9 would otherwise leave one more socket for the broadcasts to try.
void RemoveStaleSockets(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        struct stat st {};
        if (e->d_name[0] != '.' && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
            IsStaleSocket(path))
            ::unlink(path.c_str());
    }
    ::closedir(d);
}

// Async-signal-safe: one byte into the self-pipe, errno kept.
void OnSignal(int sig) {
    const int saved = errno;
    const int fd = gSignalPipeWrite.load();
    if (fd >= 0) {
        const unsigned char b = static_cast<unsigned char>(sig);
        [[maybe_unused]] const ssize_t n = ::write(fd, &b, 1);
    }
    errno = saved;
}

BOOL Receiver::Start(HWND wnd) {
    wnd_ = wnd;
    if (!postRoutine_ && QCoreApplication::instance()) {
        // Notifiers must go while the event dispatcher still exists.
        qAddPostRoutine([] { TheReceiver().Stop(); });
        postRoutine_ = true;
    }
    HookSignals();
    if (signalHeld_) {
        signalHeld_ = false;
        PostMessage(wnd_, WM_QUERYENDSESSION, 0, 0);
    }
    return sock_ >= 0 || OpenSocket() ? TRUE : FALSE;
}

void Receiver::HoldSignals() {
    holding_ = true;
    HookSignals();
}

void Receiver::Stop() {
    wnd_ = nullptr;
    holding_ = false;
    UnhookSignals();
    // Without an application object the dispatcher is gone; the notifier is left alone.
    if (!QCoreApplication::instance())
        (void)pipeNotifier_.release();
    pipeNotifier_.reset();
    CloseSocket();
}

// Binds <directory>/<pid> and starts reading it.
bool Receiver::OpenSocket() {
    const std::string dir = BroadcastDirectory();
    if (dir.empty()) {
        std::fprintf(stderr, "volen: no private broadcast directory; not listening\n");
        return false;
    }
    const std::string path = dir + "/" + std::to_string(::getpid());
    sockaddr_un addr;
    if (!MakeSocketAddress(path, addr)) {
        std::fprintf(stderr, "volen: broadcast socket path too long: %s\n", path.c_str());
        return false;
    }
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) {
        std::fprintf(stderr, "volen: broadcast socket: %s\n", std::strerror(errno));
        return false;
    }
    const int on = 1;
    RemoveStaleSockets(dir);
    ::unlink(path.c_str()); // left by an earlier program with our pid
    if (::setsockopt(s, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        ::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "volen: broadcast socket %s: %s\n", path.c_str(),
                     std::strerror(errno));
        ::close(s);
        return false;
    }
    sock_ = s;
    path_ = path;
    sockNotifier_ = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Read);
    QObject::connect(sockNotifier_.get(), &QSocketNotifier::activated, [this] { ReadDatagrams(); });
    return true;
}

void Receiver::CloseSocket() {
    // Without an application object the dispatcher is gone; the notifier is left alone.
    if (!QCoreApplication::instance())
        (void)sockNotifier_.release();
    sockNotifier_.reset();
    if (sock_ >= 0) {
        ::close(sock_);
        ::unlink(path_.c_str());
    }
    sock_ = -1;
    path_.clear();
}

void Receiver::HookSignals() {
    // Without an event loop nobody would read the pipe, and the signals would be lost.
    if (hooked_ || !QCoreApplication::instance())
        return;
    if (pipeRead_ < 0) {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
            std::fprintf(stderr, "volen: signal pipe: %s\n", std::strerror(errno));
            return;
        }
        pipeRead_ = fds[0];
        gSignalPipeWrite.store(fds[1]);
    }
    if (!pipeNotifier_) {
        pipeNotifier_ = std::make_unique<QSocketNotifier>(pipeRead_, QSocketNotifier::Read);
        QObject::connect(pipeNotifier_.get(), &QSocketNotifier::activated,
                         [this] { ReadSignals(); });
    }
    pipeNotifier_->setEnabled(true);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &oldTerm_);
    ::sigaction(SIGINT, &sa, &oldInt_);
    hooked_ = true;
}

// Only disables the pipe's notifier: this runs inside its handler too.
void Receiver::UnhookSignals() {
    if (hooked_) {
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        ::sigaction(SIGINT, &oldInt_, nullptr);
        hooked_ = false;
    }
    if (pipeNotifier_ && QCoreApplication::instance())
        pipeNotifier_->setEnabled(false);
}

// Posts every well-formed datagram of our own user to the window.
void Receiver::ReadDatagrams() {
    for (int i = 0; i < kDatagramsPerWakeup && sock_ >= 0; ++i) {
        unsigned char data[kDatagramSize + 1];
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
        iovec iov{data, sizeof data};
        msghdr mh{};
        mh.msg_iov = &iov;
        mh.msg_iovlen = 1;
        mh.msg_control = control;
        mh.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(sock_, &mh, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0)
            return; // drained (or a transient error; the notifier fires again)

        bool sameUser = false;
        for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred cred;
                std::memcpy(&cred, CMSG_DATA(c), sizeof cred);
                sameUser = cred.uid == ::geteuid();
            }
        }
        UINT msg = 0;
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        if (sameUser && !(mh.msg_flags & MSG_TRUNC) &&
            DecodeDatagram(data, static_cast<std::size_t>(n), msg, wParam, lParam) && wnd_)
            PostMessage(wnd_, msg, wParam, lParam);
    }
}

// One WM_QUERYENDSESSION per signal that arrived. With the window gone the signal gets
// its old meaning back, so that the program can still be stopped.
void Receiver::ReadSignals() {
    unsigned char buf[16];
    ssize_t n;
    while ((n = ::read(pipeRead_, buf, sizeof buf)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            if (wnd_) {
                PostMessage(wnd_, WM_QUERYENDSESSION, 0, 0);
            } else if (holding_) {
                signalHeld_ = true;
            } else {
                UnhookSignals();
                ::raise(buf[i]);
            }
        }
    }
}

} // namespace

// ---- Windows and posted messages --------------------------------------------------------

MsgWindow::MsgWindow(QObject* parent) : QObject(parent) {}

MsgWindow::~MsgWindow() = default;

bool MsgWindow::event(QEvent* e) {
    if (e->type() != kMessageEvent)
        return QObject::event(e);
    auto* m = static_cast<MessageEvent*>(e);
    if (!m->stillValid_ || m->stillValid_())
        WindowProc(m->msg_, m->wParam_, m->lParam_);
    return true;
}

void MsgWindow::timerEvent(QTimerEvent* e) {
    for (const auto& [id, qtId] : timers_) {
        if (qtId == e->timerId()) {
            WindowProc(WM_TIMER, id, 0);
            return;
        }
    }
    QObject::timerEvent(e);
}

BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return PostMessageChecked(wnd, msg, wParam, lParam, {});
}

BOOL PostMessageChecked(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam,
                        std::function<bool()> stillValid) {
    if (!wnd)
        return FALSE;
    // The event queue owns the event from here on.
    QCoreApplication::postEvent(wnd, new MessageEvent(msg, wParam, lParam, std::move(stillValid)));
    return TRUE;
}

LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return wnd ? wnd->WindowProc(msg, wParam, lParam) : 0;
}

void PumpMessages() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---- Timers ----------------------------------------------------------------------------

UINT SetTimer(HWND wnd, UINT id, UINT ms) {
    if (!wnd || id == 0)
        return 0;
    const auto it = wnd->timers_.find(id);
    if (it != wnd->timers_.end()) {
        wnd->killTimer(it->second);
        wnd->timers_.erase(it);
    }
    const UINT interval = std::clamp<UINT>(ms, kTimerMinimum, INT_MAX);
    const int qtId = wnd->startTimer(std::chrono::milliseconds(interval));
    if (qtId == 0)
        return 0;
    wnd->timers_[id] = qtId;
    return id;
}

BOOL KillTimer(HWND wnd, UINT id) {
    if (!wnd)
        return FALSE;
    const auto it = wnd->timers_.find(id);
    if (it == wnd->timers_.end())
        return FALSE;
    wnd->killTimer(it->second);
    wnd->timers_.erase(it);
    return TRUE;
}

DWORD GetTickCount() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return static_cast<DWORD>(static_cast<std::uint64_t>(ms));
}

// ---- Registered messages and broadcast ---------------------------------------------------

UINT RegisterWindowMessage(const char* name) {
    if (!name || !*name)
        return 0;
    // FNV-1a over the name with ASCII letters folded, as window message names are
    // compared without case.
    std::uint32_t h = 2166136261u;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        h = (h ^ c) * 16777619u;
    }
    return kFirstRegisteredId + (h % 0x4000u);
}

std::string BroadcastDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string dir = runtime && runtime[0] == '/'
                                ? std::string(runtime) + "/volen"
                                : "/tmp/volen-" + std::to_string(::geteuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return "";
    // Someone else's directory (or a link to one) would let them see and forge messages.
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return "";
    return dir;
}

void HoldTerminationSignals() {
    TheReceiver().HoldSignals();
}

BOOL SetBroadcastReceiver(HWND wnd) {
    if (!wnd) {
        TheReceiver().Stop();
        return TRUE;
    }
    return TheReceiver().Start(wnd);
}

HWND GetBroadcastReceiver() {
    return TheReceiver().Window();
}

BOOL IsOtherProgramListening() {
    const std::string dir = BroadcastDirectory();
    const std::string own = std::to_string(::getpid());
    BOOL found = FALSE;
    DIR* d = dir.empty() ? nullptr : ::opendir(dir.c_str());
    if (!d)
        return FALSE;
    while (const dirent* e = ::readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        struct stat st {};
        sockaddr_un addr;
        if (e->d_name[0] == '.' || e->d_name == own || ::lstat(path.c_str(), &st) != 0 ||
            !S_ISSOCK(st.st_mode) || !MakeSocketAddress(path, addr))
            continue;
        // A socket whose program has gone refuses the connection.
        const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            found = TRUE;
        if (s >= 0)
            ::close(s);
        if (found)
            break;
    }
    ::closedir(d);
    return found;
}

BOOL BroadcastMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg < kFirstRegisteredId || msg > 0xFFFF)
        return FALSE;
    const std::string dir = BroadcastDirectory();
    if (dir.empty())
        return FALSE;
    const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return FALSE;
    const std::string datagram = EncodeDatagram(msg, wParam, lParam);
    BOOL reached = FALSE;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string path = dir + "/" + e->d_name;
            struct stat st {};
            sockaddr_un addr;
            if (e->d_name[0] == '.' || ::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
                !MakeSocketAddress(path, addr))
                continue;
            const ssize_t n =
                ::sendto(s, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
            if (n == static_cast<ssize_t>(datagram.size()))
                reached = TRUE;
            else if (n < 0 && errno == ECONNREFUSED)
                ::unlink(path.c_str()); // its program has gone
            // A full receiver (EAGAIN) misses this one message rather than stall us.
        }
        ::closedir(d);
    }
    ::close(s);
    return reached;
}

} // namespace platform
