// CHostMgr: host names of client addresses: the cache, stored names and asynchronous
// reverse look-ups.
//
// Design notes:
// - LookupStoredName answers from the cache of confirmed network look-ups, then from
//   [Hostnames] of "access.ini" (read anew each time, never cached).
// - A look-up has two stages, both off the event loop: the reverse look-up through
//   WSAAsyncGetHostByAddr (answered as WM_HOST_RESOLVED, handed to ResolveHost), then a
//   forward look-up of the name on a worker thread. Anyone can publish any reverse name
//   for an address they own, so a name counts only when it leads back to the address.
// - Every look-up ends in exactly one decision for its connection (the decide callback):
//   NameFound with a usable, confirmed name, or Failed (error, unreadable, malformed or
//   unconfirmed name, or no answer within kLookupTimeoutMs). A name a host name cannot
//   have (blank, line feed, control byte, a bare address) is never handed on.
// - Pending look-ups live in m_pending under their task handle until decided; the
//   buffer WinSock writes into stays in place meanwhile. One timer checks deadlines.
#pragma once

#include "platform/winsock.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QTimer;

// How the host name of a new connection was settled for the access decision.
enum class HostLookup {
    Allowed,   // access was granted before a name was needed (IP rule, access control off)
    NameFound, // the name is known: stored, cached, or looked up and confirmed
    Failed,    // no usable name: the look-up failed, timed out or gave a malformed name
};

// One pending look-up.
class CHostBuffer {
public:
    virtual ~CHostBuffer() = default;

    platform::SOCKET m_socket = platform::INVALID_SOCKET; // the waiting connection
    std::uint32_t m_address = 0;                          // network order
    std::string m_addressText;                            // dotted form
    DWORD m_deadline = 0;                                 // decided as failed after this
    bool m_confirming = false;                            // forward stage running
    std::string m_name;                                   // reverse name being confirmed
    alignas(hostent) char m_hostEntry[platform::MAXGETHOSTSTRUCT] = {};
};

class CHostMgr {
public:
    // Receives the outcome of a look-up: the connection's socket, the name (empty unless
    // NameFound) and how it was settled.
    using DecideFn = std::function<void(platform::SOCKET, const std::string&, HostLookup)>;
    // Whether a name resolves forward to the address (network order); runs on a worker.
    using NameCheckFn = std::function<bool(const std::string&, std::uint32_t)>;

    // The longest a connection waits for its look-up.
    static constexpr DWORD kLookupTimeoutMs = 30000;

    // Replies go to notify as WM_HOST_RESOLVED; outcomes to decide.
    CHostMgr(platform::HWND notify, DecideFn decide);
    virtual ~CHostMgr();
    CHostMgr(const CHostMgr&) = delete;
    CHostMgr& operator=(const CHostMgr&) = delete;

    // The usable name known for the address, or "" (the caller then looks it up).
    std::string LookupStoredName(const std::string& address);
    // Starts the look-up for a waiting connection; FALSE (logged) when it did not start.
    BOOL RequestHostName(const std::string& address, platform::SOCKET socket);
    // The reverse look-up's answer: WM_HOST_RESOLVED's wParam and lParam.
    void ResolveHost(UINT taskHandle, LPARAM reply);
    // Decides every look-up whose deadline lies before now as failed; the timer calls it.
    void ExpireLookups(DWORD now);
    std::size_t GetPendingCount() const { return m_pending.size(); }

    // Replaces the forward check (tests: a name that does not lead back).
    void SetNameCheck(NameCheckFn check) { m_nameCheck = std::move(check); }

    // TRUE for a name a host may have: letters, digits, '-', '_' in dot-separated labels of
    // 1 to 63 bytes, at most 253 bytes, not a bare number or dotted address.
    static BOOL IsValidHostName(const std::string& name);
    // TRUE when the name resolves (IPv4) to the address; blocks, so only on a worker.
    static bool ConfirmHostName(const std::string& name, std::uint32_t address);

private:
    void StartNameCheck(UINT handle, CHostBuffer& entry);
    void OnNameChecked(UINT handle, bool confirmed);
    // Removes the entry and hands its outcome on.
    void Decide(UINT handle, const std::string& name, HostLookup how);
    void UpdateTimer();

    std::map<std::string, std::string> m_nameCache;
    std::map<UINT, std::unique_ptr<CHostBuffer>> m_pending;
    platform::HWND m_notify;
    DecideFn m_decide;
    NameCheckFn m_nameCheck;
    std::unique_ptr<QTimer> m_timer;
    // Answers of worker threads reach this object only while it lives.
    std::shared_ptr<CHostMgr*> m_alive;
};
