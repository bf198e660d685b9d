// WinSock 1.1 calls over POSIX sockets, one epoll set and a worker pool for look-ups.
//
// Design notes
// - Every socket made by socket() or accept() has a SocketState; closesocket() removes it.
//   Its generation number lets a queued notification find out that its socket was closed
//   (and the descriptor perhaps reused) before delivery.
// - Selection state per socket (WinSock's re-enabling rules):
//     readArmed    FD_READ may be posted; cleared when posted, set by recv()
//     acceptArmed  FD_ACCEPT may be posted; cleared when posted, set by accept()
//     writeArmed   FD_WRITE may be posted; cleared when posted, set by a blocked send()
//     closeSent    FD_CLOSE was posted (once per socket)
//     dataWaiting  the peer's bytes wait for recv(); the read notifier rests until then
//   WSAAsyncSelect() sets the three armed flags afresh. UpdateNotifiers() arms a socket
//   in the one-shot epoll set while something may be posted; the event loop watches the
//   set through one QSocketNotifier, so thousands of idle connections cost a pass of the
//   loop nothing.
// - OnReadable() peeks one byte: data gives FD_READ, 0 gives FD_CLOSE, an error gives
//   FD_CLOSE with that error. OnWritable() finishes a connect (FD_CONNECT) or posts FD_WRITE.
// - Reverse look-ups: the worker only calls getnameinfo and queues the result to the main
//   thread, where CompleteLookup() fills the caller's buffer and posts the reply, unless
//   WSACancelAsyncRequest() removed the task first.
#include "platform/winsock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

// getsockopt() cuts a reported SO_RCVBUF to this value, the largest a signed 16-bit integer holds;
// the kernel's own buffer keeps its size.
constexpr int kMaxReportedRcvBuf = 32767;
// The largest UDP payload over IPv4: 65535 bytes less 20 for the IP header and 8 for the UDP
// header.
constexpr unsigned short kMaxUdpDatagram = 65507;

struct SocketState {
    std::uint64_t generation = 0;
    bool listening = false;
    bool connecting = false;
    bool connected = false;
    QPointer<MsgWindow> wnd;
    UINT msg = 0;
    long events = 0;
    bool readArmed = false;
    bool acceptArmed = false;
    bool writeArmed = false;
    bool closeSent = false;
    bool dataWaiting = false;
    bool endSeen = false;
    // Made non-blocking here (socket, accept, a select): a select skips its checks.
    bool nonBlocking = false;
    bool inPoller = false;    // registered in the epoll set
    std::uint32_t polled = 0; // EPOLLIN, EPOLLOUT: what the set is armed for; 0 disarmed
};

// A reverse look-up waiting for its answer, keyed in gLookups by the task handle the caller got.
struct Lookup {
    QPointer<MsgWindow> wnd;
    UINT msg = 0;
    // Borrowed from the caller and written by CompleteLookup(), so it must stay valid until the
    // reply arrives or the task is cancelled.
    char* buf = nullptr;
    int buflen = 0;
};

// Helpers, in the order they appear.
SocketState* FindSocket(SOCKET s);
SocketState& TrackSocket(SOCKET s, bool connected);
int Fail(int wsaError);
int FailErrno();
UINT FailTask(int wsaError);
void PostEvent(SOCKET s, SocketState& st, long event, int error);
bool StartPoller();
void StopPoller();
void UpdateNotifiers(SOCKET s, SocketState& st);
void OnPollerReady();
void OnReadable(SOCKET s);
void OnWritable(SOCKET s);
bool FindService(const std::string& file, const char* name, const char* proto, servent& out);
void CompleteLookup(UINT handle, in_addr addr, const std::string& name, int error);

thread_local int tLastError = 0;
int gStartups = 0;
std::uint64_t gNextGeneration = 1;
std::map<SOCKET, SocketState> gSockets; // main thread only
UINT gNextTask = 1;
std::map<UINT, Lookup> gLookups; // main thread only
// One epoll set watches every socket; the event loop watches only it, so a pass of the
// loop costs what is ready, not how many sockets are open.
int gPoller = -1;
std::unique_ptr<QSocketNotifier> gPollerNotifier;
bool gPollerPostRoutine = false;

// The pointer survives insertions of other sockets, as map nodes do not move, but not the erasure
// of this one.
SocketState* FindSocket(SOCKET s) {
    const auto it = gSockets.find(s);
    return it == gSockets.end() ? nullptr : &it->second;
}

// The state of s, made on first use (for a socket this module did not create).
SocketState& TrackSocket(SOCKET s, bool connected) {
    // An entry that already exists is returned untouched: the connected argument counts only for a
    // fresh one.
    auto [it, fresh] = gSockets.try_emplace(s);
    if (fresh) {
        it->second.generation = gNextGeneration++;
        it->second.connected = connected;
    }
    return it->second;
}

// Returns the failure value so that callers can record and return in one statement; socket() and
// accept() use it for their result as well.
int Fail(int wsaError) {
    tLastError = wsaError;
    return SOCKET_ERROR;
}

