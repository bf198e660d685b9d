// CServerSockets, and the main frame's network service: start, acceptance with the LPD
// source checks, per-connection dispatch and the send routine.
#include "server/serversockets.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/descriptors.h"
#include "platform/msgbox.h"
#include "server/accessmgr.h"
#include "server/hostmgr.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "server/settingscheck.h"
#include "server/stringids.h"
#include "server/transaction.h"

#include <QThreadPool>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// LogNetworkOn, LogNetworkHiOn, ParsePort, IsThisMachine, FormatText,
// ReportSettingsProblem, DescriptorReserve.

// The local-address probe "connects" a UDP socket here; nothing is ever sent.
constexpr const char* kProbeAddress = "192.0.2.1";
// Linux drops the connection requests beyond the backlog, and their clients wait seconds
// to retry; a burst of clients needs more room than WinSock's traditional 5.
constexpr int kBacklog = SOMAXCONN;

bool LogNetworkOn() {
    return GetServerApp().m_logNetwork != FALSE;
}
bool LogNetworkHiOn() {
    const CServerApp& app = GetServerApp();
    return app.m_logNetwork && app.m_logNetworkHi;
}

void LogId(int level, UINT id, ...) {
    CMainFrame* frame = GetMainFrame();
    const std::string format = LoadString(id);
    if (!frame || format.empty())
        return;
    va_list args;
    va_start(args, id);
    CMsgString text;
    text.AppendFormatV(format.c_str(), args);
    va_end(args);
    frame->WriteLog(text, level);
}

// The port after the colon: leading decimal digits as an unsigned 16-bit number, 1-65535;
// 0 for none or one out of range.
unsigned ParsePort(const std::string& digits) {
    unsigned long port = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            break;
        port = port * 10 + static_cast<unsigned long>(c - '0');
        if (port > 65535)
            return 0;
    }
    return static_cast<unsigned>(port);
}

// A client on this machine: a loopback address, or the address it reached us on.
bool IsThisMachine(platform::SOCKET s, const sockaddr_in& peer) {
    if ((ntohl(peer.sin_addr.s_addr) >> 24) == 127)
        return true;
    sockaddr_in local{};
    int len = sizeof local;
    return platform::getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0 &&
           local.sin_addr.s_addr == peer.sin_addr.s_addr;
}

std::string FormatText(UINT id, ...) {
    va_list args;
    va_start(args, id);
    CMsgString text;
    text.AppendFormatV(LoadString(id).c_str(), args);
    va_end(args);
    return text;
}

// A settings file the server cannot use: in the log and in front of the operator.
void ReportSettingsProblem(const std::string& text, int level = LOG_ERROR) {
    if (CMainFrame* frame = GetMainFrame())
        frame->WriteLog(text, level);
    platform::AfxMessageBox(text, platform::MB_ICONEXCLAMATION);
}

// Descriptors kept free for what cannot do without one: a new thread of Qt's pools makes
// a wake-up pipe and aborts the program when it cannot (up to two pools of one thread per
// processor), and the log, data files and INI writes each need one for a moment. Never
// more than a quarter of the limit: a small limit must still leave most of it to serve.
long DescriptorReserve(long limit) {
    const long cpus = std::max(1L, static_cast<long>(std::thread::hardware_concurrency()));
    return std::max(4L, std::min(16 + 2 * cpus, limit / 4));
}

// Below this many connections the limit is too small to serve well: said once at start.
constexpr long kConnectionsToServeWell = 100;

std::string Dotted(const in_addr& addr) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

} // namespace

// ---- CServerSockets ----

