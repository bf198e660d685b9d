// A running server with an LPD port on 127.0.0.1, and a plain-socket LPD client for it.
#pragma once

#include "common/inifile.h"
#include "server/queuemgr.h"
#include "tests/serverfixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace lpdtest {

class LpdServer : public testsupport::ServerFixture {
protected:
    void StartLpd(const std::string& extraSettings = "") {
        port = testsupport::FreeTcpPort();
        testsupport::ServerConfig config;
        config.protocols = "[Protocols]\nProto1=lpd:" + std::to_string(port) + "\n";
        // Test clients come from unreserved ports.
        config.settings = "[Security]\nPort=1\n" + extraSettings;
        config.queues = {{"text", 0}};
        StartServer(config);
    }

    // A non-blocking client socket connected to the server.
    int Connect() {
        const int fd = testsupport::ConnectLoopback(port);
        EXPECT_GE(fd, 0);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    }

    // A client socket bound to a port below 1024 of 127.0.0.1 and connected to the
    // server, as a privileged LPD client sends; -1 when this process may not bind one.
    int ConnectFromReservedPort() {
        for (int local = 1023; local >= 600; --local) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_port = htons(static_cast<std::uint16_t>(local));
            from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                const int err = errno;
                ::close(fd);
                if (err == EACCES || err == EPERM)
                    return -1;
                continue; // taken
            }
            sockaddr_in addr = from;
            addr.sin_port = htons(static_cast<std::uint16_t>(port));
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(fd);
                continue;
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            return fd;
        }
        return -1;
    }

    // Sends everything, serving the server meanwhile; false when the peer went away.
    bool Send(int fd, const std::string& bytes) {
        std::size_t done = 0;
        bool ok = true;
        WaitFor(
            [&] {
                while (done < bytes.size()) {
                    const ssize_t n =
                        ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                    if (n > 0) {
                        done += static_cast<std::size_t>(n);
                        continue;
                    }
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        return false;
                    ok = false;
                    return true;
                }
                return true;
            },
            20000);
        return ok && done == bytes.size();
    }

    // Reads what arrives until at least count bytes are there or the server closed.
    std::string Read(int fd, std::size_t count, bool* closed = nullptr, int ms = 10000) {
        std::string got;
        bool end = false;
        WaitFor(
            [&] {
                char buf[65536];
                for (;;) {
                    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                    if (n > 0) {
                        got.append(buf, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                        end = true;
                    break;
                }
                return end || got.size() >= count;
            },
            ms);
        if (closed)
            *closed = end;
        return got;
    }

    // Everything until the server closes the connection.
    std::string ReadToEnd(int fd) {
        bool closed = false;
        std::string got = Read(fd, SIZE_MAX, &closed);
        EXPECT_TRUE(closed) << "the server kept the connection open";
        return got;
    }

    // A job of one data file over an open connection; the acknowledgements it got.
    std::string SendJob(int fd, const std::string& user, const std::string& data,
                        const std::string& queue = "text") {
        const std::string control =
            "Hclienthost\nP" + user + "\nJjob of " + user + "\nfdfA001clienthost\nNnotes.txt\n";
        std::string acks;
        Send(fd, "\x02" + queue + "\n");
        acks += Read(fd, 1);
        Send(fd, "\x02" + std::to_string(control.size()) + " cfA001clienthost\n");
        acks += Read(fd, 1);
        Send(fd, control + std::string(1, '\0'));
        acks += Read(fd, 1);
        Send(fd, "\x03" + std::to_string(data.size()) + " dfA001clienthost\n");
        acks += Read(fd, 1);
        Send(fd, data + std::string(1, '\0'));
        acks += Read(fd, 1);
        return acks;
    }

    // One request on a fresh connection; the whole reply until the server closes.
    std::string Request(const std::string& bytes) {
        const int fd = Connect();
        Send(fd, bytes);
        std::string reply = ReadToEnd(fd);
        ::close(fd);
        return reply;
    }

    // The same from a reserved port; "" and *possible false when none can be bound.
    std::string RequestFromReservedPort(const std::string& bytes, bool* possible) {
        const int fd = ConnectFromReservedPort();
        *possible = fd >= 0;
        if (fd < 0)
            return {};
        Send(fd, bytes);
        std::string reply = ReadToEnd(fd);
        ::close(fd);
        return reply;
    }

    std::string JobIni(int seqno) const {
        return QueueDir("text") + "/cf" + std::to_string(seqno) + ".ini";
    }
    std::string JobKey(int seqno, const char* key) const {
        return CIniFile(JobIni(seqno)).GetString("Settings", key);
    }
    std::size_t QueueJobs() { return frame().GetQueueMgr().GetQueueJobs("text").size(); }
    // Files of the queue directory other than queue.ini and the INI engine's hidden text
    // that job files are made from, which outlives them.
    int JobFiles() const {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(QueueDir("text"))) {
            const std::string name = e.path().filename().string();
            n += name != "queue.ini" && name.rfind(".shared.ini.", 0) != 0 ? 1 : 0;
        }
        return n;
    }

    int port = 0;
};

} // namespace lpdtest
