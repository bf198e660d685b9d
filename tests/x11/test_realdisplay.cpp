// The real volen program on a real X server (Xvfb) with a window manager (openbox), on the
// xcb platform: a walk loaded into it opens every dialog of its menus and closes each with
// Cancel, Escape and OK; here we check that every step was reported, that the server still
// answers LPD afterwards and ends in order, and that the INI files hold what was chosen.
// Screenshots of every dialog land in <build>/screenshots.
#include "common/inifile.h"
#include "tests/testsupport.h"
#include "tests/x11/walkplan.h"

#include <gtest/gtest.h>

#include <QImage>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace walkplan;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// A program we started; killed and reaped when it goes.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }

    // Starts argv with env; fd3, when not -1, becomes the child's descriptor 3. A quiet
    // child writes its standard error to /dev/null.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               int fd3 = -1, bool quiet = false) {
        std::vector<char*> args, envp;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int devnull = quiet ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
        m_pid = ::fork();
        if (m_pid == 0) {
            // Ends with us, even when we are killed: no X server outlives its test.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (fd3 == 3)
                ::fcntl(3, F_SETFD, 0);
            else if (fd3 >= 0)
                ::dup2(fd3, 3);
            if (devnull >= 0)
                ::dup2(devnull, 2);
            ::execvpe(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        if (devnull >= 0)
            ::close(devnull);
        if (m_pid < 0)
            return false;
        m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        return true;
    }
    // Waits for the end; the wait status, or nullopt when it did not end in time.
    std::optional<int> Wait(int ms) {
        if (m_pid < 0)
            return m_status;
        pollfd p{m_pidfd, POLLIN, 0};
        if (m_pidfd >= 0 && ::poll(&p, 1, ms) <= 0)
            return std::nullopt;
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid)
            return std::nullopt;
        Reaped(status);
        return status;
    }
    void Signal(int sig) {
        if (m_pid > 0)
            ::kill(m_pid, sig);
    }
    void Stop() {
        if (m_pid < 0)
            return;
        Signal(SIGTERM);
        if (!Wait(5000)) {
            Signal(SIGKILL);
            Wait(5000);
        }
    }
    bool Running() const { return m_pid > 0; }

private:
    void Reaped(int status) {
        m_status = status;
        m_pid = -1;
        if (m_pidfd >= 0)
            ::close(m_pidfd);
        m_pidfd = -1;
    }
    pid_t m_pid = -1;
    int m_pidfd = -1;
    std::optional<int> m_status;
};

// Lines read from a pipe, each waited for until a deadline.
class LineReader {
public:
    explicit LineReader(int fd) : m_fd(fd) {}
    std::optional<std::string> Next(Clock::time_point deadline) {
        for (;;) {
            if (const auto nl = m_buffer.find('\n'); nl != std::string::npos) {
                std::string line = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                return line;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, RemainingMs(deadline)) <= 0)
                return std::nullopt;
            char chunk[512];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt; // every writer is gone
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int m_fd;
    std::string m_buffer;
};

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        CloseWriter();
        if (fds[0] >= 0)
            ::close(fds[0]);
    }
    void CloseWriter() {
        if (fds[1] >= 0)
            ::close(fds[1]);
        fds[1] = -1;
    }
};

bool OnPath(const std::string& program) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(path, dir, ':');) {
        if (::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

// Makes path an empty folder; path.
std::string EmptyFolder(const std::string& path) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// Starts an X server, which picks a free display itself and tells us which: its name, or
// "" when it did not start.
std::string StartXServer(Child& xvfb) {
    Pipe displayPipe;
    if (!xvfb.Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                     "-noreset"},
                    {"PATH=/usr/bin:/bin"}, displayPipe.fds[1]))
        return {};
    displayPipe.CloseWriter();
    LineReader displayLine(displayPipe.fds[0]);
    const auto number = displayLine.Next(Clock::now() + std::chrono::seconds(30));
    return number && !number->empty() ? ":" + *number : std::string();
}

