// printloopbench: how long another client waits for its job to be stored while the server
// prints a job of thousands of print lines.
//
// Usage: printloopbench [LINES] [FILES]
//   VOLEN=path runs another volen program (an older build, say) instead of this build's.
// Runs the real server on a private configuration (one pass-through queue printing to a
// file printer directory, loopback port) and measures, for each case, the time from a
// probe client's connection to the last acknowledgement of its one small job:
//   idle      nothing prints (the yardstick), median of 5 probes
//   missing   a job whose control file has LINES (10,000) print lines naming a data file
//             that was never sent prints meanwhile
//   existing  a job of FILES (1,000; 4,600 fit into a control file) data files that exist,
//             one print line each, prints meanwhile
// LINES or FILES 0 leaves its case out.
// For the two print cases probes follow each other while the job prints (at most 5), and
// the figures are the first probe's time, the longest one's and the time the whole job
// took to print.
#include "tests/serverprocess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;
using Clock = std::chrono::steady_clock;

namespace {

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One small job of a probe client; seconds until its last acknowledgement, -1 if refused.
double Probe(const ServerProcess& server, int number) {
    const auto start = Clock::now();
    LpdClient client(server.port());
    client.SetTimeout(600000);
    const bool stored =
        client.SendJob("lp", "probe\n", false, "probe", number) == std::string(5, '\0');
    return stored ? SecondsSince(start) : -1.0;
}

// A job of one control file and the data files given (name, bytes), the control file
// first; true when every step was acknowledged.
bool SendBigJob(const ServerProcess& server, const std::string& control,
                const std::vector<std::pair<std::string, std::string>>& files) {
    LpdClient client(server.port());
    client.SetTimeout(600000);
    const auto step = [&](const std::string& bytes) {
        return client.Send(bytes) && client.ReadByte() == 0;
    };
    if (!step("\x02lp\n") || !step("\x02" + std::to_string(control.size()) + " cfA900client\n") ||
        !step(control + std::string(1, '\0')))
        return false;
    for (const auto& [name, bytes] : files) {
        if (!step("\x03" + std::to_string(bytes.size()) + " " + name + "\n") ||
            !step(bytes + std::string(1, '\0')))
            return false;
    }
    return true;
}

bool Printing(const ServerProcess& server) {
    return ReadFile(server.queueDir() + "/cf1.ini").find("Print=1") != std::string::npos;
}

bool JobGone(const ServerProcess& server) {
    return ReadFile(server.queueDir() + "/cf1.ini").empty();
}

void RunCase(const char* name, const std::string& control,
             const std::vector<std::pair<std::string, std::string>>& files) {
    ServerProcessConfig config;
    if (const char* program = std::getenv("VOLEN"))
        config.program = program;
    ServerProcess server(config);
    if (!server.Start()) {
        std::printf("%-9s the server did not start\n", name);
        return;
    }
    const auto sent = Clock::now();
    if (!SendBigJob(server, control, files)) {
        std::printf("%-9s the job was not stored\n", name);
        return;
    }
    while (!Printing(server) && !JobGone(server) && SecondsSince(sent) < 60)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto printing = Clock::now();
    std::vector<double> waits;
    for (int n = 1; n <= 5 && !JobGone(server); ++n)
        waits.push_back(Probe(server, n));
    while (!JobGone(server) && SecondsSince(printing) < 900)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double printed = SecondsSince(printing);
    server.Stop();
    if (waits.empty()) {
        std::printf("%-9s the job printed before a probe was sent (%.2f s)\n", name, printed);
        return;
    }
    std::printf("%-9s first probe %8.3f s   longest %8.3f s   (%zu probes)   job printed in "
                "%.2f s\n",
                name, waits.front(), *std::max_element(waits.begin(), waits.end()), waits.size(),
                printed);
}

void RunIdle() {
    ServerProcessConfig config;
    if (const char* program = std::getenv("VOLEN"))
        config.program = program;
    ServerProcess server(config);
    if (!server.Start()) {
        std::printf("idle      the server did not start\n");
        return;
    }
    std::vector<double> waits;
    for (int n = 1; n <= 5; ++n)
        waits.push_back(Probe(server, n));
    server.Stop();
    std::sort(waits.begin(), waits.end());
    std::printf("idle      median probe %7.3f s\n", waits[waits.size() / 2]);
}

} // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int fileCount = argc > 2 ? std::atoi(argv[2]) : 1000;
    RunIdle();

    std::string missing = "Hclient\nPbench\n";
    for (int i = 0; i < lines; ++i)
        missing += "lx\n";
    if (lines > 0)
        RunCase("missing", missing, {{"dfA900client", "the one file\n"}});

    std::string existing = "Hclient\nPbench\n";
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < fileCount; ++i) {
        const std::string name =
            "d" + std::to_string(i); // short: the control file is 32 KB at most
        existing += "l" + name + "\n";
        files.emplace_back(name, "file " + std::to_string(i) + "\n");
    }
    if (fileCount > 0)
        RunCase("existing", existing, files);
    return 0;
}