CServerSockets::CServerSockets() {
    const std::string path = GetServerApp().GetProtocolIniPath();
    // A file that is there but cannot be read is the operator's to mend, not to overwrite.
    if (const std::string problem = SettingsProblem(path, true, false); !problem.empty()) {
        m_unreadable = true;
        ReportSettingsProblem(
            FormatText(IDS_PROTOCOL_SETTINGS_UNREADABLE, path.c_str(), problem.c_str()));
        return;
    }
    CIniFile ini(path);
    if (!ini.GetString("Protocols", "Proto1").empty())
        return;
    const servent* service = platform::getservbyname("printer", "tcp");
    const int port = service ? ntohs(static_cast<std::uint16_t>(service->s_port)) : 515;
    const std::string entry = "lpd:" + std::to_string(port);
    // Missing, it simply takes the default; a file that held no entry (empty ones too:
    // a raw port or a chosen address may have been lost from it) tells the operator where
    // the server listens now. A link keeps leading where it led.
    struct stat st {};
    const bool existed = ::lstat(path.c_str(), &st) == 0;
    ini.WriteString("Protocols", "Proto1", entry);
    if (existed)
        ReportSettingsProblem(
            FormatText(IDS_PROTOCOL_SETTINGS_DEFAULT_ADDED, path.c_str(), entry.c_str()),
            LOG_WARNING);
}

BOOL CServerSockets::CreateSockets(platform::HWND wnd) {
    CMainFrame* frame = GetMainFrame();
    m_wnd = wnd;
    BOOL result = TRUE;
    const CIniFile ini(GetServerApp().GetProtocolIniPath());
    for (int n = 1;; ++n) {
        const std::string entry = ini.GetString("Protocols", ("Proto" + std::to_string(n)).c_str());
        if (entry.empty())
            break;
        const auto colon = entry.find(':');
        const unsigned port =
            colon == std::string::npos || colon == 0 ? 0 : ParsePort(entry.substr(colon + 1));
        if (port == 0) {
            LogId(LOG_ERROR, IDS_BAD_PROTOCOL_STRING, entry.c_str());
            continue;
        }

        const platform::SOCKET s = platform::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == platform::INVALID_SOCKET) {
            frame->ReportWinSockError(LoadString(IDS_CANT_CREATE_SERVER_SOCKET),
                                      platform::WSAGetLastError());
            result = FALSE;
            continue;
        }
        const int on = 1;
        if (platform::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                                 sizeof on) != 0)
            frame->WriteLog(LoadString(IDS_CANT_REUSE_SERVER_PORT) +
                                frame->GetWinSockErrorText(platform::WSAGetLastError()),
                            LOG_WARNING);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        UINT failed = 0;
        if (platform::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            failed = IDS_CANT_BIND_SERVER_SOCKET;
        else if (platform::listen(s, kBacklog) != 0)
            failed = IDS_CANT_LISTEN_SERVER_SOCKET;
        else if (platform::WSAAsyncSelect(s, wnd, WM_SOCKET_ACCEPT, platform::FD_ACCEPT) != 0)
            failed = IDS_CANT_SELECT_SERVER_SOCKET;
        if (failed) {
            const int err = platform::WSAGetLastError();
            platform::closesocket(s);
            frame->ReportWinSockError(LoadString(failed), err);
            result = FALSE;
            continue;
        }
        m_sockets[s] = entry;
        if (LogNetworkHiOn())
            LogId(LOG_INFO, IDS_CREATED_PROTOCOL_SOCKET, entry.c_str());
    }
    // Every entry malformed: the server would run deaf without a word.
    if (result && m_sockets.empty() && !m_unreadable)
        ReportSettingsProblem(FormatText(IDS_PROTOCOL_SETTINGS_NO_USABLE_ENTRY,
                                         GetServerApp().GetProtocolIniPath().c_str()));
    return result;
}

void CServerSockets::CloseSockets() {
    CMainFrame* frame = GetMainFrame();
    for (const auto& [s, entry] : m_sockets) {
        if (platform::closesocket(s) != 0) {
            if (frame)
                LogId(LOG_WARNING, IDS_CLOSING_PROTOCOL_SOCKET, entry.c_str(),
                      frame->GetWinSockErrorText(platform::WSAGetLastError()).c_str());
        } else if (LogNetworkHiOn()) {
            LogId(LOG_INFO, IDS_CLOSED_PROTOCOL_SOCKET, entry.c_str());
        }
    }
    m_sockets.clear();
    m_paused.clear();
}

