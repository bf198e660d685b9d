// A private CUPS scheduler for tests, with printers that record the bytes they receive.
#include "tests/cupsfixture.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cups/cups.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// A file that cannot be opened reads as an empty string, which LogTail() treats as having no log.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}

// A policy that allows every operation to everyone: the scheduler is private to the test.
const char* const kCupsdPolicy = R"(LogLevel debug
WebInterface No
Browsing Off
DefaultShared No
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
)";

} // namespace

// ---------------------------------------------------------------- recording listener

RecordingListener::RecordingListener() {
    // Close-on-exec keeps this socket out of cupsd and the tools that the tests start.
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, so bind lets the kernel pick a free one, and getsockname then
    // writes the chosen port back into addr. The calls run in this order and the first failure
    // skips the rest.
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        if (listenFd_ >= 0)
            ::close(listenFd_);
        // ok() tests this value. No thread has been started at this point, so the destructor has
        // nothing to join.
        listenFd_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
    // The thread starts last because Run() uses the descriptors without a lock, so they must be
    // set before it and stay unchanged while it runs.
    thread_ = std::thread([this] { Run(); });
}

RecordingListener::~RecordingListener() {
    if (thread_.joinable()) {
        const char stop = 'x';
        // Run() never reads this byte, so the pipe stays readable and wakes whichever of its two
        // polls is waiting.
        [[maybe_unused]] auto n = ::write(wakePipe_[1], &stop, 1);
        thread_.join();
    }
    // Closing comes after the join, so the thread cannot poll a descriptor that is closed or
    // already reused.
    for (int fd : {listenFd_, wakePipe_[0], wakePipe_[1]})
        if (fd >= 0)
            ::close(fd);
}

// Serves one connection at a time. Others wait in the listen backlog until the current one ends,
// so the recorded order is the order of acceptance.
void RecordingListener::Run() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        const int conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0)
            continue;
        std::string bytes;
        char buf[8192];
        for (;;) {
            pollfd cf[2] = {{conn, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
            ::poll(cf, 2, -1);
            // A stop during a connection drops the bytes read so far, so an unfinished transfer is
            // never recorded.
            if (cf[1].revents) {
                ::close(conn);
                return;
            }
            const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
            // End of stream and a receive error both end the recording, and what came before is
            // kept. A connection that sent nothing is stored as an empty string.
            if (n <= 0)
                break;
            bytes.append(buf, static_cast<size_t>(n));
        }
        ::close(conn);
        // The lock covers only the append, so readers never wait for a slow sender.
        std::lock_guard lock(mutex_);
        connections_.push_back(std::move(bytes));
    }
}

// Returns a copy made under the lock, so the caller can go through it while Run() adds more.
std::vector<std::string> RecordingListener::Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool RecordingListener::WaitForConnections(size_t count, int seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Connections().size() >= count)
            return true;
        Sleep(20);
    }
    // A last look catches a connection that completed during the final sleep.
    return Connections().size() >= count;
}

// ---------------------------------------------------------------- scheduler

CupsScheduler::CupsScheduler() {
    // Start() reports failure by its result and error_, not by throwing. The text must not stay
    // empty, because ok() is true exactly when error_ is empty.
    if (!Start()) {
        if (error_.empty())
            error_ = "the CUPS scheduler could not be started";
        error_ += "\n(cupsd comes with the Debian package cups, lpadmin with cups-client; "
                  "scripts/install-deps.sh installs both)\n" +
                  LogTail();
    }
}

