// WinSock on 127.0.0.1: notifications and their re-enabling, look-ups, services, error codes.
#include "platform/winsock.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

// Two message numbers let a single window log both socket notifications and look-up replies and
// still tell them apart.
constexpr UINT WM_SOCK = WM_USER + 41;
constexpr UINT WM_RESOLVED = WM_USER + 47;

// Records (message, wParam, lParam).
class LogWindow : public MsgWindow {
public:
    // Entries stay in order of arrival, which the tests that look at log[0] depend on.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        log.emplace_back(msg, wParam, lParam);
        return 1;
    }
    // Looks at the event in the low word of lParam and ignores the error in the high word, so a
    // failed connect counts as an FD_CONNECT too. Look-up replies are not counted.
    std::size_t Count(long event) const {
        std::size_t n = 0;
        for (const auto& [msg, w, l] : log)
            n += msg == WM_SOCK && WSAGETSELECTEVENT(l) == event;
        return n;
    }
    std::vector<std::tuple<UINT, WPARAM, LPARAM>> log;
};

// Takes the port in host order. Port 0 lets the kernel pick a free one at bind.
sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Runs the event loop while it waits, so notifications can arrive in the meantime. The condition
// is called again and again until it holds or five seconds are up; some callers use that to retry
// an accept or a recv.
bool WaitFor(const std::function<bool()>& done) {
    return QTest::qWaitFor(done, 5000);
}

// Lets the loop run a while, for checking that nothing more arrives.
void Settle() {
    QTest::qWait(50);
    PumpMessages();
}

// Gives each test a listening socket made through the module and a window that logs its messages.
// Connect makes the far end with plain system calls and Accept takes the near end through the
// module, so a test holds both sides of one connection. TearDown closes whatever is still listed
// in peers_ and accepted_.
class WinSock : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
        listener_ = platform::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(listener_, INVALID_SOCKET);
        sockaddr_in a = Loopback(0);
        ASSERT_EQ(platform::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(platform::listen(listener_, 5), 0);
        // Reads back the port the kernel chose. A fixed number could clash with another test
        // running at the same time.
        int len = sizeof a;
        ASSERT_EQ(platform::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len), 0);
        port_ = ntohs(a.sin_port);
    }
    void TearDown() override {
        for (int fd : peers_)
            ::close(fd);
        for (SOCKET s : accepted_)
            platform::closesocket(s);
        platform::closesocket(listener_);
        // Balances the start-up in SetUp. VersionAndInitialisation expects an uninitialised module
        // and would fail in the same process if one start-up were left open.
        WSACleanup();
    }

    // A plain blocking client: the other end, as another program would be.
    int Connect() {
        // The connect completes before anyone accepts, because the kernel finishes the handshake
        // and keeps the connection in the listener's backlog. A test can therefore call Connect
        // and then Accept on one thread.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback(port_);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        peers_.push_back(fd);
        return fd;
    }

    // Accepts one pending connection (the listener is non-blocking).
    SOCKET Accept() {
        // Tries again until the connection is there. With none pending it gives up after five
        // seconds and returns INVALID_SOCKET, so Connect has to come first.
        SOCKET s = INVALID_SOCKET;
        WaitFor(
            [&] { return (s = platform::accept(listener_, nullptr, nullptr)) != INVALID_SOCKET; });
        accepted_.push_back(s);
        return s;
    }

    SOCKET listener_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
    // Raw descriptors that TearDown closes. A test that closes one itself must take it off the
    // list, or its number would be closed a second time, by then perhaps in use for something
    // else.
    std::vector<int> peers_;
    // Also holds sockets that a test made itself and wants closed at the end, as
    // ConnectReportsItsOutcome does.
    std::vector<SOCKET> accepted_;
    // Destroyed only after TearDown has closed the sockets that may be selected on it.
    LogWindow wnd_;
};

} // namespace