std::string CServerSockets::GetProtocol(platform::SOCKET s) const {
    const auto it = m_sockets.find(s);
    return it == m_sockets.end() ? std::string() : it->second;
}

void CServerSockets::PauseAccepting(platform::SOCKET s) {
    if (m_sockets.count(s) == 0)
        return;
    platform::WSAAsyncSelect(s, nullptr, 0, 0);
    m_paused.insert(s);
}

long CServerSockets::EstimateOpenDescriptors(std::size_t connections) const {
    // A connection holds its socket and, while a job arrives, its data file.
    const long files = static_cast<long>(std::min<std::size_t>(connections, LONG_MAX / 4));
    return m_baseDescriptors + static_cast<long>(platform::OpenSocketCount()) + files;
}

void CServerSockets::CountBaseDescriptors() {
    // Once: what the program holds besides its sockets (libraries, Qt, the log window).
    // From here on the sockets and connections are counted as they come and go.
    const long open = platform::CountOpenDescriptors();
    m_baseDescriptors = std::max(0L, open - static_cast<long>(platform::OpenSocketCount()));
}

bool CServerSockets::HaveSpareDescriptors(std::size_t connections,
                                          const std::function<std::size_t()>& openFiles) {
    const long limit = platform::DescriptorLimit();
    const long reserve = DescriptorReserve(limit);
    if (m_baseDescriptors < 0)
        CountBaseDescriptors();
    // First as if every connection held a data file; near the limit the files really
    // held; only at the edge itself are the descriptors listed.
    long open = EstimateOpenDescriptors(connections);
    bool spare = limit - open - 1 > reserve;
    if (!spare && openFiles) {
        open = EstimateOpenDescriptors(openFiles());
        spare = limit - open - 1 > reserve;
    }
    if (!spare) {
        open = platform::CountOpenDescriptors();
        spare = open >= 0 && limit - open - 1 > reserve;
    }
    if (!spare && !m_short)
        LogId(LOG_WARNING, IDS_DESCRIPTORS_LOW_CONNECTIONS_WAIT, open < 0 ? 0L : limit - open,
              reserve);
    else if (spare && m_short)
        LogId(LOG_INFO, IDS_DESCRIPTORS_FREE_ACCEPTING_AGAIN);
    m_short = !spare;
    return spare;
}

void CServerSockets::CheckDescriptorLimit() {
    CountBaseDescriptors();
    const long limit = platform::DescriptorLimit();
    const long reserve = DescriptorReserve(limit);
    const long connections = (limit - EstimateOpenDescriptors(0) - 1 - reserve) / 2;
    if (connections >= kConnectionsToServeWell)
        return;
    // Qt's look-up pool makes a descriptor per thread: keep it within the reserve.
    QThreadPool::globalInstance()->setMaxThreadCount(static_cast<int>(std::max(1L, reserve / 4)));
    if (CMainFrame* frame = GetMainFrame()) {
        CMsgString text;
        text.AppendFormat("The descriptor limit of %ld is too small to serve well: it leaves "
                          "room for %ld connections at once (ulimit -n)",
                          limit, std::max(0L, connections));
        frame->WriteLog(text, LOG_WARNING);
    }
}

bool CServerSockets::IsAddressFull(std::uint32_t address) {
    const auto it = m_addresses.find(address);
    if (it == m_addresses.end() || it->second.open < kConnectionsPerAddress)
        return false;
    if (!it->second.fullLogged) {
        it->second.fullLogged = true;
        in_addr addr{};
        addr.s_addr = address;
        if (CMainFrame* frame = GetMainFrame()) {
            CMsgString text;
            text.AppendFormat("%s holds %d connections, as many as one address may: its further "
                              "connections are closed at once",
                              Dotted(addr).c_str(), kConnectionsPerAddress);
            frame->WriteLog(text, LOG_WARNING);
        }
    }
    return true;
}

