// The include graph of server/: the spool server stands below the print engine and the
// operator interface. Only the hub that wires the layers together (the main frame and the
// application object) includes their headers.
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

// The frame derives from the interface's MDI frame and owns the engine's tables; the
// application opens the windows.
const std::set<std::string> kHub = {"mainframe.h", "mainframe.cpp", "serverapp.cpp"};

TEST(Layers, ServerIncludesNoHeaderOfTheEngineOrTheInterface) {
    const std::filesystem::path dir = std::filesystem::path(testsupport::SourceDir()) / "server";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (kHub.count(name) ||
            (entry.path().extension() != ".cpp" && entry.path().extension() != ".h"))
            continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("#include \"", 0) != 0)
                continue;
            const std::string header = line.substr(10);
            EXPECT_NE(header.rfind("ui/", 0), 0u) << name << ": " << line;
            EXPECT_NE(header.rfind("engine/", 0), 0u) << name << ": " << line;
        }
    }
    EXPECT_GT(files, 0) << dir;
}

} // namespace
