// The real volen program as a child process.
#include "tests/serverprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Runs the server program as a child process in a private directory and observes it from outside,
// through its exit status, /proc, its log files and the files it leaves. The constructor writes
// the INI files, Start or Spawn launches the program on them, and IsRunning, Kill and Stop track
// its end in m_pid and m_status. The process's files outlive a restart, so one object can be
// killed and started again on the same queue. LpdClient, at the end, is the separate network side
// that submits jobs to the port.
extern char** environ;

namespace testsupport {

namespace {

// The socket is closed again before returning, so the answer holds only for that moment.
// SO_REUSEADDR keeps remnants of finished connections from counting as use, while a listening
// socket still makes the bind fail.
bool PortIsFree(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY); // as the server binds
    const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(s);
    return free;
}

// The inode of the socket listening on the loopback or any-address port; 0 for none.
unsigned long ListeningInode(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line); // the heading
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const auto colon = local.find(':');
        if (state != "0A" || colon == std::string::npos)
            continue;
        const std::string address = local.substr(0, colon);
        if (std::stoi(local.substr(colon + 1), nullptr, 16) == port &&
            (address == "0100007F" || address == "00000000"))
            return inode;
    }
    return 0;
}

// Each entry in a process's fd directory is a symbolic link, and one for a socket reads like
// socket:[12345]. A process that has ended, or whose directory may not be opened, counts as not
// holding the socket.
bool HoldsSocket(pid_t pid, unsigned long inode) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    const std::string want = "socket:[" + std::to_string(inode) + "]";
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (const dirent* e = ::readdir(d)) {
        // readlinkat adds no terminator; the zeroed buffer, filled to one byte less than its size,
        // supplies it.
        char target[64] = {};
        if (::readlinkat(::dirfd(d), e->d_name, target, sizeof target - 1) > 0 && want == target) {
            found = true;
            break;
        }
    }
    ::closedir(d);
    return found;
}

// Gives 0 when the process is gone, which ends the climb in ListensOn.
pid_t ParentOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("PPid:", 0) == 0)
            return static_cast<pid_t>(std::stol(line.substr(5)));
    }
    return 0;
}

// Whether the port is listened on by pid or a process under it (a wrapper's child): a
// port that answers may also be another test's, taken while this server was down.
bool ListensOn(pid_t pid, int port) {
    const unsigned long inode = ListeningInode(port);
    if (inode == 0)
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return false;
    bool ours = false;
    while (const dirent* e = ::readdir(proc)) {
        // atol gives 0 for names that are not numbers, such as "self", so only process directories
        // pass the next test.
        const pid_t candidate = static_cast<pid_t>(std::atol(e->d_name));
        if (candidate <= 0 || !HoldsSocket(candidate, inode))
            continue;
        // Climbs from the holder towards process 1. If a wrapper with pid 100 started the server
        // as pid 101, the climb goes from 101 to 100 and matches.
        for (pid_t p = candidate; p > 1 && !ours; p = ParentOf(p))
            ours = p == pid;
        // The first holder found decides the answer.
        break;
    }
    ::closedir(proc);
    return ours;
}

// Connects and hangs up without sending a byte, so the server sees an empty connection for each
// successful probe.
bool PortAnswers(int port) {
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

std::string IniLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

} // namespace

// A directory that cannot be opened gives an empty list. The sort is by text, because readdir
// promises no order, and it puts job10 before job2.
std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> KillAtSyscallOn(const std::string& file, const std::string& syscalls) {
    // -f follows child processes and threads, and -P limits tracing to calls that touch file. The
    // injected error replaces the call, so the file stays as it was just before it. The trace goes
    // to /dev/null to keep it out of the captured standard error.
    return {kStrace,
            "-f",
            "-qq",
            "-o",
            "/dev/null",
            "-P",
            file,
            "-e",
            "trace=" + syscalls,
            "-e",
            "inject=" + syscalls + ":error=ENOENT:signal=KILL"};
}