void CServerSockets::AddConnection(std::uint32_t address) {
    ++m_addresses[address].open;
}

void CServerSockets::RemoveConnection(std::uint32_t address) {
    const auto it = m_addresses.find(address);
    if (it != m_addresses.end() && --it->second.open <= 0)
        m_addresses.erase(it);
}

void CServerSockets::ResumeAccepting() {
    for (const platform::SOCKET s : m_paused)
        platform::WSAAsyncSelect(s, m_wnd, WM_SOCKET_ACCEPT, platform::FD_ACCEPT);
    m_paused.clear();
}

// ---- CMainFrame: start ----

BOOL CMainFrame::StartServer() {
    SetStatusTextId(IDS_INITIATING_PRINT_SERVER_SETUP);
    if (!m_serverSockets)
        m_serverSockets = std::make_unique<CServerSockets>();
    const BOOL created = m_serverSockets->CreateSockets(GetSafeHwnd());
    m_serverSockets->CheckDescriptorLimit();
    if (created && LogNetworkHiOn()) {
        LogMessage(IDS_NETWORKING_STARTED, LOG_INFO);
        LogLocalHost();
    }
    return created;
}

void CMainFrame::LogLocalHost() {
    std::string name = "localhost";
    in_addr address{};
    bool found = false;
    char host[129] = {};
    if (platform::gethostname(host, sizeof host) == 0) {
        name = host;
        if (const hostent* entry = platform::gethostbyname(host);
            entry && entry->h_addr_list && entry->h_addr_list[0]) {
            std::memcpy(&address, entry->h_addr_list[0], sizeof address);
            found = true;
        }
    }
    if (!found) {
        // Let the stack pick the interface it would use to go out.
        const platform::SOCKET probe = platform::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (probe != platform::INVALID_SOCKET) {
            sockaddr_in outside{};
            outside.sin_family = AF_INET;
            outside.sin_port = htons(7);
            ::inet_pton(AF_INET, kProbeAddress, &outside.sin_addr);
            sockaddr_in local{};
            int len = sizeof local;
            if (platform::connect(probe, reinterpret_cast<const sockaddr*>(&outside),
                                  sizeof outside) == 0 &&
                platform::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &len) == 0)
                address = local.sin_addr;
            else
                address.s_addr = htonl(INADDR_LOOPBACK);
            platform::closesocket(probe);
        }
    }
    LogId(LOG_INFO, IDS_LOCAL_HOST, name.c_str(), Dotted(address).c_str());
}

void CMainFrame::ReportWinSockError(const std::string& text, int code) {
    const std::string error = GetWinSockErrorText(code);
    WriteLog(text + " : " + error, LOG_ERROR);
    CMsgString box;
    box.AppendFormatId(IDS_FATAL_WINSOCK_ERROR, text.c_str(), error.c_str());
    platform::AfxMessageBox(box, platform::MB_ICONSTOP);
}

// ---- CMainFrame: acceptance ----