// Waits until a window manager has announced itself on the root window.
bool WaitForWindowManager(const std::string& display, Clock::time_point deadline) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    bool found = false;
    while (atom && !found) {
        xcb_get_property_reply_t* prop = xcb_get_property_reply(
            c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        found = prop && xcb_get_property_value_length(prop) == 4;
        std::free(prop);
        if (found)
            break;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&p, 1, RemainingMs(deadline)) <= 0)
            break;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c))
            std::free(e);
    }
    std::free(atom);
    xcb_disconnect(c);
    return found;
}

// The LPD queue state of queue, as a client asks for it; "" when the server does not answer.
std::string QueueState(int port, const std::string& queue) {
    const int s = testsupport::ConnectLoopback(port, 10000);
    if (s < 0)
        return {};
    const std::string reply =
        testsupport::SendAll(s, "\x04" + queue + "\n") ? testsupport::ReadUpTo(s) : "";
    ::close(s);
    return reply;
}

// The demo's configuration under root, listening for LPD on port and raw jobs on rawPort;
// its queue holds its jobs, so the operator has one to look at.
void WriteConfiguration(const std::string& root, int port, int rawPort) {
    const std::string demo = std::string(VOLEN_SOURCE_DIR) + "/demo";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(demo)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".ini")
            continue;
        const std::string relative = std::filesystem::relative(entry.path(), demo).string();
        std::string text = ReadFile(entry.path().string());
        for (std::size_t at; (at = text.find("@ROOT@")) != std::string::npos;)
            text.replace(at, 6, root);
        std::filesystem::create_directories(
            std::filesystem::path(root + "/" + relative).parent_path());
        WriteFile(root + "/" + relative, text);
    }
    const std::string raw = "telnet:" + std::to_string(rawPort);
    WriteFile(root + "/protocol.ini", "[Protocols]\nProto1=" + raw + "\nProto2=lpd:" +
                                          std::to_string(port) + "\n[" + raw + "]\nQueue=text\n");
    CIniFile(root + "/queues/text/queue.ini").WriteInt("Settings", "Hold", 1);
    // A translation table, so that Translations > Contents has something to show.
    WriteFile(root + "/translat.ini", "[Tables]\nt1=Latin\n[Latin]\ne4=84\n");
    std::filesystem::create_directories(root + "/output");
}