CupsScheduler::~CupsScheduler() {
    recorders_.clear();
    // The pid is -1 when cupsd never ran or has already been reaped. Passing -1 to kill would
    // signal every process this user may signal, so the test must stay.
    if (cupsdPid_ > 0) {
        ::kill(cupsdPid_, SIGTERM);
        int status = 0;
        // Allows 500 * 10 ms, about 5 seconds, for an orderly end. The loop also stops when
        // waitpid has reaped the child.
        for (int i = 0; i < 500 && ::waitpid(cupsdPid_, &status, WNOHANG) == 0; ++i)
            Sleep(10);
        // Zero means the child still runs. If the loop reaped it, waitpid returns -1 here and no
        // signal goes to a pid that may belong to another process.
        if (::waitpid(cupsdPid_, &status, WNOHANG) == 0) {
            ::kill(cupsdPid_, SIGKILL);
            ::waitpid(cupsdPid_, &status, 0);
        }
    }
    if (!dir_.empty()) {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

// Writes the two configuration files, starts cupsd in the foreground and waits for it.
bool CupsScheduler::Start() {
    // The backends run as user lp: the directory must be searchable by others, so it is
    // made under /tmp (whose parents are) and opened up to 0755.
    std::string templ = "/tmp/volen-cups-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable string.
    if (!::mkdtemp(templ.data())) {
        error_ = "cannot create a directory for the scheduler";
        return false;
    }
    // From here on socketPath() is usable, and the destructor knows there is a directory to
    // remove.
    dir_ = templ;
    ::chmod(dir_.c_str(), 0755);
    // A parent comes before its child, as spool does before spool/tmp. The umask can narrow the
    // mode given to mkdir, so chmod sets it again.
    for (const char* sub : {"spool", "spool/tmp", "cache", "state", "tmp", "log", "ppd"}) {
        const std::string path = dir_ + "/" + sub;
        ::mkdir(path.c_str(), 0755);
        ::chmod(path.c_str(), 0755);
    }
    WriteText(dir_ + "/cupsd.conf", "Listen " + socketPath() + "\n" + kCupsdPolicy);
    WriteText(dir_ + "/cups-files.conf", "ServerRoot " + dir_ + "\nRequestRoot " + dir_ +
                                             "/spool\nCacheDir " + dir_ + "/cache\nStateDir " +
                                             dir_ + "/state\nTempDir " + dir_ +
                                             "/tmp\nDataDir /usr/share/cups\n"
                                             "ServerBin /usr/lib/cups\nAccessLog " +
                                             dir_ + "/log/access_log\nErrorLog " + dir_ +
                                             "/log/error_log\nPageLog " + dir_ + "/log/page_log\n");

    // Clients of this process and the tools it runs talk to this scheduler only.
    ::setenv("CUPS_SERVER", socketPath().c_str(), 1);
    ::unsetenv("LPDEST");
    ::unsetenv("PRINTER");
    // The variable alone may come too late if libcups has already settled on a server in this
    // thread.
    cupsSetServer(socketPath().c_str());

    const std::string conf = dir_ + "/cupsd.conf";
    const std::string files = dir_ + "/cups-files.conf";
    const std::string out = dir_ + "/log/cupsd.out";
    // With -f cupsd does not detach, so the pid from posix_spawn stays the one to wait for and
    // signal.
    std::vector<std::string> argv = {"cupsd", "-f", "-c", conf, "-s", files};
    // These pointers lead into the strings of argv, which must stay unchanged until the spawn is
    // done.
    std::vector<char*> cargv;
    for (auto& a : argv)
        cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error copies descriptor 1, so this must follow the action that opens the output
    // file there.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // posix_spawn returns its error number and does not use errno, so rc goes to strerror. It
    // holds the result of the last path tried.
    int rc = ENOENT;
    for (const char* path : {"/usr/sbin/cupsd", "/sbin/cupsd"}) {
        rc = posix_spawn(&cupsdPid_, path, &actions, nullptr, cargv.data(), environ);
        if (rc == 0)
            break;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        // A failed spawn leaves the pid unspecified, and the destructor relies on -1 for no child.
        cupsdPid_ = -1;
        error_ = std::string("cannot run cupsd: ") + std::strerror(rc);
        return false;
    }
    return WaitUntilAnswering(30);
}

// Polls the scheduler's socket with a real request until it answers or cupsd has died.
bool CupsScheduler::WaitUntilAnswering(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(cupsdPid_, &status, WNOHANG) == cupsdPid_) {
            // waitpid has reaped the child, so the pid must be forgotten. The status below is the
            // raw wait status: an exit code of 1 shows as 256.
            cupsdPid_ = -1;
            error_ = "cupsd exited at start (status " + std::to_string(status) + "):\n" +
                     ReadText(dir_ + "/log/cupsd.out");
            return false;
        }
        http_t* http = httpConnect2(socketPath().c_str(), 0, nullptr, AF_UNSPEC,
                                    HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
        if (http) {
            // Any response proves that the scheduler handles requests, even one that reports no
            // printers. cupsDoRequest frees the request itself.
            ipp_t* response = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_PRINTERS), "/");
            const bool answered = response != nullptr;
            ippDelete(response);
            httpClose(http);
            if (answered)
                return true;
        }
        Sleep(50);
    }
    error_ = "cupsd did not answer on " + socketPath() + " within " + std::to_string(seconds) +
             " seconds";
    return false;
}

