// Tests of FindExecutable against XDG association files in a temporary tree.
#include "platform/shell.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

using namespace platform;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Sets environment variables for one test and puts the old values back.
class EnvScope {
public:
    // Only the first Set of a name records the old value. Without that check a second Set would
    // save the test's own value, and the destructor would restore that instead of the original.
    void Set(const char* name, const std::string& value) {
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name, value.c_str(), 1);
    }
    // Goes through Set first so that the old value is recorded before the variable is removed.
    void Unset(const char* name) {
        Set(name, "");
        ::unsetenv(name);
    }
    ~EnvScope() {
        for (const auto& [name, value] : saved_) {
            // No value means the variable did not exist before, so it is removed; one that existed
            // but was empty is set to empty again.
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// Builds a complete XDG world below root: user and system directories, desktop files, small
// executable scripts and files to open. No association list is written here, so each test adds
// just the lists it is about.
class FindExecutableTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"config", "etcxdg", "data/applications/vendor",
                              "sysdata/applications", "mimeonly", "bin", "abs path", "work"})
            std::filesystem::create_directories(root.file(d));
        // The MIME database of the machine, but none of its desktop files.
        std::filesystem::create_directory_symlink("/usr/share/mime", root.file("mimeonly/mime"));
        env.Set("XDG_CONFIG_HOME", root.file("config"));
        env.Set("XDG_CONFIG_DIRS", root.file("etcxdg"));
        env.Set("XDG_DATA_HOME", root.file("data"));
        // The mimeonly directory comes last and holds only the link to the MIME database. Types
        // such as text/plain for .txt can therefore be resolved, while applications installed on
        // the machine cannot influence the result.
        env.Set("XDG_DATA_DIRS", root.file("sysdata") + ":" + root.file("mimeonly"));
        // With a desktop name set, lists named after that desktop would be consulted before
        // mimeapps.list, and the results would depend on the session running the tests.
        env.Unset("XDG_CURRENT_DESKTOP");
        // root's bin comes first, so the bare names volen-editor and volen-sub in the Exec lines
        // are found there.
        env.Set("PATH", root.file("bin") + ":/usr/bin:/bin");

        // The execute bit is needed for these to count as programs. volen-not-installed is left
        // out on purpose, which makes broken.desktop unusable.
        for (const char* p : {"bin/volen-editor", "bin/volen-sub", "abs path/viewer"}) {
            WriteFile(root.file(p), "#!/bin/sh\n");
            ::chmod(root.file(p).c_str(), 0755);
        }
        Desktop("data/applications/editor.desktop", "volen-editor %f");
        // The id of a desktop file in a subdirectory joins the parts with a hyphen:
        // vendor/sub.desktop is listed as vendor-sub.desktop.
        Desktop("data/applications/vendor/sub.desktop", "volen-sub");
        Desktop("sysdata/applications/viewer.desktop",
                "\"" + root.file("abs path/viewer") + "\" %u");
        // Its program exists, so Hidden=true alone is the reason for skipping it.
        Desktop("data/applications/hidden.desktop", "volen-editor", "Hidden=true\n");
        Desktop("data/applications/broken.desktop", "volen-not-installed %f");
        WriteFile(root.file("work/notes.txt"), "");
        WriteFile(root.file("work/main.c"), "");
        WriteFile(root.file("work/data.zzqqx"), "");
    }

    // extra is appended after the Exec line, so it has to bring its own line end.
    void Desktop(const std::string& path, const std::string& exec, const std::string& extra = "") {
        WriteFile(root.file(path),
                  "[Desktop Entry]\nType=Application\nName=x\nExec=" + exec + "\n" + extra);
    }

    std::string Find(const std::string& file, UINT expected) {
        // A recognizable start value: if FindExecutable left result alone on failure, the
        // comparison with "" would fail.
        std::string result = "unchanged";
        EXPECT_EQ(FindExecutable(file, root.file("work"), result), expected) << file;
        return result;
    }

    TempDir root;
    // Declared after root and so destroyed before it: the environment is restored before the
    // temporary tree goes away.
    EnvScope env;
};

} // namespace

