// CServerSockets: the listening sockets, one per entry of [Protocols] in protocol.ini.
#pragma once

#include "platform/messages.h"
#include "platform/winsock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

class CServerSockets {
public:
    // Writes the default entry Proto1=lpd:<printer port> when protocol.ini has none; a
    // protocol.ini that cannot be read is reported and left alone.
    CServerSockets();
    virtual ~CServerSockets() = default;
    CServerSockets(const CServerSockets&) = delete;
    CServerSockets& operator=(const CServerSockets&) = delete;

    // Opens one listening socket per entry, posting WM_SOCKET_ACCEPT to wnd; TRUE when
    // no socket-level step failed (malformed entries are only logged).
    BOOL CreateSockets(platform::HWND wnd);
    // Closes every listening socket and empties the table.
    void CloseSockets();
    // The entry a listening socket serves, or "" for a socket that is not in the table.
    std::string GetProtocol(platform::SOCKET s) const;

    // Out of descriptors: a listener stops taking connections, so that the pending one
    // does not wake it again at once, until ResumeAccepting.
    void PauseAccepting(platform::SOCKET s);
    void ResumeAccepting();
    bool IsPaused(platform::SOCKET s) const { return m_paused.count(s) != 0; }
    // Whether one more connection leaves the descriptor reserve free; openFiles counts
    // the data files the connections hold, asked only near the limit. Logs when the
    // reserve is reached and when there is room again, once each.
    bool HaveSpareDescriptors(std::size_t connections,
                              const std::function<std::size_t()>& openFiles);
    // At start: counts what the program holds besides its sockets, and says once when
    // the descriptor limit leaves room for few connections.
    void CheckDescriptorLimit();

    // Connections one address may hold open at once, so that no host can take every
    // descriptor from the others.
    static constexpr int kConnectionsPerAddress = 512;
    // Whether the address (network order) holds as many as it may; logged once for as
    // long as it holds any.
    bool IsAddressFull(std::uint32_t address);
    void AddConnection(std::uint32_t address);
    void RemoveConnection(std::uint32_t address);

private:
    std::map<platform::SOCKET, std::string> m_sockets; // listening socket -> its entry
    std::set<platform::SOCKET> m_paused;
    long EstimateOpenDescriptors(std::size_t connections) const;
    void CountBaseDescriptors();

    struct AddressConnections {
        int open = 0;
        bool fullLogged = false;
    };
    std::unordered_map<std::uint32_t, AddressConnections> m_addresses; // with a connection
    long m_baseDescriptors = -1; // open besides the sockets, counted once; -1 not yet
    bool m_short = false;        // at the descriptor reserve; logged
    bool m_unreadable = false;   // protocol.ini cannot be read; reported
    platform::HWND m_wnd = nullptr;
};
