// CHostMgr: the name cache, stored names, reverse look-ups with forward confirmation.
#include "server/hostmgr.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "server/stringids.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <cctype>
#include <cstring>

namespace {

void LogHost(const std::string& text, int level) {
    if (CMainFrame* frame = GetMainFrame())
        frame->WriteLog(text, level);
}

bool DetailedNetworkLog() {
    const CServerApp& app = GetServerApp();
    return app.m_logNetwork && app.m_logNetworkHi;
}

// Without a main frame to supply the text, the bare number is logged.
std::string ErrorText(int code) {
    CMainFrame* frame = GetMainFrame();
    return frame ? frame->GetWinSockErrorText(code) : std::to_string(code);
}

// The name of the host entry WinSock left at the start of the buffer, when it is a
// NUL-terminated string inside the buffer; else "".
std::string ReadEntryName(const CHostBuffer& entry) {
    const char* begin = entry.m_hostEntry;
    const char* end = begin + sizeof entry.m_hostEntry;
    // The buffer is declared with the alignment of hostent, which this cast depends on.
    const auto* host = reinterpret_cast<const hostent*>(begin);
    const char* name = host->h_name;
    if (!name || name < begin || name >= end)
        return {};
    // The search is limited to the bytes between the name and the end of the buffer, so an
    // unterminated name yields "" instead of a read past the end.
    const void* nul = std::memchr(name, '\0', static_cast<std::size_t>(end - name));
    return nul ? std::string(name, static_cast<const char*>(nul)) : std::string();
}

} // namespace

CHostMgr::CHostMgr(platform::HWND notify, DecideFn decide)
    : m_notify(notify), m_decide(std::move(decide)), m_nameCheck(&CHostMgr::ConfirmHostName),
      m_timer(std::make_unique<QTimer>()), m_alive(std::make_shared<CHostMgr*>(this)) {
    // The timer is created stopped; UpdateTimer starts it with the first pending look-up. At one
    // tick a second, a look-up with a 30000 ms limit is given up roughly 30 to 31 seconds after
    // its start.
    m_timer->setInterval(1000);
    QObject::connect(m_timer.get(), &QTimer::timeout,
                     [this] { ExpireLookups(platform::GetTickCount()); });
}

CHostMgr::~CHostMgr() {
    // Reverse look-ups still with WinSock are cancelled; a forward check still running
    // finds m_alive gone and drops its answer.
    for (const auto& [handle, entry] : m_pending) {
        if (!entry->m_confirming)
            platform::WSACancelAsyncRequest(handle);
    }
    // The buffers are freed only after the cancelling loop, because WinSock writes into
    // m_hostEntry of a request that is still running.
    m_pending.clear();
}

std::string CHostMgr::LookupStoredName(const std::string& address) {
    std::string name;
    if (const auto cached = m_nameCache.find(address); cached != m_nameCache.end()) {
        // Used without another check: OnNameChecked alone fills the cache, with names that passed
        // both IsValidHostName and the forward check.
        name = cached->second;
    } else {
        name = CIniFile(GetServerApp().GetAccessIniPath()).GetString("Hostnames", address.c_str());
        // A hand-made entry that no host could have is not used; the look-up decides.
        if (!IsValidHostName(name))
            name.clear();
    }
    if (DetailedNetworkLog()) {
        CMsgString msg;
        msg.AppendFormatId(IDS_STORED_ADDRESS, address.c_str(), name.c_str());
        LogHost(msg, LOG_INFO);
    }
    return name;
}