TEST(RealDisplay, EveryDialogOfTheMenusOpensAndClosesAndTheServerLives) {
    for (const char* tool : {"Xvfb", "openbox"})
        ASSERT_TRUE(OnPath(tool)) << tool << " is missing: run scripts/install-deps.sh";
    const std::string bin = VOLEN_BINARY_DIR;
    const std::string shots = EmptyFolder(bin + "/screenshots");
    const auto deadline = Clock::now() + std::chrono::minutes(5);

    Child xvfb;
    const std::string display = StartXServer(xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    TempDir dir;
    const std::string root = dir.path();
    const std::string home = root + "/home";
    const std::string runtime = root + "/run";
    std::filesystem::create_directories(home);
    ::mkdir(runtime.c_str(), 0700);
    const int port = testsupport::FreeTcpPort();
    const int rawPort = testsupport::FreeTcpPort();
    ASSERT_GT(port, 0);
    ASSERT_GT(rawPort, 0);
    ASSERT_NE(port, rawPort);
    WriteConfiguration(root, port, rawPort);
    WriteFile(root + "/job.txt", "A job for the operator.\n");

    const std::vector<std::string> desktop = {
        "DISPLAY=" + display,
        "HOME=" + home,
        "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_DATA_HOME=" + home + "/.local/share",
        "XDG_RUNTIME_DIR=" + runtime,
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        "LANG=C.UTF-8",
    };
    Child wm;
    ASSERT_TRUE(wm.Start({"openbox", "--sm-disable"}, desktop, -1, true));
    ASSERT_TRUE(WaitForWindowManager(display, deadline)) << "openbox did not start on " << display;

    Pipe walkPipe;
    std::vector<std::string> env = desktop;
    env.insert(env.end(), {
                              "QT_QPA_PLATFORM=xcb",
                              "VOLEN_WINDIR=" + root,
                              "CUPS_SERVER=" + root + "/no-cups.sock", // never the machine's
                              "LD_PRELOAD=" VOLEN_UIWALK_LIBRARY,
                              "VOLEN_WALK_FD=3",
                              "VOLEN_WALK_SHOTS=" + shots,
                          });
    Child volen;
    ASSERT_TRUE(volen.Start({bin + "/volen"}, env, walkPipe.fds[1]));
    walkPipe.CloseWriter();

    // Every line of the walk, until it has walked everything or the program has gone.
    std::vector<std::string> lines;
    bool walked = false;
    LineReader walk(walkPipe.fds[0]);
    int sent = -1;
    // The splash is the first thing the walk reports, seconds after the start.
    const auto first = walk.Next(std::min(deadline, Clock::now() + std::chrono::minutes(1)));
    ASSERT_TRUE(first) << "the walk did not start: the program ignores LD_PRELOAD when it has "
                          "file capabilities (setcap) or runs set-user-id";
    lines.push_back(*first);
    while (auto line = walk.Next(deadline)) {
        lines.push_back(*line);
        if (*line == kReady) {
            // A real LPD client sends the job the operator's dialog is walked on.
            Child lpd;
            std::vector<std::string> lpdEnv = desktop;
            lpdEnv.push_back("DEVICE_URI=lpd://127.0.0.1:" + std::to_string(port) +
                             "/text?reserve=none");
            if (lpd.Start({"/usr/lib/cups/backend/lpd", "1", "walker", "job.txt", "1", "",
                           root + "/job.txt"},
                          lpdEnv, -1, true)) {
                const auto status = lpd.Wait(RemainingMs(deadline));
                sent = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
            }
        }
        if (*line == kWalked) {
            walked = true;
            break;
        }
    }
    std::string report;
    for (const std::string& line : lines)
        report += line + "\n";
    WriteFile(shots + "/walk.txt", report);
    SCOPED_TRACE("walk report (also in " + shots + "/walk.txt):\n" + report);

    if (const auto early = volen.Wait(0)) {
        FAIL() << "volen ended during the walk: "
               << (WIFSIGNALED(*early) ? std::string("signal ") + strsignal(WTERMSIG(*early))
                                       : "exit " + std::to_string(WEXITSTATUS(*early)));
    }
    EXPECT_EQ(sent, 0) << "the CUPS lpd backend could not send the job";
    ASSERT_TRUE(walked) << "the walk did not finish";
    // Alive: it still answers a client on its LPD port (the walk left the queue disabled,
    // which a client is told as "not defined").
    EXPECT_NE(QueueState(port, "text"), "") << "no answer on the LPD port";
    // SIGTERM is the desktop's shutdown: an orderly end.
    volen.Signal(SIGTERM);
    const auto status = volen.Wait(RemainingMs(deadline));
    ASSERT_TRUE(status.has_value()) << "volen did not end on SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;

    std::set<std::string> seen;
    std::map<std::string, std::set<std::string>> chosen; // dialog -> states reported
    for (const std::string& line : lines) {
        EXPECT_NE(line.rfind(kFail, 0), 0u) << line;
        std::istringstream words(line);
        std::string word, name, rest;
        words >> word >> name;
        std::getline(words, rest);
        if (word == kClosed || word == kShown)
            seen.insert(name + rest);
        if (word == kChose) {
            std::istringstream r(rest);
            std::string close, state;
            r >> close >> state;
            chosen[name].insert(state);
        }
    }
    EXPECT_TRUE(seen.count("splash")) << "the splash was not seen above the main window";
    EXPECT_TRUE(seen.count("help-over-dialog"));
    for (const Dialog& d : kDialogs) {
        for (int page = 0; page < std::max(d.pages, 1); ++page) {
            for (Close close : kAllCloses) {
                if ((close == Close::Cancel && !d.cancel) || (close == Close::Ok && !d.ok))
                    continue;
                const std::string pass = std::string(d.name) + " " + CloseName(close) +
                                         (d.pages ? " page" + std::to_string(page) : "");
                EXPECT_TRUE(seen.count(pass)) << "not walked: " << pass;
            }
        }
        if (!d.choice.checkBox)
            continue;
        // Each pass found the box as the configuration had it, so Cancel and Escape stored
        // nothing; the OK pass stored the flipped value.
        const std::string flipped = d.choice.before ? "0" : "1";
        EXPECT_EQ(chosen[d.name], std::set<std::string>{flipped}) << d.name;
        const CIniFile ini(root + "/" + d.choice.file);
        EXPECT_EQ(ini.GetInt(d.choice.section, d.choice.key, d.choice.before),
                  d.choice.before ? 0 : 1)
            << d.name << ": [" << d.choice.section << "] " << d.choice.key;
    }
    for (const HelpPage& h : kHelpPages) {
        EXPECT_TRUE(seen.count(h.name)) << h.name;
        EXPECT_TRUE(seen.count(std::string(h.name) + " escape")) << h.name;
    }
    EXPECT_TRUE(std::filesystem::exists(shots + "/00-splash.png"));
}

// ---- The status windows while jobs pour in ----

// A rectangle of the screen as the X server shows it: 32-bit pixels, row after row.
struct Grab {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// What the X server's root window shows in the rectangle (GetImage, as xwd reads it).
std::optional<Grab> GrabScreen(xcb_connection_t* c, int x, int y, int w, int h) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                          static_cast<int16_t>(x), static_cast<int16_t>(y),
                                          static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
                            nullptr);
    if (!reply)
        return std::nullopt;
    Grab grab;
    const int length = xcb_get_image_data_length(reply);
    if (length == w * h * 4) {
        grab.width = w;
        grab.height = h;
        grab.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        std::memcpy(grab.pixels.data(), xcb_get_image_data(reply), grab.pixels.size() * 4);
    }
    std::free(reply);
    if (grab.width == 0)
        return std::nullopt;
    return grab;
}

