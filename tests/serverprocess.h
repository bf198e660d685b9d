// The real volen program as a child process, for tests of what only a process shows:
// kill -9, restarts, file size and descriptor limits, CPU time. Its own Windows
// directory, settings, one queue ("lp") printing to a file printer, and an LPD port (and
// if asked a raw port for the queue) on loopback.
#pragma once

#include "tests/testsupport.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ServerProcessConfig {
    // Queue type: 0 text (PDF output), 1 pass-through (raw .prn output, byte for byte).
    int queueType = 1;
    // A suspended queue stores and lists jobs but prints none.
    bool running = true;
    // The queue's directory; empty means one under the process's own directory.
    std::string queueDir;
    // Words put in front of the program (a tool that runs it, such as strace; its path
    // absolute).
    std::vector<std::string> wrapper;
    // The queue's printer as queue.ini names it; empty means the file printer.
    std::string device;
    // CUPS_SERVER of the process; empty means a socket where no scheduler listens.
    std::string cupsServer;
    // RLIMIT_FSIZE of the process in bytes (SIGXFSZ ignored, so writes fail with EFBIG);
    // 0 for none.
    std::uint64_t fileSizeLimit = 0;
    // RLIMIT_NOFILE of the process, soft and hard; 0 for none.
    std::uint64_t descriptorLimit = 0;
    // A raw port entry for the queue in protocol.ini, besides the LPD port.
    bool rawPort = false;
    // The windows open at the start, as [WindowPos] Visible lists them.
    std::string visibleWindows = "none";
    // Text appended to volen.ini (more sections, or keys of sections not written here).
    std::string extraSettings;
    // The program to run; empty means the volen program of this build.
    std::string program;
    // More "NAME=value" entries of the process's environment (FONTCONFIG_FILE, say).
    std::vector<std::string> environment;
};

class ServerProcess {
public:
    explicit ServerProcess(ServerProcessConfig config = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the program and waits until its LPD port answers; false when it does not.
    bool Start();
    // Starts the program and returns at once; false when it could not be started.
    bool Spawn();
    // kill -9, then reaps it.
    void Kill();
    // SIGTERM and waits for its end; false when it did not end cleanly in time.
    bool Stop();
    // True while the process has not ended (it is reaped when it has).
    bool IsRunning();
    // Waits up to ms for the process to end by itself.
    bool WaitForExit(int ms);

    // How the process ended, for a failure message.
    std::string EndText() const;

    int port() const { return m_port; }
    // The raw port; 0 unless the config asked for one.
    int rawPort() const { return m_rawPort; }
    pid_t pid() const { return m_pid; }
    const std::string& dir() const { return m_dir.path(); }
    const std::string& queueDir() const { return m_queueDir; }
    const std::string& outputDir() const { return m_outputDir; }
    std::string settingsPath() const { return m_dir.file("volen.ini"); }
    // The tool that runs the program from the next start on (none: empty).
    void SetWrapper(std::vector<std::string> words) { m_config.wrapper = std::move(words); }
    // Suspends or resumes printing, for the next start.
    void SetRunning(bool running);

    // What the program wrote to its log files and its standard output and error.
    std::string LogText() const;
    // Waits up to ms for text to appear in LogText.
    bool WaitForLog(const std::string& text, int ms) const;
    // Bytes of its log files so far.
    std::uint64_t LogBytes() const;
    // What it wrote to its standard error.
    std::string StderrText() const;
    // User and system CPU seconds the running process has used; -1 when unknown.
    double CpuSeconds() const;
    // Descriptors the running process has open.
    long OpenDescriptors() const;
    // Complete jobs in the queue (job files whose transfer flag is clear).
    int CompleteJobs() const;
    // Committed output files of the file printer (job<n>.<ext>), sorted.
    std::vector<std::string> Outputs() const;
    // The outputs' bytes in the order they were printed (job<n>.<ext>, n counting up).
    std::vector<std::string> PrintedInOrder() const;
    // Names in the queue directory, dot files included, sorted.
    std::vector<std::string> QueueFiles() const;
    // Job INI paths listed in [CurrentJobs].
    std::vector<std::string> ListedJobs() const;

private:
    // Picks free ports and writes protocol.ini for them.
    void WriteProtocols();
    // How often the logs say a port was taken.
    std::size_t PortTakenCount() const;

    ServerProcessConfig m_config;
    TempDir m_dir;
    std::string m_queueDir;
    std::string m_outputDir;
    int m_port = 0;
    int m_rawPort = 0;
    std::string m_protocols; // protocol.ini as WriteProtocols wrote it last
    pid_t m_pid = -1;
    int m_status = 0;
};

// Names in dir, dot files included (not . and ..), sorted.
std::vector<std::string> ListDir(const std::string& dir);

// The tracer that the fault injections below run the program under.
inline constexpr const char* kStrace = "/usr/bin/strace";
// A wrapper (ServerProcess::SetWrapper) that runs the program under strace, which kills
// it (signal 9) at its first call on file of one of syscalls (comma-separated names).
std::vector<std::string> KillAtSyscallOn(const std::string& file, const std::string& syscalls);

// A blocking LPD client on 127.0.0.1 for the process tests.
class LpdClient {
public:
    explicit LpdClient(int port);
    ~LpdClient();
    LpdClient(const LpdClient&) = delete;
    LpdClient& operator=(const LpdClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    // How long ReadByte and ReadToEnd wait for the server (5 s unless set).
    void SetTimeout(int ms) { m_timeoutMs = ms; }
    bool Send(const std::string& bytes);
    // The next reply byte; -1 when the server closed or the timeout passed.
    int ReadByte();
    // Everything until the server closes (or stays silent for the timeout).
    std::string ReadToEnd();

    // One job with one data file: receive-job, then the control file and the data file
    // in that order (or the data file first). Stops at the first non-zero reply; returns
    // the reply bytes read, one per step that was answered.
    std::string SendJob(const std::string& queue, const std::string& data, bool dataFirst,
                        const std::string& user = "alice", int number = 1);

private:
    int m_fd = -1;
    int m_timeoutMs = 5000;
};

} // namespace testsupport
