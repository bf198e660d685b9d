// killbench: kill -9 of a Volen server at random moments under concurrent LPD clients.
//
// Usage: killbench VOLEN ROUNDS CLIENTS [MAX_DELAY_MS]
// Runs the volen program VOLEN on a private configuration (one queue printing raw jobs
// to a file printer directory, loopback port). Each round starts the server, lets
// CLIENTS clients send jobs of a few KB each, one job per connection, and kills the
// server after a random delay of up to MAX_DELAY_MS (default 1000). Every job carries a
// unique line, so its output can be told apart. After the rounds the server is started
// once more and left to print everything, then stopped with SIGTERM and started and
// stopped once more. Printed:
//   acknowledged   jobs whose last acknowledgement the client read
//   kept           acknowledged jobs still in the queue or printed
//   lost           acknowledged jobs neither in the queue nor printed
//   printed        distinct jobs in the output directory (acknowledged or not)
//   printed twice  jobs found in more than one output file
//   debris left    files of ours in the queue, output and settings directories that no
//                  job owns (temporary and partial files, stray job and data files)
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Setup {
    std::string volen;
    std::string root;
    std::string queueDir;
    std::string outputDir;
    int port = 0;
};

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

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
    return names;
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

bool SendAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadAck(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c = 1;
    return ::poll(&p, 1, 5000) == 1 && ::recv(fd, &c, 1, 0) == 1 && c == 0;
}

// One job on the connection fd, control file or data file first; true once the last
// acknowledgement is read. Closes fd.
bool SendJob(int fd, long id, bool dataFirst) {
    const std::string tag = std::to_string(id % 1000);
    const std::string df =
        "dfA" + std::string(3 - std::min<std::size_t>(3, tag.size()), '0') + tag + "bench";
    const std::string control = "Hbench\nPbench\nl" + df + "\nN" + df + "\n";
    const std::string data = "job " + std::to_string(id) + "\n" + std::string(2048, 'x') + "\n";
    const auto sendControl = [&] {
        return SendAll(fd, "\x02" + std::to_string(control.size()) + " c" + df.substr(1) + "\n") &&
               ReadAck(fd) && SendAll(fd, control + std::string(1, '\0')) && ReadAck(fd);
    };
    const auto sendData = [&] {
        return SendAll(fd, "\x03" + std::to_string(data.size()) + " " + df + "\n") && ReadAck(fd) &&
               SendAll(fd, data + std::string(1, '\0')) && ReadAck(fd);
    };
    bool ok = SendAll(fd, "\x02lp\n") && ReadAck(fd);
    ok = ok && (dataFirst ? sendData() && sendControl() : sendControl() && sendData());
    ::close(fd);
    return ok;
}

