// WinSock 1.1 on non-blocking IPv4 POSIX sockets, with notifications as window messages.
//
// Stands in for WSAStartup, WSACleanup, WSAGetLastError, WSASetLastError, socket, bind,
// listen, accept, connect, recv, send, closesocket, shutdown, getsockopt, setsockopt,
// getpeername, getsockname, ioctlsocket, gethostname, gethostbyname, getservbyname,
// inet_addr, inet_ntoa, htons and friends, WSAAsyncSelect, WSAAsyncGetHostByAddr and
// WSACancelAsyncRequest.
// Built on: POSIX sockets, getaddrinfo/getnameinfo, /etc/services, epoll watched by one
// QSocketNotifier, and
// QThreadPool, platform/messages for the posted notifications.
// Differences:
// - SOCKET is the descriptor itself; call these as platform::socket etc., since the
//   system declares the same names;
// - only AF_INET is offered; every socket is non-blocking from the start (nothing may block
//   the event loop), and FIONBIO cannot make an asynchronously selected socket blocking;
// - bind sets SO_REUSEADDR on stream sockets, so a restarted server gets its port back;
// - send never raises SIGPIPE (MSG_NOSIGNAL);
// - getsockopt reports SO_RCVBUF at most 32767, what a 16-bit field holds;
// - end of stream is posted as FD_CLOSE, never as an FD_READ whose recv returns 0;
// - WSAAsyncSelect with FD_WRITE posts FD_WRITE at once when the socket is connected, then
//   again only after a send failed with WSAEWOULDBLOCK, or sent only part of its bytes
//   (the buffer is full then too; the rest would otherwise wait forever), and the socket
//   became writable;
// - notifications still queued when their socket is closed are dropped, because Linux
//   reuses a descriptor number at once;
// - accepted sockets start with no selection (the listener selects only FD_ACCEPT);
// - FD_OOB is accepted but never posted;
// - getservbyname reads /etc/services itself and knows "printer" (515/tcp) without it;
// - only socket and WSAAsyncGetHostByAddr insist on WSAStartup; the database calls
//   (getservbyname, gethostname, gethostbyname) work before it;
// - gethostbyname answers from the resolver and may block briefly; WSAAsyncGetHostByAddr
//   runs on a worker thread and never does (a look-up still running delays the end of the
//   program until it returns).
#pragma once

#include "platform/messages.h"
#include "platform/wintypes.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace platform {

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;

// ---- Error codes ------------------------------------------------------------------------

inline constexpr int WSABASEERR = 10000;
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEBADF = 10009;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEDESTADDRREQ = 10039;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEPROTOTYPE = 10041;
inline constexpr int WSAENOPROTOOPT = 10042;
inline constexpr int WSAEPROTONOSUPPORT = 10043;
inline constexpr int WSAESOCKTNOSUPPORT = 10044;
inline constexpr int WSAEOPNOTSUPP = 10045;
inline constexpr int WSAEPFNOSUPPORT = 10046;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAENETRESET = 10052;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAESHUTDOWN = 10058;
inline constexpr int WSAETOOMANYREFS = 10059;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAELOOP = 10062;
inline constexpr int WSAENAMETOOLONG = 10063;
inline constexpr int WSAEHOSTDOWN = 10064;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSAENOTEMPTY = 10066;
inline constexpr int WSAEPROCLIM = 10067;
inline constexpr int WSAEUSERS = 10068;
inline constexpr int WSAEDQUOT = 10069;
inline constexpr int WSAESTALE = 10070;
inline constexpr int WSAEREMOTE = 10071;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;
inline constexpr int WSANO_ADDRESS = WSANO_DATA;

// The WSAE* code of an errno value (0 for 0; WSAENETDOWN for one with no counterpart).
int WSAErrorFromErrno(int err);

// The WSA* code of a getaddrinfo/getnameinfo result (EAI_*; 0 for 0).
int WSAErrorFromResolver(int eai);

// The error of the calling thread's last failed call.
int WSAGetLastError();
void WSASetLastError(int err);

// ---- Start-up ---------------------------------------------------------------------------

inline constexpr int WSADESCRIPTION_LEN = 256;
inline constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;                              // the version the caller is to use
    WORD wHighVersion;                          // the highest one offered
    char szDescription[WSADESCRIPTION_LEN + 1]; // "Volen sockets on Linux"
    char szSystemStatus[WSASYS_STATUS_LEN + 1]; // "Running"
    unsigned short iMaxSockets;                 // descriptors this process may open
    unsigned short iMaxUdpDg;                   // largest UDP datagram
    char* lpVendorInfo;                         // nullptr
};

inline constexpr WORD MAKEWORD(BYTE lo, BYTE hi) {
    return static_cast<WORD>(lo | (static_cast<WORD>(hi) << 8));
}

// Version 1.1 only (a request of 1.1 or later gets 1.1). 0, or WSAVERNOTSUPPORTED or
// WSAEFAULT (returned, not left for WSAGetLastError).
int WSAStartup(WORD versionRequested, WSADATA* data);