// Prepares files only; nothing runs until Start or Spawn.
ServerProcess::ServerProcess(ServerProcessConfig config) : m_config(std::move(config)) {
    // The printer's backends never run; the directory must still be searchable.
    ::chmod(m_dir.path().c_str(), 0755);
    const std::string root = m_dir.file("queues");
    ::mkdir(root.c_str(), 0755);
    // A queue directory given by the test may exist already, as the mkdir result is ignored. Its
    // job files are kept, but queue.ini is written anew below.
    m_queueDir = m_config.queueDir.empty() ? root + "/lp" : m_config.queueDir;
    ::mkdir(m_queueDir.c_str(), 0755);
    m_outputDir = m_dir.file("output");
    ::mkdir(m_outputDir.c_str(), 0755);
    WriteProtocols();
    // The extra settings follow straight after the [WindowPos] key, so keys without a section
    // heading of their own would land in that section.
    WriteFile(settingsPath(),
              IniLines({"[Settings]", "QueueDir=" + root, "Ini=" + settingsPath(), "", "[Queues]",
                        "Queue1=lp", "", "[lp]", "queuedir=" + m_queueDir, "", "[Security]",
                        "Port=1", "", "[WindowPos]", "Visible=" + m_config.visibleWindows}) +
                  m_config.extraSettings);
    WriteFile(m_dir.file("win.ini"),
              "[windows]\nspooler=yes\n\n[devices]\nTest PDF=PDF," + m_outputDir + "\n");
    WriteFile(m_queueDir + "/queue.ini",
              IniLines({"[Settings]", "Enabled=1",
                        std::string("Running=") + (m_config.running ? "1" : "0"),
                        "Type=" + std::to_string(m_config.queueType), "Seqno=1",
                        "Device=" + (m_config.device.empty() ? "Test PDF,PDF," + m_outputDir
                                                             : m_config.device)}));
}

// Called by the constructor and again by Start when ports have to change, so a test should read
// port() and rawPort() after Start, not before. With ports 40001 and 40002 the file names
// lpd:40001 and telnet:40002, and a section [telnet:40002] ties the raw port to the queue.
void ServerProcess::WriteProtocols() {
    m_port = FreeTcpPort();
    std::string protocols = "[Protocols]\nProto1=lpd:" + std::to_string(m_port) + "\n";
    if (m_config.rawPort) {
        // Repeats until the two ports differ, since both entries are served by the same program.
        do
            m_rawPort = FreeTcpPort();
        while (m_rawPort == m_port);
        const std::string raw = "telnet:" + std::to_string(m_rawPort);
        protocols += "Proto2=" + raw + "\n[" + raw + "]\nQueue=lp\n";
    }
    WriteFile(m_dir.file("protocol.ini"), protocols);
    // Start compares the file with this copy to tell whether a test has edited it.
    m_protocols = protocols;
}

// Runs before the members are destroyed, so the process has ended by the time m_dir goes.
ServerProcess::~ServerProcess() {
    Kill();
}

void ServerProcess::SetRunning(bool running) {
    const std::string path = m_queueDir + "/queue.ini";
    std::string text = ReadFile(path);
    const auto at = text.find(running ? "Running=0" : "Running=1");
    // "Running=" is 8 characters long, so the digit is at offset 8 of the match. When the queue is
    // already in the wanted state nothing matches and the text is written back unchanged.
    if (at != std::string::npos)
        text[at + 8] = running ? '1' : '0';
    WriteFile(path, text);
}