// Must run before anything else can change errno. Callers that update notifiers after the system
// call save errno and put it back first.
int FailErrno() {
    return Fail(WSAErrorFromErrno(errno));
}

// Task functions report failure as 0, which is why 0 is never handed out as a handle.
UINT FailTask(int wsaError) {
    tLastError = wsaError;
    return 0;
}

// Queues one notification; it is dropped if the socket is closed before delivery.
void PostEvent(SOCKET s, SocketState& st, long event, int error) {
    if (!st.wnd)
        return;
    // Copied by value, because the SocketState may be gone when the message is delivered.
    const std::uint64_t generation = st.generation;
    PostMessageChecked(st.wnd, st.msg, static_cast<WPARAM>(s),
                       WSAMAKESELECTREPLY(static_cast<WORD>(event), static_cast<WORD>(error)),
                       [s, generation] {
                           // For example, descriptor 7 of generation 3 is closed and the next
                           // socket gets 7 with generation 4: a message queued for generation 3 no
                           // longer matches and is dropped.
                           const SocketState* now = FindSocket(s);
                           return now && now->generation == generation;
                       });
}

// The epoll set and its one notifier, made with the first socket to watch.
bool StartPoller() {
    if (gPoller >= 0)
        return true;
    if (!QCoreApplication::instance())
        return false;
    gPoller = ::epoll_create1(EPOLL_CLOEXEC);
    if (gPoller < 0)
        return false;
    gPollerNotifier = std::make_unique<QSocketNotifier>(gPoller, QSocketNotifier::Read);
    QObject::connect(gPollerNotifier.get(), &QSocketNotifier::activated, [] { OnPollerReady(); });
    if (!gPollerPostRoutine) {
        // The notifier must go while the event dispatcher still exists.
        qAddPostRoutine(StopPoller);
        gPollerPostRoutine = true;
    }
    return true;
}

void StopPoller() {
    gPollerNotifier.reset();
    if (gPoller >= 0)
        ::close(gPoller);
    gPoller = -1;
    for (auto& [s, st] : gSockets) {
        st.inPoller = false;
        st.polled = 0;
    }
}

// One-shot: a report disarms the socket, so a socket that should say nothing now (its
// data waits for recv) costs no call to take it out, and a stray report comes once at
// most; the socket is armed again, with one call, when something may be posted.
void UpdateNotifiers(SOCKET s, SocketState& st) {
    const bool selected = st.wnd && st.events != 0;
    const bool wantRead =
        selected &&
        ((st.listening && (st.events & FD_ACCEPT) && st.acceptArmed) ||
         (st.connected && !st.endSeen && !st.dataWaiting &&
          (((st.events & FD_READ) && st.readArmed) || ((st.events & FD_CLOSE) && !st.closeSent))));
    const bool wantWrite = selected && ((st.connecting && (st.events & (FD_CONNECT | FD_WRITE))) ||
                                        (st.connected && (st.events & FD_WRITE) && st.writeArmed));
    const std::uint32_t want = (wantRead ? EPOLLIN : 0u) | (wantWrite ? EPOLLOUT : 0u);
    if (want == 0 || want == st.polled || !StartPoller())
        return;
    // The generation rides along, so that a report of a socket closed meanwhile cannot
    // reach one that got its number.
    epoll_event ev{};
    ev.events = want | EPOLLONESHOT;
    ev.data.u64 = (st.generation << 32) | static_cast<std::uint32_t>(s);
    const int op = st.inPoller ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    if (::epoll_ctl(gPoller, op, s, &ev) != 0) {
        // Closed and reopened behind our back, or registered before we knew of it.
        if (::epoll_ctl(gPoller, op == EPOLL_CTL_MOD ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, s, &ev) != 0)
            return;
    }
    st.inPoller = true;
    st.polled = want;
}

// The sockets that are ready, a bounded batch per wake-up; the rest stay ready for the
// next pass of the loop.
void OnPollerReady() {
    constexpr int kEventsPerWakeup = 256;
    epoll_event ready[kEventsPerWakeup];
    const int n = ::epoll_wait(gPoller, ready, kEventsPerWakeup, 0);
    for (int i = 0; i < n; ++i) {
        const auto s = static_cast<SOCKET>(static_cast<std::uint32_t>(ready[i].data.u64));
        const std::uint64_t generation = ready[i].data.u64 >> 32;
        const std::uint32_t got = ready[i].events;
        SocketState* st = FindSocket(s);
        if (!st || (st->generation & 0xFFFFFFFFu) != generation)
            continue;
        const std::uint32_t armed = st->polled;
        st->polled = 0; // the report disarmed it
        if ((armed & EPOLLIN) && (got & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)))
            OnReadable(s);
        if ((armed & EPOLLOUT) && (got & (EPOLLOUT | EPOLLHUP | EPOLLERR)) && FindSocket(s))
            OnWritable(s);
        if (SocketState* left = FindSocket(s))
            UpdateNotifiers(s, *left); // armed again for what may still be posted
    }
}