TEST_F(FindExecutableTest, ChoosesByTheXdgOrderOfPrecedence) {
    // Rows end in a program or, with an empty program, in no association. In the second row
    // hidden.desktop is skipped as hidden and broken.desktop for its missing program, which leaves
    // vendor-sub.desktop and so bin/volen-sub. For main.c no list names the C source type, so its
    // parent type text/plain decides.
    const struct {
        const char* label;
        std::map<std::string, std::string> files; // path under root -> content
        std::string file;
        std::string program; // under root, "" for no association
    } cases[] = {
        {"user default",
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop\n"}},
         "notes.txt",
         "bin/volen-editor"},
        {"first usable of a list, id from a subdirectory",
         {{"config/mimeapps.list",
           "[Default "
           "Applications]\ntext/plain=hidden.desktop;broken.desktop;vendor-sub.desktop;\n"}},
         "notes.txt",
         "bin/volen-sub"},
        {"legacy defaults.list, quoted Exec with a blank",
         {{"sysdata/applications/defaults.list",
           "[Default Applications]\ntext/plain=viewer.desktop\n"}},
         "notes.txt",
         "abs path/viewer"},
        {"user file wins over the system's",
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop\n"},
          {"sysdata/applications/mimeapps.list",
           "[Default Applications]\ntext/plain=viewer.desktop\n"}},
         "notes.txt",
         "bin/volen-editor"},
        {"parent type",
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=vendor-sub.desktop\n"}},
         "main.c",
         "bin/volen-sub"},
        {"added association",
         {{"etcxdg/mimeapps.list", "[Added Associations]\ntext/plain=editor.desktop;\n"}},
         "notes.txt",
         "bin/volen-editor"},
        {"removed association",
         {{"etcxdg/mimeapps.list", "[Added Associations]\ntext/plain=editor.desktop;\n"},
          {"config/mimeapps.list", "[Removed Associations]\ntext/plain=editor.desktop;\n"}},
         "notes.txt",
         ""},
        {"desktop files naming the type",
         {{"sysdata/applications/mimeinfo.cache",
           "[MIME Cache]\ntext/plain=vendor-sub.desktop;\n"}},
         "notes.txt",
         "bin/volen-sub"},
        {"unknown extension",
         {{"config/mimeapps.list", "[Default Applications]\ntext/plain=editor.desktop\n"}},
         "data.zzqqx",
         ""},
        {"nothing usable",
         {{"config/mimeapps.list",
           "[Default Applications]\ntext/plain=broken.desktop;gone.desktop\n"}},
         "notes.txt",
         ""},
    };
    // Each row writes its lists and removes them again, because a leftover mimeapps.list would
    // decide the next row. The checks inside are EXPECT, not ASSERT, so a failed row still cleans
    // up.
    for (const auto& c : cases) {
        for (const auto& [path, content] : c.files)
            WriteFile(root.file(path), content);
        const std::string result =
            Find(c.file, c.program.empty() ? SE_ERR_NOASSOC : SE_FINDEXECUTABLE_OK);
        EXPECT_EQ(result, c.program.empty() ? "" : root.file(c.program)) << c.label;
        for (const auto& entry : c.files)
            std::filesystem::remove(root.file(entry.first));
    }
}

TEST_F(FindExecutableTest, MissingFileOrDirectory) {
    WriteFile(root.file("config/mimeapps.list"),
              "[Default Applications]\ntext/plain=editor.desktop\n");
    // The type has a default application here, so the error can only come from the missing file;
    // result must be emptied as well.
    EXPECT_EQ(Find("absent.txt", SE_ERR_FNF), "");
    std::string result;
    // A missing directory has its own code, distinct from that of a missing file.
    EXPECT_EQ(FindExecutable("notes.txt", root.file("nodir"), result), SE_ERR_PNF);
    // An absolute path needs no directory, so the empty one does no harm.
    EXPECT_EQ(FindExecutable(root.file("work/notes.txt"), "", result), SE_FINDEXECUTABLE_OK);
    EXPECT_EQ(result, root.file("bin/volen-editor"));
}

TEST_F(FindExecutableTest, ProbeForAnExtensionLeavesTheCurrentDirectoryAlone) {
    WriteFile(root.file("config/mimeapps.list"),
              "[Default Applications]\ntext/plain=editor.desktop\n");
    const auto cwd = std::filesystem::current_path();
    // The calls run inside a directory of the tree, so that a probe file left in the current
    // directory could be found by the checks at the end.
    std::filesystem::current_path(root.file("work"));
    std::string result;
    const UINT code = FindExecutableForExtension("txt", result);
    const UINT none = FindExecutableForExtension("zzqqx", result);
    // Text with a path separator is no extension: it is refused as file not found, not reported as
    // lacking an association.
    const UINT bad = FindExecutableForExtension("../x", result);
    // The current directory belongs to the whole process, so it is put back before anything is
    // checked.
    std::filesystem::current_path(cwd);
    EXPECT_EQ(code, SE_FINDEXECUTABLE_OK);
    EXPECT_EQ(none, SE_ERR_NOASSOC);
    EXPECT_EQ(bad, SE_ERR_FNF);
    EXPECT_FALSE(testsupport::FileExists(root.file("work/foo.txt")));
    EXPECT_FALSE(testsupport::FileExists(root.file("work/foo.zzqqx")));
}