int CupsScheduler::RunTool(const std::string& program, const std::vector<std::string>& args,
                           std::string* output) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CUPS_SERVER", QString::fromStdString(socketPath()));
    tool.setProcessEnvironment(env);
    // Error messages of the tool land in the same output, which AddRawPrinter() puts into its
    // reason.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    QStringList qargs;
    for (const auto& a : args)
        qargs << QString::fromStdString(a);
    tool.start(QString::fromStdString(program), qargs);
    // On this path *output is left as it was. The limits are 10 seconds to start and 30 to finish.
    if (!tool.waitForStarted(10000) || !tool.waitForFinished(30000))
        return -1;
    if (output)
        *output = tool.readAll().toStdString();
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

std::string CupsScheduler::AddRawPrinter(const std::string& name) {
    auto recorder = std::make_unique<RecordingListener>();
    if (!recorder->ok())
        return "cannot listen on 127.0.0.1";
    const std::string uri = "socket://127.0.0.1:" + std::to_string(recorder->port());
    std::string output;
    // After -p, the -E option enables the queue and makes it accept jobs; placed before it, it
    // would ask for encryption.
    if (RunTool("lpadmin", {"-p", name, "-E", "-v", uri, "-m", "raw"}, &output) != 0)
        return "lpadmin failed: " + output;
    // The listener is kept only once the queue exists; on failure it ends with this call. Adding a
    // name again destroys its earlier listener.
    recorders_[name] = std::move(recorder);
    return {};
}

RecordingListener* CupsScheduler::Recorder(const std::string& name) {
    auto it = recorders_.find(name);
    // The map keeps ownership, so the pointer is good until the name is added again or the
    // scheduler ends.
    return it == recorders_.end() ? nullptr : it->second.get();
}

int CupsScheduler::JobState(int jobId) {
    cups_job_t* jobs = nullptr;
    // Finished jobs must be listed too, or WaitForJobEnd() would never see a final state. An error
    // gives a negative count, which skips the loop and leaves the state 0.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    int state = 0;
    for (int i = 0; i < count; ++i)
        if (jobs[i].id == jobId)
            state = jobs[i].state;
    cupsFreeJobs(count, jobs);
    return state;
}

bool CupsScheduler::WaitForJobEnd(int jobId, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        // Canceled, aborted and completed are 7, 8 and 9, the highest job states. An unknown job
        // reads as 0 and is waited for until the time is up.
        if (JobState(jobId) >= IPP_JSTATE_CANCELED)
            return true;
        Sleep(50);
    }
    return false;
}

std::string CupsScheduler::LogTail() const {
    if (dir_.empty())
        return {};
    std::string log = ReadText(dir_ + "/log/error_log");
    const size_t keep = 3000;
    // A log of 5000 bytes becomes "..." and its last 3000, so the first line shown may be cut.
    if (log.size() > keep)
        log = "..." + log.substr(log.size() - keep);
    return log.empty() ? std::string() : "scheduler log:\n" + log;
}

// ---------------------------------------------------------------- test base

CupsScheduler& CupsTest::Cups() {
    // Built on the first call and destroyed at program exit, so queues added by one test are still
    // there for the next.
    static CupsScheduler scheduler;
    return scheduler;
}

void CupsTest::SetUp() {
    // A fatal failure in SetUp makes googletest skip the test body.
    ASSERT_TRUE(Cups().ok()) << "CUPS scheduler for the tests: " << Cups().error();
}

} // namespace testsupport