void OnReadable(SOCKET s) {
    SocketState* st = FindSocket(s);
    if (!st)
        return;
    if (st->listening) {
        if ((st->events & FD_ACCEPT) && st->acceptArmed) {
            // Cleared until accept() runs, so a connection left in the queue does not post
            // FD_ACCEPT over and over.
            st->acceptArmed = false;
            PostEvent(s, *st, FD_ACCEPT, 0);
        }
        UpdateNotifiers(s, *st);
        return;
    }

    // Peek, so that the end of the stream is told apart from data without taking any.
    char byte;
    // MSG_DONTWAIT keeps the event loop from hanging if the readiness was false. EAGAIN and EINTR
    // then match neither branch below and the notifier simply stays on.
    const ssize_t n = ::recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        if ((st->events & FD_READ) && st->readArmed) {
            st->readArmed = false;
            PostEvent(s, *st, FD_READ, 0);
        }
        // Set even when FD_READ was not selected or not armed: otherwise the unread bytes would
        // fire the notifier again at once.
        st->dataWaiting = true;
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // An orderly end carries error 0; a reset connection, for example, carries WSAECONNRESET
        // beside FD_CLOSE.
        const int error = n == 0 ? 0 : WSAErrorFromErrno(errno);
        // Remembered even when FD_CLOSE is not selected, so that a later WSAAsyncSelect() asking
        // for it can still post it.
        st->endSeen = true;
        if ((st->events & FD_CLOSE) && !st->closeSent) {
            st->closeSent = true;
            PostEvent(s, *st, FD_CLOSE, error);
        }
    }
    UpdateNotifiers(s, *st);
}

void OnWritable(SOCKET s) {
    SocketState* st = FindSocket(s);
    if (!st)
        return;
    if (st->connecting) {
        // A finished connect leaves its result in SO_ERROR: 0 for success, else the errno value of
        // the failure.
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        // Cleared on failure too. With connected also false, UpdateNotifiers() then switches the
        // write notifier off, which a failed socket would otherwise keep firing.
        st->connecting = false;
        st->connected = err == 0;
        if (st->events & FD_CONNECT)
            PostEvent(s, *st, FD_CONNECT, WSAErrorFromErrno(err));
    }
    // Not an else branch: a connect that has just succeeded posts FD_CONNECT and then FD_WRITE in
    // the same pass, in the order a client expects.
    if (st->connected && (st->events & FD_WRITE) && st->writeArmed) {
        st->writeArmed = false;
        PostEvent(s, *st, FD_WRITE, 0);
    }
    UpdateNotifiers(s, *st);
}

// Reads one entry of a services file ("name port/proto aliases... # comment").
bool FindService(const std::string& file, const char* name, const char* proto, servent& out) {
    // Storage behind the pointers placed in out. It belongs to the thread and is overwritten by
    // the next match there, so callers must copy what they want to keep.
    static thread_local std::string sName, sProto;
    static thread_local std::vector<std::string> sAliases;
    static thread_local std::vector<char*> sAliasPtrs;

    // A file that cannot be opened gives no lines, and the function returns false as for an
    // unknown service.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Without a '#', find() gives npos and substr() keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string service, portProto;
        if (!(words >> service >> portProto))
            continue;
        const auto slash = portProto.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string port = portProto.substr(0, slash);
        const std::string protocol = portProto.substr(slash + 1);
        // At most five digits are let through, so std::stoi can neither throw nor overflow; 99999
        // passes that test and fails the 65535 limit. A null proto accepts the first entry of any
        // protocol.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            std::stoi(port) > 65535 || (proto && protocol != proto))
            continue;
        std::vector<std::string> aliases;
        for (std::string a; words >> a;)
            aliases.push_back(a);
        // The name may match the service or one of its aliases, compared with case.
        if (service != name && std::find(aliases.begin(), aliases.end(), name) == aliases.end())
            continue;

        sName = service;
        sProto = protocol;
        sAliases = std::move(aliases);
        // Rebuilt after the aliases are in their final place, because the pointers refer to the
        // characters held in sAliases. The list ends with a null pointer.
        sAliasPtrs.clear();
        for (std::string& a : sAliases)
            sAliasPtrs.push_back(a.data());
        sAliasPtrs.push_back(nullptr);
        out.s_name = sName.data();
        out.s_aliases = sAliasPtrs.data();
        // In network byte order, as servent requires. The line "printer 515/tcp spooler" gives
        // s_name "printer", the single alias "spooler", s_proto "tcp" and port bytes 2 and 3 (2 *
        // 256 + 3 = 515).
        out.s_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
        out.s_proto = sProto.data();
        return true;
    }
    return false;
}