LRESULT CMainFrame::OnAccept(WPARAM wParam) {
    const auto listener = static_cast<platform::SOCKET>(wParam);
    const std::string entry = m_serverSockets ? m_serverSockets->GetProtocol(listener) : "";
    const bool lpd = entry.find("lpd") != std::string::npos;

    SetStatusTextId(IDS_INCOMING_REQUEST);
    const auto openFiles = [this] {
        return static_cast<std::size_t>(
            std::count_if(m_transactions.begin(), m_transactions.end(),
                          [](const auto& entry) { return entry.second->HoldsDataFile(); }));
    };
    if (m_serverSockets &&
        !m_serverSockets->HaveSpareDescriptors(m_transactions.size(), openFiles)) {
        // The connection stays pending; a connection's end or the next tick tries again.
        m_serverSockets->PauseAccepting(listener);
        AddTimeout(TIMEOUT_TRANSACTION, static_cast<std::uint32_t>(listener));
        return 0;
    }
    int len = sizeof m_lastClient;
    const platform::SOCKET s =
        platform::accept(listener, reinterpret_cast<sockaddr*>(&m_lastClient), &len);
    if (s == platform::INVALID_SOCKET) {
        const int err = platform::WSAGetLastError();
        LogId(LOG_ERROR, IDS_ACCEPT_ERROR, GetWinSockErrorText(err).c_str());
        if (err == platform::WSAEMFILE || err == platform::WSAENOBUFS) {
            // The connection stays pending and would wake the listener at once again:
            // rest it until a connection ends or the next transaction tick.
            m_serverSockets->PauseAccepting(listener);
            AddTimeout(TIMEOUT_TRANSACTION, static_cast<std::uint32_t>(listener));
        }
        return 0;
    }
    // A host that holds its share gets nothing more, not even a log line per connection.
    if (m_serverSockets && m_serverSockets->IsAddressFull(m_lastClient.sin_addr.s_addr)) {
        platform::closesocket(s);
        return 0;
    }
    const std::string address = Dotted(m_lastClient.sin_addr);
    const unsigned port = ntohs(m_lastClient.sin_port);
    if (LogNetworkHiOn())
        LogId(LOG_INFO, IDS_ACCEPTED_CLIENT, address.c_str(), static_cast<int>(port));
    else if (LogNetworkOn())
        LogId(LOG_INFO, IDS_REQUEST_FROM, address.c_str());

    // RFC 1179 clients come from a reserved port, unless [Security] says otherwise.
    if (lpd) {
        const CIniFile settings(GetServerApp().GetIniPath());
        CMsgString refusal;
        if (m_lastClient.sin_family != AF_INET && !settings.GetBool("Security", "AFINET", FALSE))
            refusal = LoadString(IDS_CLIENT_NOT_AF_INET);
        else if (port >= 1024 && !settings.GetBool("Security", "Port", FALSE))
            refusal.AppendFormatId(IDS_CLIENT_PORT_OUT_OF_RANGE, static_cast<int>(port));
        if (!refusal.empty()) {
            SendTextToClient(s, refusal);
            platform::closesocket(s);
            if (LogNetworkOn())
                WriteLog(refusal, LOG_WARNING);
            return 0;
        }
    }

    std::string name;
    const int decision = DecideHostAccess(s, address, name);
    if (decision == 2) {
        SendTextToClient(s, LoadString(IDS_PERMISSION_DENIED));
        platform::closesocket(s);
        return 0;
    }
    auto transaction = std::make_unique<CTransaction>(*this);
    transaction->m_hWndNotify = GetSafeHwnd();
    transaction->m_socket = s;
    transaction->m_protocol = entry;
    transaction->m_peer = address;
    transaction->m_address = address;
    transaction->m_local = IsThisMachine(s, m_lastClient);
    transaction->m_reservedPort = port < 1024;
    transaction->m_hostAddress = m_lastClient.sin_addr.s_addr;
    if (m_serverSockets)
        m_serverSockets->AddConnection(transaction->m_hostAddress);
    m_transactions[s] = std::move(transaction);
    if (decision == 0)
        return 1; // waits for its host name
    AcceptTransaction(s, name, name.empty() ? HostLookup::Allowed : HostLookup::NameFound);
    return 1;
}

// The host access decision of a new connection: 0 waiting for a reverse look-up, 1 allow,
// 2 deny. name receives the stored or cached host name that decided, if any.
int CMainFrame::DecideHostAccess(platform::SOCKET s, const std::string& address,
                                 std::string& name) {
    if (!m_accessMgr->IsAccessEnabled())
        return 1;
    if (const int byAddress = m_accessMgr->CheckIP(address); byAddress != 0)
        return byAddress;
    name = m_hostMgr->LookupStoredName(address);
    if (!name.empty())
        return m_accessMgr->CheckHost(name);
    if (m_hostMgr->RequestHostName(address, s))
        return 0;
    // The look-up could not start: decided at once as a failed one.
    return m_accessMgr->GetDefaultAccess() ? 1 : 2;
}