pid_t StartServer(const Setup& s) {
    std::vector<std::string> env{"VOLEN_WINDIR=" + s.root,
                                 "XDG_RUNTIME_DIR=" + s.root,
                                 "HOME=" + s.root,
                                 "QT_QPA_PLATFORM=offscreen",
                                 "CUPS_SERVER=" + s.root + "/no-cups.sock",
                                 "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = s.volen;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = s.root + "/volen.out";
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    for (int i = 0; i < 500; ++i) {
        if (const int fd = Connect(s.port); fd >= 0) {
            ::close(fd);
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid;
}

void StopServer(pid_t pid, int signal) {
    if (pid <= 0)
        return;
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

bool IsJobIni(const std::string& name) {
    return name.size() > 6 && name.compare(0, 2, "cf") == 0 &&
           name.compare(name.size() - 4, 4, ".ini") == 0;
}

// Job numbers in the queue's job INIs, by the unique line of their data file.
std::set<long> QueuedJobs(const Setup& s) {
    std::set<long> ids;
    for (const std::string& name : ListDir(s.queueDir)) {
        if (name.compare(0, 2, "df") != 0)
            continue;
        const std::string text = ReadText(s.queueDir + "/" + name);
        if (text.compare(0, 4, "job ") == 0)
            ids.insert(std::atol(text.c_str() + 4));
    }
    return ids;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: killbench VOLEN ROUNDS CLIENTS [MAX_DELAY_MS]\n");
        return 2;
    }
    Setup s;
    s.volen = argv[1];
    const int rounds = std::atoi(argv[2]);
    const int clients = std::atoi(argv[3]);
    const int maxDelay = argc > 4 ? std::atoi(argv[4]) : 1000;
    char templ[] = "/tmp/killbench-XXXXXX";
    if (!::mkdtemp(templ))
        return 2;
    s.root = templ;
    s.queueDir = s.root + "/queues/lp";
    s.outputDir = s.root + "/output";
    ::mkdir((s.root + "/queues").c_str(), 0755);
    ::mkdir(s.queueDir.c_str(), 0755);
    ::mkdir(s.outputDir.c_str(), 0755);
    s.port = FreePort();
    WriteText(s.root + "/volen.ini",
              "[Settings]\nQueueDir=" + s.root + "/queues\nIni=" + s.root +
                  "/volen.ini\n\n[Queues]\nQueue1=lp\n\n[lp]\nqueuedir=" + s.queueDir +
                  "\n\n[Security]\nPort=1\n\n[WindowPos]\nVisible=none\n");
    WriteText(s.root + "/protocol.ini", "[Protocols]\nProto1=lpd:" + std::to_string(s.port) + "\n");
    WriteText(s.root + "/win.ini",
              "[windows]\nspooler=yes\n\n[devices]\nBench PDF=PDF," + s.outputDir + "\n");
    WriteText(s.queueDir + "/queue.ini",
              "[Settings]\nEnabled=1\nRunning=1\nType=1\nSeqno=1\nDevice=Bench PDF,PDF," +
                  s.outputDir + "\n");

    std::mt19937 random(static_cast<unsigned>(::getpid()));
    std::atomic<long> nextId{1};
    std::mutex mutex;
    std::set<long> acknowledged;
    long sent = 0;
    for (int round = 0; round < rounds; ++round) {
        const pid_t server = StartServer(s);
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                while (!stop) {
                    const int fd = Connect(s.port);
                    if (fd < 0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        continue;
                    }
                    const long id = nextId++;
                    if (SendJob(fd, id, (id + c) % 2 == 0)) {
                        std::lock_guard lock(mutex);
                        acknowledged.insert(id);
                    } else if (stop) {
                        break;
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(
            std::uniform_int_distribution<int>(20, std::max(20, maxDelay))(random)));
        StopServer(server, SIGKILL);
        stop = true;
        for (std::thread& t : threads)
            t.join();
    }
    sent = nextId - 1;

    // The last start prints what is left; then an orderly stop and one more start.
    pid_t server = StartServer(s);
    for (int i = 0; i < 6000; ++i) {
        bool left = false;
        for (const std::string& name : ListDir(s.queueDir))
            left = left || IsJobIni(name);
        if (!left)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    StopServer(server, SIGTERM);
    const std::set<long> queued = QueuedJobs(s);
    server = StartServer(s);
    StopServer(server, SIGTERM);

    std::map<long, int> printedCount;
    int debris = 0;
    for (const std::string& name : ListDir(s.outputDir)) {
        if (name.compare(0, 3, "job") != 0) {
            ++debris;
            std::printf("  debris: %s/%s\n", s.outputDir.c_str(), name.c_str());
            continue;
        }
        const std::string text = ReadText(s.outputDir + "/" + name);
        if (text.compare(0, 4, "job ") == 0)
            ++printedCount[std::atol(text.c_str() + 4)];
    }
    // What a job owns: its job INI and data files; queue.ini is the queue's own.
    std::set<std::string> owned{"queue.ini"};
    for (const std::string& name : ListDir(s.queueDir)) {
        if (!IsJobIni(name))
            continue;
        owned.insert(name);
        std::istringstream lines(ReadText(s.queueDir + "/" + name));
        for (std::string line; std::getline(lines, line);) {
            if (line.compare(0, 4, "Data") == 0 && line.find('=') != std::string::npos)
                owned.insert(line.substr(line.rfind('/') + 1));
        }
    }
    for (const std::string& name : ListDir(s.queueDir)) {
        if (!owned.count(name)) {
            ++debris;
            std::printf("  debris: %s/%s\n", s.queueDir.c_str(), name.c_str());
        }
    }
    for (const std::string& name : ListDir(s.root)) {
        if (name.size() > 8 && name[0] == '.' && name.find(".ini.") != std::string::npos) {
            ++debris;
            std::printf("  debris: %s/%s\n", s.root.c_str(), name.c_str());
        }
    }

    long kept = 0;
    long lost = 0;
    for (const long id : acknowledged) {
        if (printedCount.count(id) || queued.count(id))
            ++kept;
        else
            ++lost;
    }
    long twice = 0;
    for (const auto& [id, count] : printedCount)
        twice += count > 1 ? 1 : 0;
    std::printf("%d kills under %d clients, %ld jobs begun\n", rounds, clients, sent);
    std::printf("acknowledged %zu, kept %ld, lost %ld, printed %zu, printed twice %ld, "
                "debris left %d\n",
                acknowledged.size(), kept, lost, printedCount.size(), twice, debris);
    const std::string cleanup = "rm -rf '" + s.root + "'";
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "killbench: could not remove %s\n", s.root.c_str());
    return lost == 0 && twice == 0 && debris == 0 ? 0 : 1;
}