// Refuses while m_pid is set, even if the child has already died. After an end that Kill or Stop
// did not bring about, IsRunning or WaitForExit must notice it first.
bool ServerProcess::Start() {
    if (m_pid > 0)
        return false;
    // Free while the server was down, a port may have gone to another test meanwhile.
    if (!PortIsFree(m_port) || (m_config.rawPort && !PortIsFree(m_rawPort)))
        WriteProtocols();
    for (int attempt = 0;; ++attempt) {
        // The logs are appended to across starts, so only an increase over this count points to
        // the coming attempt.
        const std::size_t takenBefore = PortTakenCount();
        if (!Spawn())
            return false;
        // 500 rounds with 20 ms pauses give the server at least 10 seconds to come up.
        for (int i = 0; i < 500; ++i) {
            // The connection test is the cheap one and goes first; the walk through /proc then
            // confirms that the answer came from this child.
            if (PortAnswers(m_port) && ListensOn(m_pid, m_port))
                return true;
            if (!IsRunning())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Alive but not answering on its port: retrying would not help, and the process is left
        // running for the caller to inspect or kill.
        if (IsRunning())
            return false;
        // Another test's socket can take a port between the check and the server's bind;
        // a start that failed only for that gets fresh ports, unless the test wrote the
        // ports itself.
        if (PortTakenCount() == takenBefore || attempt == 4 ||
            ReadFile(m_dir.file("protocol.ini")) != m_protocols)
            return false;
        WriteProtocols();
    }
}

bool ServerProcess::Spawn() {
    if (m_pid > 0)
        return false;
    const std::string program =
        m_config.program.empty() ? BinaryDir() + "/volen" : m_config.program;
    // The wrapper's words come first, so argv[0] is the wrapper when there is one. execve does not
    // search PATH, hence the need for an absolute path.
    std::vector<std::string> args = m_config.wrapper;
    args.push_back(program);
    // The environment is built from nothing, so the variables of the test run do not reach the
    // server.
    std::vector<std::string> env{"VOLEN_WINDIR=" + m_dir.path(),
                                 "XDG_RUNTIME_DIR=" + m_dir.path(),
                                 "HOME=" + m_dir.path(),
                                 "QT_QPA_PLATFORM=offscreen",
                                 "CUPS_SERVER=" + (m_config.cupsServer.empty()
                                                       ? m_dir.file("no-cups.sock")
                                                       : m_config.cupsServer),
                                 "PATH=/usr/bin:/bin"};
    env.insert(env.end(), m_config.environment.begin(), m_config.environment.end());
    // These arrays point into the strings of args and env, which must not change from here until
    // the exec. Both arrays end with the null pointer execve requires.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Built before the fork, because the child must not allocate memory. Both files are opened for
    // appending, so output of earlier starts stays readable.
    const std::string out = m_dir.file("volen.out");
    const std::string err = m_dir.file("volen.err");
    const rlim_t limit = m_config.fileSizeLimit;
    const rlim_t descriptors = m_config.descriptorLimit;

    // fork and exec, not posix_spawn: the child sets its limits and ignores SIGXFSZ,
    // with only async-signal-safe calls before the exec.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A group of its own, so that a wrapper and the program under it end together.
        ::setpgid(0, 0);
        // Opened close-on-exec: the program keeps only the copies 0, 1 and 2, which
        // matters under a descriptor limit.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::dup2(fd, 1);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (errFd >= 0)
            ::dup2(errFd, 2);
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0)
            ::dup2(null, 0);
        // An ignored signal stays ignored across exec, so the program gets a write error at the
        // limit instead of being killed.
        if (limit > 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit rl{limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        }
        // Set after the files above are open, so that a small limit cannot make those opens fail.
        if (descriptors > 0) {
            const rlimit rl{descriptors, descriptors};
            ::setrlimit(RLIMIT_NOFILE, &rl);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid < 0)
        return false;
    ::setpgid(pid, pid);
    // Parent and child both set the group, so it exists whichever runs first and a Kill right
    // after Spawn finds it.
    m_pid = pid;
    // A failed exec is not visible here: the child then ends with status 127, which IsRunning
    // collects and EndText reports.
    return true;
}

// A child can be reaped only once, so its status is saved for EndText and m_pid is cleared; the
// system may give the number to another process afterwards. With a wrapper, it is the wrapper that
// is watched.
bool ServerProcess::IsRunning() {
    if (m_pid <= 0)
        return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = status;
        m_pid = -1;
        return false;
    }
    return true;
}

// Meaningful only after the child was reaped by IsRunning or Kill; after Kill it normally reads
// "killed by signal 9".
std::string ServerProcess::EndText() const {
    if (WIFSIGNALED(m_status))
        return "killed by signal " + std::to_string(WTERMSIG(m_status));
    return "exit status " + std::to_string(WEXITSTATUS(m_status));
}

bool ServerProcess::WaitForExit(int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (!IsRunning())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A last look after the final pause; with ms at 0 it is the only one.
    return !IsRunning();
}

// The guard matters: with m_pid at -1 the negated number would address process 1. The wait blocks
// until the child is reaped, so a following Start is not refused.
void ServerProcess::Kill() {
    if (m_pid <= 0)
        return;
    // The whole group: a wrapper such as strace killed alone leaves the program running.
    ::kill(-m_pid, SIGKILL);
    ::waitpid(m_pid, &m_status, 0);
    m_pid = -1;
}