// Pixels of rows [top, bottom) that differ from the rectangle's background (its most
// frequent colour): the ink of what is drawn there.
int InkIn(const Grab& g, int top, int bottom) {
    std::map<uint32_t, int> counts;
    for (uint32_t p : g.pixels)
        ++counts[p & 0xffffff];
    uint32_t background = 0;
    int most = -1;
    for (const auto& [colour, n] : counts) {
        if (n > most) {
            most = n;
            background = colour;
        }
    }
    int ink = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, g.height); ++y)
        for (int x = 0; x < g.width; ++x)
            ink += (g.At(x, y) & 0xffffff) != background;
    return ink;
}

// Saves a grab for the one who reads the failure.
void SaveGrab(const Grab& g, const std::string& file) {
    QImage image(g.width, g.height, QImage::Format_RGB32);
    for (int y = 0; y < g.height; ++y)
        std::memcpy(image.scanLine(y), &g.pixels[static_cast<std::size_t>(y * g.width)],
                    static_cast<std::size_t>(g.width) * 4);
    image.save(QString::fromStdString(file), "PNG");
}

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

TEST(RealDisplay, StatusWindowsStayPaintedWhileJobsPourIn) {
    for (const char* tool : {"Xvfb", "openbox"})
        ASSERT_TRUE(OnPath(tool)) << tool << " is missing: run scripts/install-deps.sh";
    const std::string bin = VOLEN_BINARY_DIR;
    const std::string shots = EmptyFolder(bin + "/screenshots-status");
    const auto deadline = Clock::now() + std::chrono::minutes(3);

    Child xvfb;
    const std::string display = StartXServer(xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";

    // Two queues: "held" keeps what it gets (suspended), "print" prints to a file printer.
    TempDir dir;
    const std::string root = dir.path();
    const std::string home = root + "/home";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(root + "/queues/held");
    std::filesystem::create_directories(root + "/queues/print");
    std::filesystem::create_directories(root + "/output");
    const int port = testsupport::FreeTcpPort();
    ASSERT_GT(port, 0);
    WriteFile(root + "/volen.ini",
              "[Settings]\nQueueDir=" + root + "/queues\nIni=" + root +
                  "/volen.ini\n[Queues]\nQueue1=held\nQueue2=print\n[held]\nqueuedir=" + root +
                  "/queues/held\n[print]\nqueuedir=" + root +
                  "/queues/print\n[Security]\nPort=1\n"
                  "[WindowPos]\nVisible=QueueStatus,PrintStatus,Log\n");
    WriteFile(root + "/protocol.ini", "[Protocols]\nProto1=lpd:" + std::to_string(port) + "\n");
    WriteFile(root + "/win.ini",
              "[windows]\nspooler=yes\n[devices]\nFile PDF=PDF," + root + "/output\n");
    const std::string device = "Device=File PDF,PDF," + root + "/output\n";
    WriteFile(root + "/queues/held/queue.ini",
              "[Settings]\nEnabled=1\nRunning=0\nType=0\nSeqno=1\n" + device);
    WriteFile(root + "/queues/print/queue.ini",
              "[Settings]\nEnabled=1\nRunning=1\nType=0\nSeqno=1\n" + device);
    WriteFile(root + "/job.txt", "The first job.\n");

    const std::vector<std::string> desktop = {
        "DISPLAY=" + display,
        "HOME=" + home,
        "XDG_CONFIG_HOME=" + home + "/.config",
        "XDG_RUNTIME_DIR=" + home,
        "PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
        "LANG=C.UTF-8",
    };
    ::chmod(home.c_str(), 0700);
    Child wm;
    ASSERT_TRUE(wm.Start({"openbox", "--sm-disable"}, desktop, -1, true));
    ASSERT_TRUE(WaitForWindowManager(display, deadline)) << "openbox did not start on " << display;

    Pipe watchPipe;
    std::vector<std::string> env = desktop;
    env.insert(env.end(), {"QT_QPA_PLATFORM=xcb", "VOLEN_WINDIR=" + root,
                           "CUPS_SERVER=" + root + "/no-cups.sock",
                           "LD_PRELOAD=" VOLEN_STATUSWATCH_LIBRARY, "VOLEN_WATCH_FD=3"});
    Child volen;
    ASSERT_TRUE(volen.Start({bin + "/volen"}, env, watchPipe.fds[1]));
    watchPipe.CloseWriter();

    // Where the three windows' contents are on the screen.
    std::map<std::string, Area> areas;
    int lineHeight = 0;
    LineReader watch(watchPipe.fds[0]);
    while (auto line = watch.Next(deadline)) {
        std::istringstream words(*line);
        std::string word, name;
        words >> word;
        ASSERT_NE(word, "FAIL") << *line;
        if (word == "AREA") {
            Area a;
            words >> name >> a.x >> a.y >> a.width >> a.height;
            areas[name] = a;
        } else if (word == "LINE") {
            words >> lineHeight;
        } else if (word == "READY") {
            break;
        }
    }
    ASSERT_EQ(areas.size(), 3u) << "the status windows were not told";
    ASSERT_GT(lineHeight, 0);

    xcb_connection_t* x = xcb_connect(display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    auto grab = [x, &areas](const std::string& name) {
        const Area& a = areas.at(name);
        return GrabScreen(x, a.x, a.y, a.width, a.height);
    };
    // Held jobs are listed under their queue's line and its last-command line: the third
    // line of the list is a job's.
    auto showsJob = [lineHeight](const Grab& g) {
        return InkIn(g, 2 * lineHeight, 3 * lineHeight) > 10;
    };

    // A real LPD client's job first, and its line on the screen.
    Child lpd;
    std::vector<std::string> lpdEnv = desktop;
    lpdEnv.push_back("DEVICE_URI=lpd://127.0.0.1:" + std::to_string(port) + "/held?reserve=none");
    ASSERT_TRUE(lpd.Start(
        {"/usr/lib/cups/backend/lpd", "1", "watcher", "job.txt", "1", "", root + "/job.txt"},
        lpdEnv, -1, true));
    const auto sent = lpd.Wait(RemainingMs(deadline));
    ASSERT_TRUE(sent && WIFEXITED(*sent) && WEXITSTATUS(*sent) == 0) << "the lpd backend failed";
    bool listed = false;
    for (auto until = Clock::now() + std::chrono::seconds(20); !listed && Clock::now() < until;) {
        const auto g = grab("qstatus");
        listed = g && showsJob(*g);
        if (!listed)
            ::usleep(50000);
    }
    ASSERT_TRUE(listed) << "the first job's line was never shown";

    // Then steady streams for 3 s each, every client a process of its own speaking LPD:
    // eight clients into the suspended queue, then one into the printing queue as well.
    const std::string lpdbench = bin + "/bench/lpdbench";
    auto stream = [&](const std::string& phase, bool print, int first) {
        SCOPED_TRACE(phase);
        Child held, printing;
        ASSERT_TRUE(
            held.Start({lpdbench, "--first", std::to_string(first), "--digits", "6", "--seconds",
                        "3", "127.0.0.1:" + std::to_string(port) + ":held", "8", "100000", "1024"},
                       {}, -1, true));
        if (print) {
            ASSERT_TRUE(printing.Start(
                {lpdbench, "--first", std::to_string(first), "--digits", "6", "--seconds", "3",
                 "127.0.0.1:" + std::to_string(port) + ":print", "1", "100000", "1024"},
                {}, -1, true));
        }
        // From the first records on: the first rows of a list that had none to scroll
        // were once drawn as none at all.
        const auto start = Clock::now();
        std::map<std::string, int> grabs, blank;
        int noJob = 0;
        for (auto next = Clock::now(); Clock::now() - start < std::chrono::milliseconds(3000);) {
            for (const char* name : {"qstatus", "printstat", "log"}) {
                const auto g = grab(name);
                ASSERT_TRUE(g) << "no grab of " << name;
                ++grabs[name];
                if (InkIn(*g, 0, g->height) < 50) {
                    if (blank[name]++ == 0)
                        SaveGrab(*g, shots + "/" + phase + "-" + name + "-blank.png");
                } else if (std::string(name) == "qstatus" && !showsJob(*g)) {
                    if (noJob++ == 0)
                        SaveGrab(*g, shots + "/" + phase + "-" + name + "-nojob.png");
                }
            }
            next += std::chrono::milliseconds(50);
            std::this_thread::sleep_until(next);
        }
        EXPECT_TRUE(held.Wait(60000)) << "the senders did not finish";
        if (print) {
            EXPECT_TRUE(printing.Wait(60000)) << "the sender did not finish";
        }
        for (const char* name : {"qstatus", "printstat", "log"}) {
            EXPECT_GE(grabs[name], 30) << name;
            EXPECT_EQ(blank[name], 0) << name << " was blank in " << blank[name] << " of "
                                      << grabs[name] << " grabs (first in " << shots << ")";
        }
        EXPECT_EQ(noJob, 0) << "the queue status window showed no job line in " << noJob << " of "
                            << grabs["qstatus"] << " grabs";
    };
    stream("intake", false, 100);
    stream("printing", true, 200000);
    xcb_disconnect(x);

    volen.Signal(SIGTERM);
    const auto status = volen.Wait(RemainingMs(deadline));
    ASSERT_TRUE(status.has_value()) << "volen did not end on SIGTERM";
}

} // namespace
