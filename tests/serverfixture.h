// A running server for tests: a temporary Windows directory, bootstrap file, settings
// file and queue root, and the application started headless on them.
#pragma once

#include "server/mainframe.h"
#include "server/serverapp.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Options of the configuration a ServerFixture writes before start-up.
struct ServerConfig {
    // Extra lines appended to the settings file (e.g. "[Queues]\nQueue1=Laser\n").
    std::string settings;
    // protocol.ini contents; empty means one LPD entry on a free port.
    std::string protocols;
    // Queues to create (name, type) after start-up through CQueueMgr::CreateQueue.
    std::vector<std::pair<std::string, int>> queues;
};

// Closes the main window and ends the server app started in this process, and drops the
// test's dialog answers and Windows directory; nothing happens to a server not running.
void StopServerApp();

class ServerFixture : public ::testing::Test {
protected:
    // Writes the configuration and starts the server; the test fails when start-up does.
    void StartServer(const ServerConfig& config = {});
    void TearDown() override;

    CServerApp& app() { return GetServerApp(); }
    CMainFrame& frame() { return *GetMainFrame(); }
    const std::string& root() const { return m_root; } // queue root
    const std::string& windir() const { return m_dir.path(); }
    std::string QueueDir(const std::string& queue) const { return m_root + "/" + queue; }
    // Text of today's log file.
    std::string LogText();
    // Sends file to queue on 127.0.0.1:port with the CUPS lpd backend, a real LPD client,
    // while the server is served; the backend's exit status, or -1.
    int SendWithCupsLpd(int port, const std::string& queue, const std::string& user,
                        const std::string& file);
    // Pumps messages until pred holds or ms pass; returns pred().
    bool WaitFor(const std::function<bool()>& pred, int ms = 5000);
    // Message boxes shown so far (their texts), answered with their default button.
    std::vector<std::string> boxes;

private:
    TempDir m_dir;
    std::string m_root;
};

} // namespace testsupport