TEST(WinSockStartup, VersionAndInitialisation) {
    // Needs a process with no start-up outstanding, which is why this test does without the
    // fixture.
    ASSERT_EQ(platform::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    // A caller asking for 2.2 is accepted but gets 1.1 (0x0101), while 1.0 was refused above.
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_STREQ(data.szDescription, "Volen sockets on Linux");
    EXPECT_GT(data.iMaxSockets, 0);
    EXPECT_GT(data.iMaxUdpDg, 0);
    EXPECT_EQ(WSACleanup(), 0);
    // The refused request for 1.0 did not count as a start-up, so one cleanup already used up the
    // only one.
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

TEST(WinSockErrors, ErrnoAndResolverCodes) {
    // Linux gives EAGAIN and EWOULDBLOCK the same value, so those two rows check one mapping.
    // EBADF and ENOTSOCK differ but share a code: a closed descriptor is reported as not being a
    // socket.
    const std::pair<int, int> table[] = {
        {0, 0},
        {EAGAIN, WSAEWOULDBLOCK},
        {EWOULDBLOCK, WSAEWOULDBLOCK},
        {EINPROGRESS, WSAEINPROGRESS},
        {EADDRINUSE, WSAEADDRINUSE},
        {ECONNRESET, WSAECONNRESET},
        {ENOTCONN, WSAENOTCONN},
        {ECONNABORTED, WSAECONNABORTED},
        {EMFILE, WSAEMFILE},
        {ENOBUFS, WSAENOBUFS},
        {EACCES, WSAEACCES},
        {EINVAL, WSAEINVAL},
        {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
        {ENETDOWN, WSAENETDOWN},
        {ETIMEDOUT, WSAETIMEDOUT},
        {ECONNREFUSED, WSAECONNREFUSED},
        {EHOSTUNREACH, WSAEHOSTUNREACH},
        {ENOTSOCK, WSAENOTSOCK},
        {EBADF, WSAENOTSOCK},
        {ENOPROTOOPT, WSAENOPROTOOPT},
        {ESHUTDOWN, WSAESHUTDOWN},
    };
    for (const auto& [err, wsa] : table)
        EXPECT_EQ(WSAErrorFromErrno(err), wsa) << std::strerror(err);
    // Pins the number itself. The rows above compare with the module's own constants and would
    // still pass if a constant had the wrong value.
    EXPECT_EQ(WSAEWOULDBLOCK, 10035);
    EXPECT_EQ(WSAErrorFromResolver(EAI_NONAME), WSAHOST_NOT_FOUND);
    EXPECT_EQ(WSAErrorFromResolver(EAI_AGAIN), WSATRY_AGAIN);
    EXPECT_EQ(WSAErrorFromResolver(EAI_FAIL), WSANO_RECOVERY);
    EXPECT_EQ(WSAErrorFromResolver(EAI_NODATA), WSANO_DATA);
    WSASetLastError(WSAEINTR);
    EXPECT_EQ(WSAGetLastError(), WSAEINTR);
}

TEST_F(WinSock, RealFailuresReportTheirCodes) {
    // A second listener on the same port, a recv on a listener, a recv with nothing there.
    const SOCKET other = platform::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Loopback(port_);
    EXPECT_EQ(platform::bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
    platform::closesocket(other);
    char b;
    // The listener itself has no peer, so the answer is "not connected" and not "would block".
    EXPECT_EQ(platform::recv(listener_, &b, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
    Connect();
    // An accepted socket is non-blocking from the start; a blocking one would hang here, since the
    // client sends nothing.
    EXPECT_EQ(platform::recv(Accept(), &b, 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    EXPECT_EQ(platform::socket(AF_UNIX, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

TEST_F(WinSock, SocketOptions) {
    // Starts at 0, so the non-zero value below comes from the call. The test never sets
    // SO_REUSEADDR: a listener made by the module has it already.
    int on = 0;
    int len = sizeof on;
    ASSERT_EQ(platform::getsockopt(listener_, SOL_SOCKET, SO_REUSEADDR,
                                   reinterpret_cast<char*>(&on), &len),
              0);
    EXPECT_NE(on, 0);
    // Asks for 1048576 bytes, yet the size read back is 32767, the largest signed 16-bit value.
    const int big = 1 << 20;
    ASSERT_EQ(platform::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF,
                                   reinterpret_cast<const char*>(&big), sizeof big),
              0);
    int rcvbuf = 0;
    len = sizeof rcvbuf;
    ASSERT_EQ(platform::getsockopt(listener_, SOL_SOCKET, SO_RCVBUF,
                                   reinterpret_cast<char*>(&rcvbuf), &len),
              0);
    EXPECT_EQ(rcvbuf, 32767);

    const int fd = Connect();
    const SOCKET s = Accept();
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    unsigned long waiting = 0;
    // Polled because the bytes may not have arrived when write returns.
    WaitFor([&] { return platform::ioctlsocket(s, FIONREAD, &waiting) == 0 && waiting == 3; });
    EXPECT_EQ(waiting, 3u);
    sockaddr_in peer{};
    int plen = sizeof peer;
    ASSERT_EQ(platform::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &plen), 0);
    EXPECT_EQ(peer.sin_family, AF_INET);
    EXPECT_STREQ(platform::inet_ntoa(peer.sin_addr), "127.0.0.1");
}

// A selected socket never blocks the loop, however it was made blocking before the select;
// a descriptor that is not a socket is refused.
TEST_F(WinSock, SelectMakesTheSocketNonBlocking) {
    // Asks the kernel for the descriptor's flags, so the check does not rest on what the module
    // remembers.
    const auto blocking = [](int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0; };
    Connect();
    const SOCKET ours = Accept();
    unsigned long off = 0;
    ASSERT_EQ(platform::ioctlsocket(ours, FIONBIO, &off), 0);
    ASSERT_TRUE(blocking(ours));
    // Must be the newest entry of peers_, since the pop_back below takes off the last one.
    const int outside = Connect(); // a blocking socket this module never saw
    for (const int s : {static_cast<int>(ours), outside}) {
        ASSERT_EQ(WSAAsyncSelect(s, &wnd_, WM_SOCK, FD_READ | FD_CLOSE), 0);
        EXPECT_FALSE(blocking(s)) << s;
        // No window and no events ends the selection.
        ASSERT_EQ(WSAAsyncSelect(s, nullptr, 0, 0), 0);
    }
    peers_.pop_back(); // closed here, so that its state goes with it
    platform::closesocket(outside);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // A pipe end is a valid descriptor but no socket, and gets the same code as ENOTSOCK in the
    // error table.
    EXPECT_EQ(WSAAsyncSelect(pipeFds[0], &wnd_, WM_SOCK, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST_F(WinSock, AcceptNotifiedOnceUntilAccept) {
    ASSERT_EQ(WSAAsyncSelect(listener_, &wnd_, WM_SOCK, FD_ACCEPT), 0);
    // Both connections wait in the backlog before the first accept, yet only one notification may
    // come.
    Connect();
    Connect();
    ASSERT_TRUE(WaitFor([&] { return wnd_.Count(FD_ACCEPT) == 1; }));
    // wParam carries the socket, the low word of lParam the event and the high word the error,
    // here 0.
    EXPECT_EQ(wnd_.log[0], std::make_tuple(WM_SOCK, static_cast<WPARAM>(listener_),
                                           WSAMAKESELECTREPLY(FD_ACCEPT, 0)));
    Settle();
    EXPECT_EQ(wnd_.Count(FD_ACCEPT), 1u); // the second waits for accept

    sockaddr_in from{};
    int len = sizeof from;
    const SOCKET s = platform::accept(listener_, reinterpret_cast<sockaddr*>(&from), &len);
    ASSERT_NE(s, INVALID_SOCKET);
    accepted_.push_back(s);
    EXPECT_EQ(from.sin_family, AF_INET);
    EXPECT_EQ(from.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
    // The accept above enabled the notification again, and as the second connection was still
    // waiting, it is posted without a new client.
    EXPECT_TRUE(WaitFor([&] { return wnd_.Count(FD_ACCEPT) == 2; }));
}

TEST_F(WinSock, OneReadUntilRecv) {
    const int fd = Connect();
    const SOCKET s = Accept();
    ASSERT_EQ(WSAAsyncSelect(s, &wnd_, WM_SOCK, FD_READ | FD_CLOSE), 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ASSERT_TRUE(WaitFor([&] { return wnd_.Count(FD_READ) == 1; }));
    // More data before any recv must not bring another message: the first FD_READ is still
    // unanswered.
    ASSERT_EQ(::write(fd, "def", 3), 3);
    Settle();
    EXPECT_EQ(wnd_.Count(FD_READ), 1u);

    char buf[16];
    ASSERT_EQ(platform::recv(s, buf, 2, 0), 2); // bytes remain: a new FD_READ
    ASSERT_TRUE(WaitFor([&] { return wnd_.Count(FD_READ) == 2; }));
    // Six bytes were written and two read, so four are left. This recv empties the socket, and
    // with nothing remaining no third FD_READ may follow.
    WaitFor([&] { return platform::recv(s, buf, sizeof buf, 0) == 4; });
    Settle();
    EXPECT_EQ(wnd_.Count(FD_READ), 2u);
    EXPECT_EQ(wnd_.Count(FD_CLOSE), 0u);
}

TEST_F(WinSock, PeerCloseIsFdCloseNeverFdRead) {
    struct Case {
        bool reset;
        int error;
    };
    for (const Case& c : {Case{false, 0}, Case{true, WSAECONNRESET}}) {
        SCOPED_TRACE(c.reset ? "reset" : "orderly close");
        // Both rounds share one window, and the checks below rely on the log holding this round's
        // messages alone.
        wnd_.log.clear();
        const int fd = Connect();
        const SOCKET s = Accept();
        ASSERT_EQ(WSAAsyncSelect(s, &wnd_, WM_SOCK, FD_READ | FD_CLOSE), 0);
        if (c.reset) {
            // Lingering for zero seconds makes close send a reset instead of an orderly end, which
            // the other side sees as ECONNRESET.
            const linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(fd);
        peers_.pop_back();
        ASSERT_TRUE(WaitFor([&] { return wnd_.Count(FD_CLOSE) == 1; }));
        Settle();
        // A socket closed by its peer also polls as readable. A single entry proves that no
        // FD_READ came along with the FD_CLOSE.
        ASSERT_EQ(wnd_.log.size(), 1u);
        EXPECT_EQ(wnd_.log[0], std::make_tuple(WM_SOCK, static_cast<WPARAM>(s),
                                               WSAMAKESELECTREPLY(FD_CLOSE, c.error)));
    }
}

TEST_F(WinSock, WriteAgainOnlyAfterWouldBlock) {
    const int fd = Connect();
    const SOCKET s = Accept();
    ASSERT_EQ(WSAAsyncSelect(s, &wnd_, WM_SOCK, FD_WRITE), 0);
    // A fresh connection has room to send, so the first FD_WRITE comes without any send before it.
    ASSERT_TRUE(WaitFor([&] { return wnd_.Count(FD_WRITE) == 1; }));
    const std::string chunk(65536, 'x');
    long sent = 0;
    int n;
    // Ends because the peer reads nothing: the buffers on both sides fill up until send would
    // block. That failed send is what arms the next FD_WRITE.
    while ((n = platform::send(s, chunk.data(), static_cast<int>(chunk.size()), 0)) > 0)
        sent += n;
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    Settle();
    EXPECT_EQ(wnd_.Count(FD_WRITE), 1u);

    // The peer drains; once there is room again, one more FD_WRITE.
    char buf[65536];
    long drained = 0;
    ASSERT_TRUE(WaitFor([&] {
        ssize_t got;
        // MSG_DONTWAIT is needed because the peer's descriptor blocks; a plain recv on an empty
        // socket would hold up the event loop that has to deliver the notification.
        while ((got = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            drained += got;
        return wnd_.Count(FD_WRITE) == 2;
    }));
    EXPECT_GT(drained, 0);
    // Less may have been drained than was sent, since the waiting stops as soon as the
    // notification is in.
    EXPECT_LE(drained, sent);
}

TEST_F(WinSock, ConnectReportsItsOutcome) {
    // A closed port: bound but not listening, and kept bound so that no parallel test's
    // socket (nor a connect to itself) can take it meanwhile.
    const SOCKET gone = platform::socket(AF_INET, SOCK_STREAM, 0);
    // Listed here so that TearDown closes it, which keeps the port bound until the test is over.
    accepted_.push_back(gone);
    sockaddr_in a = Loopback(0);
    platform::bind(gone, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    platform::getsockname(gone, reinterpret_cast<sockaddr*>(&a), &len);

    for (const auto& [port, error] :
         {std::pair<std::uint16_t, int>{port_, 0},
          std::pair<std::uint16_t, int>{ntohs(a.sin_port), WSAECONNREFUSED}}) {
        SCOPED_TRACE(error);
        wnd_.log.clear();
        const SOCKET s = platform::socket(AF_INET, SOCK_STREAM, 0);
        accepted_.push_back(s);
        // Selecting first makes the socket non-blocking, so connect usually returns WSAEWOULDBLOCK
        // and the outcome arrives as a message.
        ASSERT_EQ(WSAAsyncSelect(s, &wnd_, WM_SOCK, FD_CONNECT | FD_WRITE), 0);
        const sockaddr_in to = Loopback(port);
        if (platform::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
            WSAGetLastError() != WSAEWOULDBLOCK) {
            EXPECT_EQ(WSAGetLastError(), error); // refused at once
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return wnd_.Count(FD_CONNECT) == 1; }));
        // The first entry has to be the FD_CONNECT: when the connect succeeds, FD_WRITE comes
        // after it.
        EXPECT_EQ(std::get<2>(wnd_.log[0]), WSAMAKESELECTREPLY(FD_CONNECT, error));
        Settle();
        // A refused connection can never be written to, so it must bring no FD_WRITE.
        EXPECT_EQ(wnd_.Count(FD_WRITE), error == 0 ? 1u : 0u);
    }
}

TEST_F(WinSock, ClosedSocketsQueuedNotificationsAreDropped) {
    // A datagram socket connects at once, so its FD_CONNECT is queued before the pump.
    for (bool closeFirst : {true, false}) {
        const SOCKET s = platform::socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_EQ(WSAAsyncSelect(s, &wnd_, WM_SOCK, FD_CONNECT), 0);
        sockaddr_in a = Loopback(port_);
        // Connecting a datagram socket just sets its peer address, so it does not matter that the
        // port belongs to a TCP listener.
        ASSERT_EQ(platform::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        if (closeFirst)
            platform::closesocket(s);
        // The message was queued while the socket was open. Whether it is delivered depends on the
        // socket still being open at this point.
        PumpMessages();
        EXPECT_EQ(wnd_.Count(FD_CONNECT), closeFirst ? 0u : 1u);
        if (!closeFirst)
            platform::closesocket(s);
    }
}

TEST(WinSockDatabase, Services) {
    // No start-up was made in this test, so these look-ups have to work without one.
    const servent* se = platform::getservbyname("printer", "tcp");
    ASSERT_NE(se, nullptr);
    // s_port is in network byte order, as in the system's own servent.
    EXPECT_EQ(ntohs(static_cast<std::uint16_t>(se->s_port)), 515);
    EXPECT_STREQ(se->s_name, "printer");
    EXPECT_EQ(platform::getservbyname("no-such-service", "tcp"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANO_DATA);
    char host[256];
    ASSERT_EQ(platform::gethostname(host, sizeof host), 0);
    EXPECT_GT(std::strlen(host), 0u);
    // One byte holds just the closing NUL, so a name that is not empty cannot fit.
    EXPECT_EQ(platform::gethostname(host, 1), SOCKET_ERROR);
    EXPECT_EQ(platform::inet_addr("127.0.0.1"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(platform::inet_addr("not an address"), INADDR_NONE);
}

TEST_F(WinSock, ReverseLookupReplies) {
    // An unsigned long has 8 bytes on 64-bit Linux, so the length 4 passed below matters: the
    // address is in the first four on a little-endian machine.
    const unsigned long ip = platform::inet_addr("127.0.0.1");
    // Receives a hostent, hence the alignment. It has to stay in place until the reply has come.
    alignas(hostent) char buf[MAXGETHOSTSTRUCT];
    const UINT task = WSAAsyncGetHostByAddr(&wnd_, WM_RESOLVED, reinterpret_cast<const char*>(&ip),
                                            4, AF_INET, buf, sizeof buf);
    ASSERT_NE(task, 0u);
    ASSERT_TRUE(WaitFor([&] { return !wnd_.log.empty(); }));
    const auto [msg, w, l] = wnd_.log[0];
    EXPECT_EQ(msg, WM_RESOLVED);
    // The task number returned by the call comes back as wParam, which is how a reply is matched
    // to its request.
    EXPECT_EQ(w, task);
    const int error = WSAGETASYNCERROR(l);
    if (error == 0) {
        const auto* h = reinterpret_cast<const hostent*>(buf);
        EXPECT_GT(std::strlen(h->h_name), 0u);
        EXPECT_EQ(h->h_addrtype, AF_INET);
        EXPECT_EQ(std::memcmp(h->h_addr_list[0], &ip, 4), 0);
        // The list holds just the address asked for and ends with a null pointer.
        EXPECT_EQ(h->h_addr_list[1], nullptr);
        EXPECT_LE(WSAGETASYNCBUFLEN(l), sizeof buf);
    } else {
        EXPECT_TRUE(error == WSAHOST_NOT_FOUND || error == WSANO_DATA || error == WSATRY_AGAIN ||
                    error == WSANO_RECOVERY)
            << error;
    }
    // An unsupported address family is refused at once with task 0, so no reply is to be expected.
    EXPECT_EQ(WSAAsyncGetHostByAddr(&wnd_, WM_RESOLVED, reinterpret_cast<const char*>(&ip), 4,
                                    AF_UNIX, buf, sizeof buf),
              0u);
}

TEST_F(WinSock, CancelDropsTheReply) {
    const unsigned long ip = platform::inet_addr("127.0.0.1");
    alignas(hostent) char cancelled[MAXGETHOSTSTRUCT];
    alignas(hostent) char kept[MAXGETHOSTSTRUCT];
    // A known pattern, so that a single byte written into the cancelled buffer would show at the
    // end.
    std::memset(cancelled, 0xAA, sizeof cancelled);
    const char* addr = reinterpret_cast<const char*>(&ip);
    const UINT first =
        WSAAsyncGetHostByAddr(&wnd_, WM_RESOLVED, addr, 4, AF_INET, cancelled, sizeof cancelled);
    ASSERT_NE(first, 0u);
    // Comes before the event loop has run, so no reply can have been delivered yet.
    EXPECT_EQ(WSACancelAsyncRequest(first), 0);
    const UINT second =
        WSAAsyncGetHostByAddr(&wnd_, WM_RESOLVED, addr, 4, AF_INET, kept, sizeof kept);
    // A new request must not reuse the cancelled number, or its reply could not be told from the
    // dropped one.
    ASSERT_NE(second, first);
    ASSERT_TRUE(WaitFor([&] { return !wnd_.log.empty(); }));
    // The second reply may come before the cancelled look-up has finished. Waiting for the pool to
    // empty and then running the loop gives a late reply or a late write the chance to appear
    // before the checks.
    QThreadPool::globalInstance()->waitForDone();
    Settle();
    ASSERT_EQ(wnd_.log.size(), 1u);
    EXPECT_EQ(std::get<1>(wnd_.log[0]), second);
    EXPECT_EQ(std::string(cancelled, sizeof cancelled), std::string(sizeof cancelled, '\xAA'));
    // The number is no longer known once cancelled, so a second cancel fails.
    EXPECT_EQ(WSACancelAsyncRequest(first), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}