// Ends one WSAStartup; the last one cancels every pending asynchronous request.
// 0, or SOCKET_ERROR with WSANOTINITIALISED.
int WSACleanup();

// ---- Sockets ----------------------------------------------------------------------------
// Each returns SOCKET_ERROR (INVALID_SOCKET for those returning a socket) on failure, with
// the code for WSAGetLastError.

SOCKET socket(int af, int type, int protocol);
int bind(SOCKET s, const sockaddr* name, int namelen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, sockaddr* addr, int* addrlen);
// A connection in progress fails with WSAEWOULDBLOCK; FD_CONNECT tells the outcome.
int connect(SOCKET s, const sockaddr* name, int namelen);
int recv(SOCKET s, char* buf, int len, int flags);
int send(SOCKET s, const char* buf, int len, int flags);
int closesocket(SOCKET s);
int shutdown(SOCKET s, int how);
int getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int getpeername(SOCKET s, sockaddr* name, int* namelen);
int getsockname(SOCKET s, sockaddr* name, int* namelen);
// FIONBIO (argp: nonzero for non-blocking) and FIONREAD (argp: bytes waiting).
int ioctlsocket(SOCKET s, long cmd, unsigned long* argp);

// Sockets open now that this module made or was handed: a count, not a listing.
std::size_t OpenSocketCount();

// Byte order: the system's htons, htonl, ntohs and ntohl, called unqualified (glibc makes
// them macros when optimising, so they cannot be named platform::htons).
using ::inet_addr;
using ::inet_ntoa;

// The host name, NUL-terminated; WSAEFAULT when it does not fit namelen bytes.
int gethostname(char* name, int namelen);

// The IPv4 addresses of a host name; nullptr with WSAHOST_NOT_FOUND etc. The entry stays
// valid until the thread's next call.
hostent* gethostbyname(const char* name);

// The /etc/services entry of a service and protocol (s_port in network order); nullptr
// with WSANO_DATA. The entry stays valid until the thread's next call.
servent* getservbyname(const char* name, const char* proto);

// ---- Asynchronous notifications ---------------------------------------------------------

inline constexpr long FD_READ = 0x01;
inline constexpr long FD_WRITE = 0x02;
inline constexpr long FD_OOB = 0x04;
inline constexpr long FD_ACCEPT = 0x08;
inline constexpr long FD_CONNECT = 0x10;
inline constexpr long FD_CLOSE = 0x20;

inline constexpr LPARAM WSAMAKESELECTREPLY(WORD event, WORD error) {
    return MAKELPARAM(event, error);
}
inline constexpr WORD WSAGETSELECTEVENT(LPARAM l) {
    return LOWORD(static_cast<DWORD>(l));
}
inline constexpr WORD WSAGETSELECTERROR(LPARAM l) {
    return HIWORD(static_cast<DWORD>(l));
}
inline constexpr LPARAM WSAMAKEASYNCREPLY(WORD buflen, WORD error) {
    return MAKELPARAM(buflen, error);
}
inline constexpr WORD WSAGETASYNCBUFLEN(LPARAM l) {
    return LOWORD(static_cast<DWORD>(l));
}
inline constexpr WORD WSAGETASYNCERROR(LPARAM l) {
    return HIWORD(static_cast<DWORD>(l));
}

// Posts msg to wnd with wParam = s and lParam = WSAMAKESELECTREPLY(event, error) for each
// event of the mask, re-enabled as WinSock does: FD_READ by recv, FD_ACCEPT by accept,
// FD_WRITE by a send that would have blocked, FD_CLOSE and FD_CONNECT once. Replaces the
// socket's earlier selection; wnd nullptr or mask 0 cancels it.
int WSAAsyncSelect(SOCKET s, HWND wnd, UINT msg, long events);

// The buffer size that always holds a reverse look-up's answer.
inline constexpr int MAXGETHOSTSTRUCT = 1024;

// Starts a reverse look-up of a 4-byte AF_INET address (network order). When it ends, buf
// holds a hostent at its start (h_name, no aliases, h_addrtype AF_INET, h_length 4, one
// address), followed by the arrays and strings it points to; then msg is posted to wnd with
// wParam = the task handle and lParam = WSAMAKEASYNCREPLY(bytes needed, error), error
// WSAHOST_NOT_FOUND, WSANO_DATA, WSATRY_AGAIN, WSANO_RECOVERY or WSAENOBUFS (buf too small;
// buf untouched). buf must stay in place and be aligned for a hostent until the reply or
// WSACancelAsyncRequest. Returns the nonzero task handle, or 0 with WSAGetLastError.
UINT WSAAsyncGetHostByAddr(HWND wnd, UINT msg, const char* addr, int len, int type, char* buf,
                           int buflen);

// Drops a look-up whose reply has not been delivered yet: the buffer is not touched again
// and the message does not arrive. 0, or SOCKET_ERROR with WSAEINVAL for an unknown handle.
int WSACancelAsyncRequest(UINT taskHandle);

} // namespace platform