// Runs on the main thread with the worker's answer.
void CompleteLookup(UINT handle, in_addr addr, const std::string& name, int error) {
    // A missing entry means the task was cancelled or WSACleanup() cleared the table; the caller's
    // buffer may be gone by then, so it is not touched.
    const auto it = gLookups.find(handle);
    if (it == gLookups.end())
        return; // cancelled
    const Lookup lookup = it->second;
    // The window was destroyed, so nobody waits for the reply: the task ends without writing to
    // the buffer.
    if (!lookup.wnd) {
        gLookups.erase(it);
        return;
    }

    // Layout: hostent | aliases {nullptr} | addresses {&address, nullptr} | address | name.
    const std::size_t aliasesAt = sizeof(hostent);
    // With 8-byte pointers and a 32-byte hostent, the aliases lie at 32, the address list at 40,
    // the address at 56 and the name at 60; a 12-character name then needs 73 bytes with its
    // terminator.
    const std::size_t addrListAt = aliasesAt + sizeof(char*);
    const std::size_t addrAt = addrListAt + 2 * sizeof(char*);
    const std::size_t nameAt = addrAt + sizeof addr;
    const std::size_t needed = nameAt + name.size() + 1;
    // Nothing is written to a buffer that is too small. The reply carries the needed size beside
    // WSAENOBUFS, so the caller can try again with enough room.
    if (error == 0 && needed > static_cast<std::size_t>(lookup.buflen))
        error = WSAENOBUFS;
    if (error == 0) {
        char* const b = lookup.buf;
        char* const nullPtr = nullptr;
        char* const addrPtr = b + addrAt;
        // The pointers in this hostent lead into the caller's own buffer, so the result stays
        // valid only while that buffer stays where it is.
        hostent h{};
        h.h_name = b + nameAt;
        h.h_aliases = reinterpret_cast<char**>(b + aliasesAt);
        h.h_addrtype = AF_INET;
        h.h_length = sizeof addr;
        h.h_addr_list = reinterpret_cast<char**>(b + addrListAt);
        // Built in locals and copied bytewise, because a char buffer from the caller need not be
        // aligned for pointers.
        std::memcpy(b, &h, sizeof h);
        std::memcpy(b + aliasesAt, &nullPtr, sizeof nullPtr);
        std::memcpy(b + addrListAt, &addrPtr, sizeof addrPtr);
        std::memcpy(b + addrListAt + sizeof(char*), &nullPtr, sizeof nullPtr);
        std::memcpy(b + addrAt, &addr, sizeof addr);
        std::memcpy(b + nameAt, name.c_str(), name.size() + 1);
    }
    // The length is given for success and for WSAENOBUFS; any other error reports 0.
    const LPARAM reply =
        WSAMAKEASYNCREPLY(static_cast<WORD>(error == 0 || error == WSAENOBUFS ? needed : 0),
                          static_cast<WORD>(error));
    // The task stays pending until delivery, so a cancel in between still drops the reply.
    PostMessageChecked(lookup.wnd, lookup.msg, handle, reply,
                       [handle] { return gLookups.erase(handle) > 0; });
}

} // namespace

// ---- Errors -----------------------------------------------------------------------------

