// Readers that follow a queue's job files while the real server takes jobs from eight
// clients: a reader never takes a lock, and must see each job file whole, as it was
// before a write or after it, never half of one. One reader reads the bytes (stat, open,
// read to end), the other asks through the administrator's own INI code, as its
// directory snapshot does.
//
// VOLEN_READER_JOBS sets the number of jobs (the longer run: 10000).
#include "common/inifile.h"
#include "platform/crt.h"
#include "tests/serverprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <set>
#include <thread>

using namespace testsupport;

namespace {

constexpr int kClients = 8;
constexpr int kDefaultJobs = 800;

int JobCount() {
    const char* text = std::getenv("VOLEN_READER_JOBS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : kDefaultJobs;
}

// Stat, open, read to end: what a reader without the INI engine does. False when the
// file went meanwhile.
bool ReadJobText(const std::string& path, std::string& text) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.clear();
    char buf[8192];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return true;
}

// A job file a reader may see: the reservation of a job being received, or a complete
// job with its data files, ended by its last line's end.
bool IsWholeJobText(const std::string& text) {
    static const std::regex reservation("\\[Settings\\]\n(Seqno=[0-9]+\n)?Xfer=1\n");
    if (std::regex_match(text, reservation))
        return true;
    static const std::regex complete("(^|\n)Xfer=0\n(.|\n)*(^|\n)DataFiles=[1-9]");
    return !text.empty() && text.back() == '\n' && std::regex_search(text, complete) &&
           text.find("\n[Files]\n") != std::string::npos &&
           text.find("\nData1=") != std::string::npos;
}

struct ReaderCounts {
    std::atomic<long> reads{0};
    std::atomic<long> torn{0};      // bytes that are no whole text
    std::atomic<long> adminTorn{0}; // through the INI code: complete, but no data file
    std::atomic<long> adminReads{0};
    std::string firstTorn;
};

// Reads each job file over and over until it has been seen complete both ways: the
// reader stays with the files that are being written.
void FollowJobFiles(const std::string& dir, const std::atomic<bool>& stop, ReaderCounts& counts) {
    std::string text;
    std::set<std::string> seenWhole, seenComplete;
    while (!stop.load()) {
        for (const std::string& name : platform::FindFiles(dir, "cf*.ini")) {
            const std::string path = dir + "/" + name;
            if (seenWhole.count(name) == 0 && ReadJobText(path, text)) {
                ++counts.reads;
                if (!IsWholeJobText(text)) {
                    if (FileExists(path) && counts.torn++ == 0)
                        counts.firstTorn = text;
                } else if (text.find("\nXfer=0\n") != std::string::npos) {
                    seenWhole.insert(name);
                }
            }
            if (seenComplete.count(name) != 0)
                continue;
            const CIniFile job(path);
            if (job.GetBool("Settings", "Xfer", FALSE) != FALSE)
                continue;
            ++counts.adminReads;
            if (job.GetInt("Settings", "DataFiles", 0) >= 1 &&
                !job.GetString("Files", "Data1").empty())
                seenComplete.insert(name);
            else if (FileExists(path))
                ++counts.adminTorn;
        }
    }
}

} // namespace

TEST(JobReaders, SeeEveryJobFileWholeWhileJobsArrive) {
    const int jobs = JobCount();
    ServerProcessConfig config;
    // A queue numbers up to 9999 jobs: a longer run prints them as they come.
    config.running = jobs > 9000;
    ServerProcess server(config);
    ASSERT_TRUE(server.Start()) << server.LogText();

    std::atomic<bool> stop{false};
    ReaderCounts counts;
    std::thread reader(FollowJobFiles, server.queueDir(), std::cref(stop), std::ref(counts));
    std::atomic<int> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&] {
            for (int n = next++; n < jobs; n = next++) {
                LpdClient client(server.port());
                if (client.SendJob("lp", "job " + std::to_string(n) + "\n", n % 2 == 0, "alice",
                                   n) != std::string(5, '\0'))
                    ++failed;
            }
        });
    }
    for (std::thread& t : clients)
        t.join();
    stop = true;
    reader.join();

    EXPECT_EQ(failed.load(), 0) << server.LogText();
    EXPECT_GT(counts.reads.load(), jobs) << "the reader hardly ran";
    EXPECT_EQ(counts.torn.load(), 0) << "of " << counts.reads.load() << " reads; the first:\n"
                                     << counts.firstTorn;
    EXPECT_EQ(counts.adminTorn.load(), 0)
        << "complete jobs without a data file, of " << counts.adminReads.load() << " reads";
    EXPECT_TRUE(server.Stop());
    // The hidden name that kept the reservations' text goes with the program.
    for (const std::string& name : server.QueueFiles())
        EXPECT_NE(name.rfind(".shared.ini.", 0), 0u) << name;
}
