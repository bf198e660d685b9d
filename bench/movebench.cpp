// movebench: times how the administrator brings a queue directory's files to another
// directory (the copy of Set Dir) against cp of the same files, and prints both figures.
//
// Usage: movebench [MEGABYTES [JOBS]]
// Makes a queue directory of JOBS jobs (default 40) holding MEGABYTES of data in all
// (default 400) under the system's temporary directory; each side copies it into a
// fresh directory there.
#include "admin/dirmoves.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 400;
    const int jobs = argc > 2 ? std::atoi(argv[2]) : 40;
    if (megabytes <= 0 || jobs <= 0) {
        std::fprintf(stderr, "usage: movebench [MEGABYTES [JOBS]]\n");
        return 2;
    }
    std::string templ = (fs::temp_directory_path() / "movebench-XXXXXX").string();
    if (!::mkdtemp(templ.data()))
        return 2;
    const fs::path root = templ;
    const fs::path queue = root / "queue";
    fs::create_directories(queue);
    std::ofstream(queue / "queue.ini") << "[Settings]\nType=0\n";
    const std::string block(1024 * 1024, 'x');
    for (int n = 1; n <= jobs; ++n) {
        const std::string df = (queue / ("df" + std::to_string(n))).string();
        std::ofstream(queue / ("cf" + std::to_string(n) + ".ini"))
            << "[Settings]\nSeqno=" << n << "\n[Files]\nFile1=ldfA\ndfA=" << df << "\n";
        std::ofstream data(df, std::ios::binary);
        for (long mb = 0; mb < megabytes / jobs; ++mb)
            data << block;
    }
    const auto sync = [] { ::sync(); };
    sync();

    fs::create_directories(root / "moved");
    auto start = std::chrono::steady_clock::now();
    const bool ok = MoveDirectoryContents(queue.string(), (root / "moved").string()) != FALSE;
    const double move = Seconds(std::chrono::steady_clock::now() - start);

    fs::create_directories(root / "cp");
    const std::string cp = "cp -p '" + queue.string() + "'/* '" + (root / "cp").string() + "'";
    start = std::chrono::steady_clock::now();
    const int rc = std::system(cp.c_str());
    const double copy = Seconds(std::chrono::steady_clock::now() - start);
    start = std::chrono::steady_clock::now();
    sync();
    const double flush = Seconds(std::chrono::steady_clock::now() - start);

    std::error_code ec;
    fs::remove_all(root, ec);
    if (!ok || rc != 0) {
        std::fprintf(stderr, "movebench: a copy failed\n");
        return 1;
    }
    std::printf("%ld MB in %d jobs: Set Dir copy %.3f s (synced to disk), cp %.3f s "
                "(+ sync %.3f s)\n",
                megabytes / jobs * jobs, jobs, move, copy, flush);
    return 0;
}