BOOL CHostMgr::RequestHostName(const std::string& address, platform::SOCKET socket) {
    // Allocated on the heap so that m_hostEntry keeps its address when the pointer moves into
    // m_pending; WinSock holds that address until it answers.
    auto entry = std::make_unique<CHostBuffer>();
    entry->m_address = platform::inet_addr(address.c_str());
    const UINT handle = platform::WSAAsyncGetHostByAddr(
        m_notify, WM_HOST_RESOLVED, reinterpret_cast<const char*>(&entry->m_address),
        sizeof entry->m_address, PF_INET, entry->m_hostEntry, sizeof entry->m_hostEntry);
    // Handle 0 means that nothing was started. The entry dies here and the decide callback is not
    // called, so the caller has to settle the connection itself.
    if (handle == 0) {
        CMsgString msg;
        msg.AppendFormatId(IDS_CANT_RESOLVE_ADDRESS, address.c_str(),
                           ErrorText(platform::WSAGetLastError()).c_str());
        LogHost(msg, LOG_ERROR);
        return FALSE;
    }
    // Filling in and registering the entry after the call is early enough: the answer arrives as a
    // window message, handled once control is back in the event loop.
    entry->m_socket = socket;
    entry->m_addressText = address;
    entry->m_deadline = platform::GetTickCount() + kLookupTimeoutMs;
    m_pending[handle] = std::move(entry);
    UpdateTimer();
    return TRUE;
}

void CHostMgr::ResolveHost(UINT taskHandle, LPARAM reply) {
    const auto found = m_pending.find(taskHandle);
    // An unknown handle belongs to a look-up already decided, for instance by timeout; an entry in
    // its forward stage has had its answer. Neither may lead to a second decision, so the reply is
    // only logged.
    if (found == m_pending.end() || found->second->m_confirming) {
        CMsgString msg;
        msg.AppendFormatId(IDS_RESOLVE_HOST_FAILED);
        LogHost(msg, LOG_ERROR);
        return;
    }
    CHostBuffer& entry = *found->second;

    // An error answer, or an empty or malformed name: a failed look-up.
    if (const int error = platform::WSAGETASYNCERROR(reply); error != 0) {
        CMsgString msg;
        msg.AppendFormatId(IDS_CANT_RESOLVE_IP, entry.m_addressText.c_str(),
                           ErrorText(error).c_str());
        LogHost(msg, LOG_ERROR);
        // Decide destroys the entry, so the message above is built first and entry must not be
        // used after this call.
        Decide(taskHandle, {}, HostLookup::Failed);
        return;
    }
    const std::string name = ReadEntryName(entry);
    if (!IsValidHostName(name)) {
        Decide(taskHandle, {}, HostLookup::Failed);
        return;
    }

    // The name counts once it leads back to the address.
    entry.m_name = name;
    StartNameCheck(taskHandle, entry);
}

void CHostMgr::StartNameCheck(UINT handle, CHostBuffer& entry) {
    // Set before the job is queued: from here ResolveHost rejects a repeated reply, and no WinSock
    // request is left to cancel.
    entry.m_confirming = true;
    // The job takes copies and a weak pointer, never this or entry, since both may be gone by the
    // time a slow resolver answers.
    const std::weak_ptr<CHostMgr*> alive = m_alive;
    QThreadPool::globalInstance()->start(
        [alive, handle, check = m_nameCheck, name = entry.m_name, address = entry.m_address] {
            // Worker thread: the resolver only; the answer goes back as a queued call.
            const bool confirmed = check(name, address);
            // The call is queued to the thread of the application object, so the worker itself
            // never touches m_pending.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, handle, confirmed] {
                    if (const auto owner = alive.lock())
                        (*owner)->OnNameChecked(handle, confirmed);
                },
                Qt::QueuedConnection);
        });
}

void CHostMgr::OnNameChecked(UINT handle, bool confirmed) {
    const auto found = m_pending.find(handle);
    if (found == m_pending.end() || !found->second->m_confirming)
        return; // timed out meanwhile: already decided
    CHostBuffer& entry = *found->second;
    if (!confirmed) {
        Decide(handle, {}, HostLookup::Failed);
        return;
    }
    if (DetailedNetworkLog()) {
        CMsgString msg;
        msg.AppendFormatId(IDS_NETWORK_ADDRESS, entry.m_addressText.c_str(), entry.m_name.c_str());
        LogHost(msg, LOG_INFO);
    }
    // The cache is filled only now, after confirmation; failed look-ups are not remembered, so the
    // next connection from that address tries again.
    m_nameCache[entry.m_addressText] = entry.m_name;
    // A copy is needed: Decide takes the name by reference and erases the entry that owns
    // entry.m_name before it hands the name on.
    const std::string name = entry.m_name;
    Decide(handle, name, HostLookup::NameFound);
}