int WSAErrorFromErrno(int err) {
    static const std::map<int, int> table = {
        {EINTR, WSAEINTR},
        {EBADF, WSAENOTSOCK}, // a SOCKET is a descriptor: a bad one is no socket
        {EACCES, WSAEACCES},
        {EPERM, WSAEACCES},
        {EFAULT, WSAEFAULT},
        {EINVAL, WSAEINVAL},
        {EMFILE, WSAEMFILE},
        {ENFILE, WSAEMFILE},
        {EAGAIN, WSAEWOULDBLOCK},
        {EINPROGRESS, WSAEINPROGRESS},
        {EALREADY, WSAEALREADY},
        {ENOTSOCK, WSAENOTSOCK},
        {EDESTADDRREQ, WSAEDESTADDRREQ},
        {EMSGSIZE, WSAEMSGSIZE},
        {EPROTOTYPE, WSAEPROTOTYPE},
        {ENOPROTOOPT, WSAENOPROTOOPT},
        {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
        {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
        {EOPNOTSUPP, WSAEOPNOTSUPP},
        {EPFNOSUPPORT, WSAEPFNOSUPPORT},
        {EAFNOSUPPORT, WSAEAFNOSUPPORT},
        {EADDRINUSE, WSAEADDRINUSE},
        {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
        {ENETDOWN, WSAENETDOWN},
        {ENETUNREACH, WSAENETUNREACH},
        {ENETRESET, WSAENETRESET},
        {ECONNABORTED, WSAECONNABORTED},
        {ECONNRESET, WSAECONNRESET},
        {ENOBUFS, WSAENOBUFS},
        {ENOMEM, WSAENOBUFS},
        {EISCONN, WSAEISCONN},
        {ENOTCONN, WSAENOTCONN},
        {ESHUTDOWN, WSAESHUTDOWN},
        {EPIPE, WSAESHUTDOWN}, // sending after our own shutdown or the peer's reset
        {ETOOMANYREFS, WSAETOOMANYREFS},
        {ETIMEDOUT, WSAETIMEDOUT},
        {ECONNREFUSED, WSAECONNREFUSED},
        {ELOOP, WSAELOOP},
        {ENAMETOOLONG, WSAENAMETOOLONG},
        {EHOSTDOWN, WSAEHOSTDOWN},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
        {ENOTEMPTY, WSAENOTEMPTY},
        {EUSERS, WSAEUSERS},
        {EDQUOT, WSAEDQUOT},
        {ESTALE, WSAESTALE},
        {EREMOTE, WSAEREMOTE},
    };
    if (err == 0)
        return 0;
    // Tested apart from the table, which has only EAGAIN; on Linux the two have the same value, so
    // the table lookup would serve as well there.
    if (err == EWOULDBLOCK)
        return WSAEWOULDBLOCK;
    // An errno value without an entry, such as EIO, is reported as WSAENETDOWN.
    const auto it = table.find(err);
    return it == table.end() ? WSAENETDOWN : it->second;
}

// Resolver codes are a number space apart from errno and need their own mapping. The look-up
// worker calls this too, so it must not touch main-thread state.
int WSAErrorFromResolver(int eai) {
    switch (eai) {
    case 0:
        return 0;
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
    case EAI_MEMORY:
        return WSAENOBUFS;
    case EAI_FAMILY:
        return WSAEAFNOSUPPORT;
    default: // EAI_FAIL, EAI_SYSTEM and the rest
        return WSANO_RECOVERY;
    }
}

int WSAGetLastError() {
    return tLastError;
}

void WSASetLastError(int err) {
    tLastError = err;
}

// ---- Start-up ---------------------------------------------------------------------------

int WSAStartup(WORD versionRequested, WSADATA* data) {
    if (!data)
        return WSAEFAULT;
    // The major version is in the low byte: 0x0101 asks for 1.1, 0x0001 for 1.0 and 0x0002 for
    // 2.0.
    const BYTE major = static_cast<BYTE>(versionRequested & 0xFF);
    const BYTE minor = static_cast<BYTE>(versionRequested >> 8);
    *data = {};
    data->wVersion = MAKEWORD(1, 1);
    data->wHighVersion = MAKEWORD(1, 1);
    // Refuses anything below 1.1. A higher request such as 2.0 succeeds and is answered with 1.1.
    // The version fields are already filled in on refusal, but the start-up is not counted.
    if (major < 1 || (major == 1 && minor < 1))
        return WSAVERNOTSUPPORTED;
    std::snprintf(data->szDescription, sizeof data->szDescription, "Volen sockets on Linux");
    std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
    rlimit files{};
    const rlim_t limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    // The limit may be huge or RLIM_INFINITY, so it is cut before the narrowing to unsigned short:
    // 1048576 becomes 32767.
    data->iMaxSockets = static_cast<unsigned short>(std::min<rlim_t>(limit, 32767));
    data->iMaxUdpDg = kMaxUdpDatagram;
    data->lpVendorInfo = nullptr;
    ++gStartups;
    return 0;
}

int WSACleanup() {
    if (gStartups == 0)
        return Fail(WSANOTINITIALISED);
    if (--gStartups == 0)
        gLookups.clear(); // their replies are dropped on arrival
    return 0;
}

// ---- Sockets ----------------------------------------------------------------------------

SOCKET socket(int af, int type, int protocol) {
    if (gStartups == 0)
        return Fail(WSANOTINITIALISED);
    if (af != AF_INET)
        return Fail(WSAEAFNOSUPPORT);
    // Non-blocking from birth, so calls never stall the event loop, and closed on exec so that
    // started programs do not inherit it.
    const int s = ::socket(af, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (s < 0)
        return FailErrno();
    // Without this, TrackSocket() would find the stale entry and keep its old generation, flags
    // and notifiers.
    gSockets.erase(s); // a descriptor closed behind our back
    TrackSocket(s, type == SOCK_DGRAM).nonBlocking = true;
    return s;
}

int bind(SOCKET s, const sockaddr* name, int namelen) {
    if (!name || namelen < 0)
        return Fail(WSAEFAULT);
    // Asking for the type also rejects a descriptor that is not a socket before any option is
    // changed.
    int type = 0;
    socklen_t len = sizeof type;
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) != 0)
        return FailErrno();
    // Stream sockets only: on Linux the option would let two UDP sockets share one port.
    if (type == SOCK_STREAM) {
        // A restarted server must get its port back while old connections linger.
        const int on = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (::bind(s, name, static_cast<socklen_t>(namelen)) != 0)
        return FailErrno();
    return 0;
}

int listen(SOCKET s, int backlog) {
    if (::listen(s, backlog) != 0)
        return FailErrno();
    // A socket made elsewhere is tracked from here on. Listening takes over from connected, which
    // sends OnReadable() into its accept branch.
    SocketState& st = TrackSocket(s, false);
    st.listening = true;
    st.connected = false;
    // The window may have selected FD_ACCEPT before listen(); its notifier can only start now.
    UpdateNotifiers(s, st);
    return 0;
}

SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen) {
    socklen_t len = addrlen ? static_cast<socklen_t>(std::max(*addrlen, 0)) : 0;
    // Linux does not pass the listener's non-blocking mode on to accepted sockets, so it is asked
    // for again here.
    const int c = ::accept4(s, addr, addrlen ? &len : nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    const int savedErrno = errno;
    // Armed again even when accept failed. If two connections wait and one is taken, the
    // level-triggered notifier fires again and posts FD_ACCEPT for the second.
    if (SocketState* st = FindSocket(s)) {
        st->acceptArmed = true;
        UpdateNotifiers(s, *st);
    }
    if (c < 0) {
        errno = savedErrno;
        return FailErrno();
    }
    if (addrlen)
        *addrlen = static_cast<int>(len);
    gSockets.erase(c);
    // The new socket starts without a window or events; notifications for it need a
    // WSAAsyncSelect() of its own.
    TrackSocket(c, true).nonBlocking = true;
    return c;
}

int connect(SOCKET s, const sockaddr* name, int namelen) {
    if (!name || namelen < 0)
        return Fail(WSAEFAULT);
    SocketState& st = TrackSocket(s, false);
    if (::connect(s, name, static_cast<socklen_t>(namelen)) == 0) {
        st.connected = true;
        st.connecting = false;
        UpdateNotifiers(s, st);
        // Connected at once, so OnWritable() will find no connect to finish; FD_CONNECT has to be
        // posted here.
        if (st.wnd && (st.events & FD_CONNECT))
            PostEvent(s, st, FD_CONNECT, 0);
        return 0;
    }
    // The normal course for a non-blocking stream socket. WinSock callers expect WSAEWOULDBLOCK
    // here, not WSAEINPROGRESS; the outcome follows through OnWritable() as FD_CONNECT.
    if (errno == EINPROGRESS) {
        st.connecting = true;
        UpdateNotifiers(s, st);
        return Fail(WSAEWOULDBLOCK);
    }
    return FailErrno();
}

int recv(SOCKET s, char* buf, int len, int flags) {
    if (!buf || len < 0)
        return Fail(WSAEFAULT);
    const ssize_t n = ::recv(s, buf, static_cast<std::size_t>(len), flags);
    const int savedErrno = errno;
    // Any recv() arms FD_READ again, even a failed or peeking one. If 100 bytes wait and 40 are
    // taken, the notifier fires again and a new FD_READ announces the other 60; if all are taken,
    // the next peek can find the end of the stream.
    if (SocketState* st = FindSocket(s)) {
        st->readArmed = true;
        st->dataWaiting = false;
        UpdateNotifiers(s, *st);
    }
    if (n < 0) {
        errno = savedErrno;
        return FailErrno();
    }
    return static_cast<int>(n);
}

int send(SOCKET s, const char* buf, int len, int flags) {
    if (!buf || len < 0)
        return Fail(WSAEFAULT);
    // MSG_NOSIGNAL turns the SIGPIPE of a broken connection, which would end the program, into
    // EPIPE, reported as WSAESHUTDOWN.
    const ssize_t n = ::send(s, buf, static_cast<std::size_t>(len), flags | MSG_NOSIGNAL);
    const int savedErrno = errno;
    // A short write counts as blocked: if 5000 of 8192 bytes were taken, the caller needs an
    // FD_WRITE to know when to send the rest. A complete send leaves FD_WRITE unarmed.
    const bool blocked =
        (n < 0 && (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK)) || (n >= 0 && n < len);
    if (SocketState* st = FindSocket(s); st && blocked) {
        st->writeArmed = true;
        UpdateNotifiers(s, *st);
    }
    if (n < 0) {
        errno = savedErrno;
        return FailErrno();
    }
    return static_cast<int>(n);
}

std::size_t OpenSocketCount() {
    return gSockets.size();
}

int closesocket(SOCKET s) {
    if (const SocketState* st = FindSocket(s); st && st->inPoller && gPoller >= 0)
        ::epoll_ctl(gPoller, EPOLL_CTL_DEL, s, nullptr);
    gSockets.erase(s); // drops whatever it still had queued
    if (::close(s) != 0)
        return FailErrno();
    return 0;
}

int shutdown(SOCKET s, int how) {
    if (::shutdown(s, how) != 0)
        return FailErrno();
    return 0;
}

int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen) {
    if (!optval || !optlen || *optlen < 0)
        return Fail(WSAEFAULT);
    socklen_t len = static_cast<socklen_t>(*optlen);
    if (::getsockopt(s, level, optname, optval, &len) != 0)
        return FailErrno();
    *optlen = static_cast<int>(len);
    // Only a full int is adjusted; a shorter answer is passed on as the kernel wrote it. The copy
    // through value avoids assuming that optval is aligned.
    if (level == SOL_SOCKET && optname == SO_RCVBUF && len == sizeof(int)) {
        int value;
        std::memcpy(&value, optval, sizeof value);
        value = std::min(value, kMaxReportedRcvBuf);
        std::memcpy(optval, &value, sizeof value);
    }
    return 0;
}

int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen) {
    if (!optval || optlen < 0)
        return Fail(WSAEFAULT);
    if (::setsockopt(s, level, optname, optval, static_cast<socklen_t>(optlen)) != 0)
        return FailErrno();
    return 0;
}

int getpeername(SOCKET s, sockaddr* name, int* namelen) {
    if (!name || !namelen || *namelen < 0)
        return Fail(WSAEFAULT);
    // The length goes in as the room available and comes back as the true size of the address,
    // which can be larger than the room if the address was cut.
    socklen_t len = static_cast<socklen_t>(*namelen);
    if (::getpeername(s, name, &len) != 0)
        return FailErrno();
    *namelen = static_cast<int>(len);
    return 0;
}

int getsockname(SOCKET s, sockaddr* name, int* namelen) {
    if (!name || !namelen || *namelen < 0)
        return Fail(WSAEFAULT);
    socklen_t len = static_cast<socklen_t>(*namelen);
    if (::getsockname(s, name, &len) != 0)
        return FailErrno();
    *namelen = static_cast<int>(len);
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, unsigned long* argp) {
    if (!argp)
        return Fail(WSAEFAULT);
    if (cmd == static_cast<long>(FIONBIO)) {
        const SocketState* st = FindSocket(s);
        // To make such a socket blocking, the caller must first end the selection with
        // WSAAsyncSelect() and events 0.
        if (*argp == 0 && st && st->wnd && st->events != 0)
            return Fail(WSAEINVAL); // a selected socket must not block the event loop
        // The other status flags are read first and kept; only O_NONBLOCK changes.
        const int flags = ::fcntl(s, F_GETFL);
        if (flags < 0 ||
            ::fcntl(s, F_SETFL, *argp ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) != 0)
            return FailErrno();
        // Kept in step with the descriptor, because WSAAsyncSelect() relies on this flag and skips
        // its own checks when it is set.
        if (SocketState* known = FindSocket(s))
            known->nonBlocking = *argp != 0;
        return 0;
    }
    if (cmd == static_cast<long>(FIONREAD)) {
        int waiting = 0;
        if (::ioctl(s, FIONREAD, &waiting) != 0)
            return FailErrno();
        *argp = static_cast<unsigned long>(std::max(waiting, 0));
        return 0;
    }
    return Fail(WSAEINVAL);
}

// ---- Databases --------------------------------------------------------------------------

int gethostname(char* name, int namelen) {
    if (!name || namelen <= 0)
        return Fail(WSAEFAULT);
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host) != 0)
        return FailErrno();
    // gethostname() need not terminate a name it had to cut.
    host[HOST_NAME_MAX] = '\0';
    const std::size_t size = std::strlen(host) + 1;
    // A name that does not fit is an error and is not shortened: "print" needs 6 bytes with its
    // terminator.
    if (size > static_cast<std::size_t>(namelen))
        return Fail(WSAEFAULT);
    std::memcpy(name, host, size);
    return 0;
}