void CMainFrame::AcceptTransaction(platform::SOCKET s, const std::string& name, HostLookup how) {
    CTransaction* transaction = FindTransaction(s);
    if (!transaction) {
        // Its connection is gone and closed its socket already; the number may belong to
        // another descriptor by now, so it is not closed again.
        return;
    }
    bool allow = true;
    if (m_accessMgr->IsAccessEnabled()) {
        if (how == HostLookup::NameFound && !name.empty())
            allow = m_accessMgr->CheckHost(name) == ACCESS_ALLOW;
        else if (how != HostLookup::Allowed)
            allow = m_accessMgr->GetDefaultAccess() != FALSE;
    }
    if (!allow) {
        SendTextToClient(s, LoadString(IDS_PERMISSION_DENIED));
        DeleteTransaction(s);
        return;
    }
    if (how == HostLookup::NameFound && !name.empty())
        transaction->m_peer = name;
    if (platform::WSAAsyncSelect(s, GetSafeHwnd(), WM_SOCKET_READ,
                                 platform::FD_READ | platform::FD_CLOSE) != 0 &&
        LogNetworkOn())
        LogId(LOG_WARNING, IDS_ASYNCSELECT_ERROR,
              GetWinSockErrorText(platform::WSAGetLastError()).c_str());

    int size = 0;
    int len = sizeof size;
    if (platform::getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&size), &len) != 0 ||
        size <= 0)
        size = 4096;
    transaction->m_recvSize = size;

    const int on = 1;
    if (platform::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                             sizeof on) != 0) {
        const int err = platform::WSAGetLastError();
        if (err != platform::WSAENOPROTOOPT && LogNetworkOn())
            LogId(LOG_WARNING, IDS_NODELAY_ERROR, GetWinSockErrorText(err).c_str());
    }
    // The periodic tick that ends an idle connection (and checks a raw job's quiet time).
    AddTimeout(TIMEOUT_TRANSACTION, static_cast<std::uint32_t>(s));
}

// ---- CMainFrame: connections ----

LRESULT CMainFrame::OnSocketRead(WPARAM wParam, LPARAM lParam) {
    const auto s = static_cast<platform::SOCKET>(wParam);
    CTransaction* transaction = FindTransaction(s);
    if (!transaction) {
        platform::closesocket(s);
        return 0;
    }
    if (platform::WSAGETSELECTEVENT(lParam) == platform::FD_READ) {
        SetStatusTextId(IDS_INCOMING_DATA);
        if (transaction->m_protocol.find("lpd") != std::string::npos)
            transaction->OnReceive();
        else if (transaction->m_protocol.find("telnet") != std::string::npos)
            transaction->OnRawReceive();
        else
            DeleteTransaction(s);
        return 1;
    }
    if (LogNetworkHiOn()) {
        CMsgString text;
        text.AppendFormatId(IDS_REMOTE_CLOSED, static_cast<unsigned>(s));
        WriteLog(text, LOG_INFO);
    }
    DeleteTransaction(s);
    return 1;
}

LRESULT CMainFrame::OnSocketWrite(WPARAM wParam) {
    const auto s = static_cast<platform::SOCKET>(wParam);
    CTransaction* transaction = FindTransaction(s);
    if (!transaction) {
        platform::closesocket(s);
        return 0;
    }
    transaction->SendReply();
    return 1;
}