void CHostMgr::ExpireLookups(DWORD now) {
    // Handles are collected first because Decide erases from m_pending and its callback may start
    // new look-ups, either of which would disturb a running iteration.
    std::vector<UINT> expired;
    for (const auto& [handle, entry] : m_pending) {
        // The signed difference survives the wrap of the 32-bit tick count. With deadline 0x10,
        // now 0xFFFFFFF0 gives -32, still waiting, and now 0x20 gives 16, expired. A plain
        // comparison would get the first case wrong.
        if (static_cast<std::int32_t>(now - entry->m_deadline) >= 0)
            expired.push_back(handle);
    }
    for (const UINT handle : expired) {
        const auto found = m_pending.find(handle);
        // The callback of an earlier round may have removed this entry.
        if (found == m_pending.end())
            continue;
        // The cancel must come before Decide frees the buffer. A forward check cannot be
        // cancelled; it runs on, and OnNameChecked then finds no entry.
        if (!found->second->m_confirming)
            platform::WSACancelAsyncRequest(handle);
        CMsgString msg;
        msg.AppendFormatId(IDS_CANT_RESOLVE_IP, found->second->m_addressText.c_str(),
                           ErrorText(platform::WSAETIMEDOUT).c_str());
        LogHost(msg, LOG_ERROR);
        Decide(handle, {}, HostLookup::Failed);
    }
}

void CHostMgr::Decide(UINT handle, const std::string& name, HostLookup how) {
    const auto found = m_pending.find(handle);
    if (found == m_pending.end())
        return;
    const platform::SOCKET socket = found->second->m_socket;
    // The socket is saved and the entry erased before the callback runs. A callback that comes
    // back into this object sees consistent state, and a second Decide for the handle returns
    // above, which keeps it to one decision per look-up.
    m_pending.erase(found);
    UpdateTimer();
    if (m_decide)
        m_decide(socket, name, how);
}

void CHostMgr::UpdateTimer() {
    // A running timer is left alone, since starting it again would restart its interval and a
    // steady flow of new look-ups could keep putting off the expiry check.
    if (m_pending.empty())
        m_timer->stop();
    else if (!m_timer->isActive())
        m_timer->start();
}

BOOL CHostMgr::IsValidHostName(const std::string& name) {
    if (name.empty() || name.size() > 253)
        return FALSE;
    std::size_t begin = 0;
    std::string lastLabel;
    // The "<=" lets a trailing dot through to one more round: "a." reaches begin 2, yields an
    // empty label and is refused.
    while (begin <= name.size()) {
        const auto dot = name.find('.', begin);
        const std::size_t end = dot == std::string::npos ? name.size() : dot;
        const std::string label = name.substr(begin, end - begin);
        if (label.empty() || label.size() > 63 || label.front() == '-')
            return FALSE;
        for (const char c : label) {
            const auto u = static_cast<unsigned char>(c);
            if (!std::isalnum(u) && c != '-' && c != '_')
                return FALSE;
        }
        lastLabel = label;
        if (dot == std::string::npos)
            break;
        begin = dot + 1;
    }
    // A top label of digits only is an address, not a name (127.0.0.1, 2130706433).
    for (const char c : lastLabel) {
        // One character that is not a digit settles it: "10.example" passes, "example.10" does
        // not. lastLabel is not empty here, as the loop has refused empty labels.
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return TRUE;
    }
    return FALSE;
}

bool CHostMgr::ConfirmHostName(const std::string& name, std::uint32_t address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing an address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0)
        return false;
    bool found = false;
    for (const addrinfo* ai = list; ai && !found; ai = ai->ai_next) {
        // Both sides are in network order, so they compare without conversion. One matching
        // address is enough when the name has several.
        if (ai->ai_family == AF_INET && ai->ai_addr)
            found = reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr == address;
    }
    ::freeaddrinfo(list);
    return found;
}