hostent* gethostbyname(const char* name) {
    // The result lives in per-thread storage: the next call on the same thread overwrites it, and
    // the caller must not free it.
    static thread_local hostent entry;
    static thread_local std::string hostName;
    static thread_local std::vector<in_addr> addrs;
    static thread_local std::vector<char*> addrPtrs;
    static thread_local char* noAliases[1] = {nullptr};

    if (!name) {
        Fail(WSAEFAULT);
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps the resolver from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name, nullptr, &hints, &found);
    if (rc != 0) {
        Fail(WSAErrorFromResolver(rc));
        return nullptr;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    // Copied, like the addresses below, because the resolver's list is freed on return. Without a
    // canonical name the name asked for is used.
    hostName = found->ai_canonname ? found->ai_canonname : name;
    addrs.clear();
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const in_addr ip = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
        // Repeated addresses are left out; the first occurrence keeps its place in the resolver's
        // order.
        if (std::none_of(addrs.begin(), addrs.end(),
                         [&](const in_addr& o) { return o.s_addr == ip.s_addr; }))
            addrs.push_back(ip);
    }
    addrPtrs.clear();
    // Pointers are taken only once addrs is complete, since a push_back could move its elements.
    for (in_addr& a : addrs)
        addrPtrs.push_back(reinterpret_cast<char*>(&a));
    addrPtrs.push_back(nullptr);
    entry.h_name = hostName.data();
    entry.h_aliases = noAliases;
    entry.h_addrtype = AF_INET;
    entry.h_length = sizeof(in_addr);
    entry.h_addr_list = addrPtrs.data();
    return &entry;
}