// A process that is not running counts as stopped. One that outlasts the 10 seconds is killed, and
// the result is false.
bool ServerProcess::Stop() {
    if (m_pid <= 0)
        return true;
    ::kill(-m_pid, SIGTERM);
    if (WaitForExit(10000))
        return true;
    Kill();
    return false;
}

// Counts the system's message for EADDRINUSE over all output so far. The number is useful only as
// a difference, as Start uses it.
std::size_t ServerProcess::PortTakenCount() const {
    const std::string text = LogText();
    const std::string taken = "Address already in use";
    std::size_t count = 0;
    for (auto at = text.find(taken); at != std::string::npos; at = text.find(taken, at + 1))
        ++count;
    return count;
}

// Log files come first in name order, then standard output, then standard error, so positions in
// the text say nothing about time across these sources.
std::string ServerProcess::LogText() const {
    std::string text;
    const std::string logs = m_dir.file("queues/logfiles");
    for (const std::string& name : ListDir(logs))
        text += ReadFile(logs + "/" + name);
    return text + ReadFile(m_dir.file("volen.out")) + StderrText();
}

// Searches everything logged since the object was made, so a line from an earlier start satisfies
// it at once.
bool ServerProcess::WaitForLog(const std::string& text, int ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (LogText().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Leaves out standard output and error. A file that vanishes between listing and stat adds
// nothing.
std::uint64_t ServerProcess::LogBytes() const {
    std::uint64_t total = 0;
    const std::string logs = m_dir.file("queues/logfiles");
    for (const std::string& name : ListDir(logs)) {
        struct stat st {};
        if (::stat((logs + "/" + name).c_str(), &st) == 0)
            total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

std::string ServerProcess::StderrText() const {
    return ReadFile(m_dir.file("volen.err"));
}

double ServerProcess::CpuSeconds() const {
    // Fields after the command name, which is in parentheses and may hold spaces: the
    // state is field 3, utime and stime are fields 14 and 15.
    const std::string text = ReadFile("/proc/" + std::to_string(m_pid) + "/stat");
    // The last parenthesis is used because the command name may itself contain one.
    const auto paren = text.rfind(')');
    if (m_pid <= 0 || paren == std::string::npos)
        return -1;
    // Skips ") " so that the first word read is the state, field 3, where the loop starts
    // counting.
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    // The times are in clock ticks: at 100 ticks a second, 150 user and 50 system ticks give 2.0.
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Gives 0 when no process is recorded. The descriptor used for listing belongs to the test, so it
// is not counted.
long ServerProcess::OpenDescriptors() const {
    if (m_pid <= 0)
        return 0;
    return static_cast<long>(ListDir("/proc/" + std::to_string(m_pid) + "/fd").size());
}

int ServerProcess::CompleteJobs() const {
    int n = 0;
    for (const std::string& name : ListDir(m_queueDir)) {
        // The length test keeps the subtraction below from wrapping round on short names.
        const bool jobIni = name.rfind("cf", 0) == 0 && name.size() > 4 &&
                            name.compare(name.size() - 4, 4, ".ini") == 0;
        if (jobIni && ReadFile(m_queueDir + "/" + name).find("Xfer=0") != std::string::npos)
            ++n;
    }
    return n;
}

// Files in the output directory whose names do not start with "job" are left out.
std::vector<std::string> ServerProcess::Outputs() const {
    std::vector<std::string> names;
    for (const std::string& name : ListDir(m_outputDir)) {
        if (name.rfind("job", 0) == 0)
            names.push_back(m_outputDir + "/" + name);
    }
    return names;
}

std::vector<std::string> ServerProcess::PrintedInOrder() const {
    std::vector<std::pair<int, std::string>> numbered;
    for (const std::string& path : Outputs()) {
        const std::string name = path.substr(path.rfind('/') + 1);
        // Skips "job" and reads digits up to the dot, so job10.prn counts as 10 and comes after
        // job2.prn, unlike in the text order of Outputs.
        numbered.emplace_back(std::atoi(name.c_str() + 3), ReadFile(path));
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> texts;
    for (auto& [n, text] : numbered)
        texts.push_back(std::move(text));
    return texts;
}

std::vector<std::string> ServerProcess::QueueFiles() const {
    return ListDir(m_queueDir);
}

std::vector<std::string> ServerProcess::ListedJobs() const {
    std::vector<std::string> jobs;
    const std::string text = ReadFile(settingsPath());
    const auto start = text.find("[CurrentJobs]\n");
    if (start == std::string::npos)
        return jobs;
    // 14 is the length of "[CurrentJobs]" with its newline. The section runs until a line starting
    // with '[' or the end of the text.
    std::size_t pos = start + 14;
    while (pos < text.size() && text[pos] != '[') {
        const auto end = text.find('\n', pos);
        // On a last line without a newline, end is npos and the length simply covers the rest.
        const std::string line = text.substr(pos, end - pos);
        if (const auto eq = line.find('='); eq != std::string::npos)
            jobs.push_back(line.substr(0, eq));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return jobs;
}

// ---- LpdClient ----

LpdClient::LpdClient(int port) : m_fd(ConnectLoopback(port)) {
    // After a failed connect the object stays usable: Send returns false, ReadByte -1 and
    // ReadToEnd an empty string.
    if (m_fd < 0)
        return;
    // Sends each small step at once instead of letting TCP hold it back to join it with later
    // data.
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

LpdClient::~LpdClient() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LpdClient::Send(const std::string& bytes) {
    return m_fd >= 0 && SendAll(m_fd, bytes);
}

int LpdClient::ReadByte() {
    pollfd p{m_fd, POLLIN, 0};
    if (m_fd < 0 || ::poll(&p, 1, m_timeoutMs) != 1)
        return -1;
    // Unsigned, so that a reply of 0xFF comes back as 255 and not as the -1 that means no reply.
    unsigned char c = 0;
    return ::recv(m_fd, &c, 1, 0) == 1 ? c : -1;
}

std::string LpdClient::ReadToEnd() {
    std::string text;
    for (;;) {
        // The timeout starts again for each piece, so it limits silence and not the total time.
        pollfd p{m_fd, POLLIN, 0};
        if (m_fd < 0 || ::poll(&p, 1, m_timeoutMs) != 1)
            return text;
        char buf[512];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            return text;
        text.append(buf, static_cast<std::size_t>(n));
    }
}

std::string LpdClient::SendJob(const std::string& queue, const std::string& data, bool dataFirst,
                               const std::string& user, int number) {
    char num[8];
    // Keeps the job number to three digits: 7 becomes "007" and 1001 becomes "001", giving
    // dfA001client.
    std::snprintf(num, sizeof num, "%03d", number % 1000);
    const std::string df = std::string("dfA") + num + "client";
    const std::string cf = std::string("cfA") + num + "client";
    // H names the host, P the user, l asks for the data file to be printed with its control
    // characters kept, and N gives the source file name.
    const std::string control = "Hclient\nP" + user + "\nl" + df + "\nN" + df + "\n";
    const std::vector<std::pair<std::string, std::string>> controlSteps{
        {"\x02" + std::to_string(control.size()) + " " + cf + "\n", ""},
        {"", control + std::string(1, '\0')}};
    // The announced size leaves out the closing zero byte: for "hello" the command says 5 and the
    // body sends 6 bytes.
    const std::vector<std::pair<std::string, std::string>> dataSteps{
        {"\x03" + std::to_string(data.size()) + " " + df + "\n", ""},
        {"", data + std::string(1, '\0')}};
    std::vector<std::string> steps{"\x02" + queue + "\n"};
    for (const auto& group :
         dataFirst ? std::vector{dataSteps, controlSteps} : std::vector{controlSteps, dataSteps}) {
        // In each pair one half is empty: a command has no body and a body has no command line.
        // Every entry becomes one step with one reply.
        for (const auto& [line, body] : group)
            steps.push_back(line.empty() ? body : line);
    }
    std::string replies;
    for (const std::string& step : steps) {
        if (!Send(step))
            return replies;
        const int reply = ReadByte();
        if (reply < 0)
            return replies;
        replies += static_cast<char>(reply);
        // The refusing byte is already in the result. A job accepted throughout returns five zero
        // bytes, one for the queue command and two for each file.
        if (reply != 0)
            return replies;
    }
    return replies;
}

} // namespace testsupport