LRESULT CMainFrame::OnTransactionTimeout(WPARAM wParam) {
    const auto s = static_cast<platform::SOCKET>(wParam);
    if (m_serverSockets && m_serverSockets->IsPaused(s)) {
        RemoveTimeout(TIMEOUT_TRANSACTION, static_cast<std::uint32_t>(s));
        m_serverSockets->ResumeAccepting();
        return 1;
    }
    CTransaction* transaction = FindTransaction(s);
    if (!transaction) {
        RemoveTimeout(TIMEOUT_TRANSACTION, static_cast<std::uint32_t>(s));
        return 0;
    }
    if (transaction->m_protocol.find("telnet") != std::string::npos) {
        transaction->OnRawQuietTick();
        transaction = FindTransaction(s); // the check may have ended it
    }
    if (transaction)
        transaction->OnIdleTick(platform::GetTickCount());
    return 1;
}

LRESULT CMainFrame::OnHostResolved(WPARAM task, LPARAM lParam) {
    m_hostMgr->ResolveHost(static_cast<UINT>(task), lParam);
    return 1;
}

CTransaction* CMainFrame::FindTransaction(platform::SOCKET s) {
    const auto it = m_transactions.find(s);
    return it == m_transactions.end() ? nullptr : it->second.get();
}

void CMainFrame::RemoveTransaction(platform::SOCKET s) {
    const auto it = m_transactions.find(s);
    if (it == m_transactions.end())
        return;
    if (m_serverSockets)
        m_serverSockets->RemoveConnection(it->second->m_hostAddress);
    m_transactions.erase(it);
    ShowIdleAfterTransfers();
}

void CMainFrame::ShowIdleAfterTransfers() {
    // The last connection is gone: what it said of its transfer is over.
    if (!m_transactions.empty())
        return;
    if (m_statusText == LoadString(IDS_INCOMING_REQUEST) ||
        m_statusText == LoadString(IDS_INCOMING_DATA))
        SetStatusTextId(AFX_IDS_IDLEMESSAGE);
}

void CMainFrame::DeleteTransaction(platform::SOCKET s) {
    const auto it = m_transactions.find(s);
    if (it == m_transactions.end())
        return;
    if (m_serverSockets)
        m_serverSockets->RemoveConnection(it->second->m_hostAddress);
    // Out of the map first: the destructor runs RemoveTransaction for the same socket.
    std::unique_ptr<CTransaction> gone = std::move(it->second);
    m_transactions.erase(it);
    gone.reset();
    ShowIdleAfterTransfers();
    // A descriptor is free again: listeners that ran out may take connections.
    if (m_serverSockets)
        m_serverSockets->ResumeAccepting();
}

void CMainFrame::DeleteAllTransactions() {
    while (!m_transactions.empty())
        DeleteTransaction(m_transactions.begin()->first);
}

void CMainFrame::CloseServerSockets() {
    if (m_serverSockets)
        m_serverSockets->CloseSockets();
}

// ---- CMainFrame: sending ----

int CMainFrame::SendToClient(platform::SOCKET s, const char* bytes, int length) {
    const int sent = platform::send(s, bytes, length, 0);
    if (sent > 0) {
        if (LogNetworkHiOn()) {
            std::string text(bytes, static_cast<std::size_t>(sent));
            text = text.substr(0, text.find('\0'));
            std::string excerpt = text;
            if (static_cast<unsigned char>(bytes[0]) < 0x20) {
                CMsgString head;
                head.AppendFormat("0x%02x %s", static_cast<unsigned char>(bytes[0]),
                                  text.empty() ? "" : text.substr(1).c_str());
                excerpt = head;
            }
            if (excerpt.size() > 40)
                excerpt = excerpt.substr(0, 39) + " ...";
            LogId(LOG_INFO, IDS_SENT_TO_CLIENT, sent, excerpt.c_str());
        }
    } else {
        const int err = sent < 0 ? platform::WSAGetLastError() : 0;
        LogId(LOG_ERROR, IDS_SEND_ERROR, length,
              err ? LoadString(static_cast<UINT>(err)).c_str() : "");
    }
    return sent;
}

int CMainFrame::SendTextToClient(platform::SOCKET s, const std::string& text) {
    return SendToClient(s, text.data(), static_cast<int>(text.size()));
}