servent* getservbyname(const char* name, const char* proto) {
    static thread_local servent entry;
    if (!name) {
        Fail(WSAEFAULT);
        return nullptr;
    }
    if (FindService("/etc/services", name, proto, entry))
        return &entry;
    // A minimal system may lack /etc/services; the print service must still be known.
    static thread_local char printer[] = "printer";
    // Writable static arrays, because the fields of servent are plain char pointers and must
    // outlive the call.
    static thread_local char tcp[] = "tcp";
    static thread_local char spooler[] = "spooler";
    static thread_local char* aliases[] = {spooler, nullptr};
    // Reached only when the file gave no match. Both the name and its alias are known, for tcp or
    // for a null proto.
    if ((std::strcmp(name, printer) == 0 || std::strcmp(name, spooler) == 0) &&
        (!proto || std::strcmp(proto, tcp) == 0)) {
        entry = {printer, aliases, htons(515), tcp};
        return &entry;
    }
    Fail(WSANO_DATA);
    return nullptr;
}

// ---- Asynchronous calls -----------------------------------------------------------------

int WSAAsyncSelect(SOCKET s, HWND wnd, UINT msg, long events) {
    // A socket of ours that is known non-blocking is known to be a socket: a connection
    // selects several times per job, and these checks were most of a select's syscalls.
    SocketState* known = FindSocket(s);
    // For any other descriptor, the type query makes a bad one fail here before an entry for it is
    // created.
    if (!known || !known->nonBlocking) {
        int type = 0;
        socklen_t len = sizeof type;
        if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &len) != 0)
            return FailErrno();
    }
    SocketState& st = known ? *known : TrackSocket(s, false);
    // Finds out whether a socket connected outside these calls has a peer, as its new entry could
    // not know.
    if (!st.connected && !st.listening && !st.connecting) {
        sockaddr_in peer{};
        socklen_t plen = sizeof peer;
        st.connected = ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &plen) == 0;
    }
    // Ends the selection but keeps the rest of the state. Messages already queued can still
    // arrive, since their delivery check looks only at the generation.
    if (!wnd || events == 0) {
        st.wnd = nullptr;
        st.events = 0;
        UpdateNotifiers(s, st);
        return 0;
    }
    if (!QCoreApplication::instance())
        return Fail(WSASYSNOTREADY); // no event loop to watch the socket
    // Notifications need a non-blocking socket, as WinSock makes it.
    if (!st.nonBlocking) {
        const int flags = ::fcntl(s, F_GETFL);
        if (flags < 0 || ::fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0)
            return FailErrno();
        st.nonBlocking = true;
    }

    // Replaces the former selection as a whole; events are not added to it. Selecting FD_READ and
    // then FD_WRITE leaves only FD_WRITE.
    st.wnd = wnd;
    st.msg = msg;
    st.events = events;
    // With everything armed, conditions that already hold are reported again: unread data gives a
    // new FD_READ and a writable connection a new FD_WRITE.
    st.readArmed = true;
    st.acceptArmed = true;
    st.writeArmed = true;
    st.dataWaiting = false;
    // The end was seen while FD_CLOSE was not selected. The read notifier stays off after endSeen,
    // so this is the place where it can still be posted.
    if (st.endSeen && (events & FD_CLOSE) && !st.closeSent) {
        st.closeSent = true;
        PostEvent(s, st, FD_CLOSE, 0);
    }
    UpdateNotifiers(s, st);
    return 0;
}

UINT WSAAsyncGetHostByAddr(HWND wnd, UINT msg, const char* addr, int len, int type, char* buf,
                           int buflen) {
    if (gStartups == 0)
        return FailTask(WSANOTINITIALISED);
    if (!QCoreApplication::instance())
        return FailTask(WSASYSNOTREADY);
    if (type != AF_INET)
        return FailTask(WSAEAFNOSUPPORT);
    if (!wnd || !addr || len != static_cast<int>(sizeof(in_addr)) || !buf || buflen <= 0)
        return FailTask(WSAEFAULT);

    // Skips 0, which means failure, also after the counter wraps round, and any handle whose task
    // is still pending.
    UINT handle = gNextTask;
    while (handle == 0 || gLookups.count(handle))
        ++handle;
    gNextTask = handle + 1;
    // Entered before the worker starts, so its answer finds the task unless that was cancelled.
    gLookups[handle] = Lookup{wnd, msg, buf, buflen};

    in_addr ip;
    // Copied now, so the caller may release addr as soon as this returns, and without assuming its
    // alignment.
    std::memcpy(&ip, addr, sizeof ip);
    QThreadPool::globalInstance()->start([handle, ip] {
        // Worker thread: resolver only, no Qt object but the queued call.
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr = ip;
        char host[NI_MAXHOST] = {};
        // NI_NAMEREQD makes an address without a name fail with EAI_NONAME, reported as
        // WSAHOST_NOT_FOUND, where the resolver would otherwise return the address as digits.
        const int rc = ::getnameinfo(reinterpret_cast<const sockaddr*>(&sin), sizeof sin, host,
                                     sizeof host, nullptr, 0, NI_NAMEREQD);
        const std::string name = rc == 0 ? host : "";
        const int error = rc == 0 && name.empty() ? WSANO_DATA : WSAErrorFromResolver(rc);
        // The queued call runs in the thread of the application object, so gLookups is used from
        // one thread and needs no lock.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [handle, ip, name, error] { CompleteLookup(handle, ip, name, error); },
            Qt::QueuedConnection);
    });
    return handle;
}

int WSACancelAsyncRequest(UINT taskHandle) {
    // Works in both stages: before the worker answers, CompleteLookup() finds no entry; after the
    // reply is queued, its delivery check finds none. An unknown or already delivered task gives
    // WSAEINVAL.
    if (gLookups.erase(taskHandle) == 0)
        return Fail(WSAEINVAL);
    return 0;
}

} // namespace platform
