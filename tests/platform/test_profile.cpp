// The INI engine: Windows lookup rules, file preservation and concurrent writers.
#include "platform/profile.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Runs the INI calls on real files in scratch directories and compares both the values returned
// and the exact text left on disk. Most lookups go through this helper, whose 4096-byte buffer
// cuts a value at 4095 characters. Later tests let others change the data: a rewrite behind the
// reader's back, two forked writers and a provider of extra win.ini entries. The last ones look at
// how a file is rewritten and at what the read cache holds, using its entry count.
std::string Read(const std::string& file, const char* section, const char* key,
                 const char* def = "") {
    char buf[4096];
    const DWORD n = GetPrivateProfileString(section, key, def, buf, sizeof buf, file.c_str());
    return std::string(buf, n);
}

} // namespace

TEST(Profile, LookupRules) {
    TempDir dir;
    const std::string ini = dir.file("a.ini");
    // Both the key and the section occur twice, differing in case, so the expected values tell
    // whether the first or the last one is used.
    WriteFile(ini, "; top comment\n"
                   "[Settings]\n"
                   "  QueueDir =  /var/spool/volen  \n"
                   "Title=\"  quoted  \"\n"
                   "queuedir=second\n"
                   "not a key line\n"
                   "[settings]\n"
                   "Other=ignored\n"
                   "[Empty]\n"
                   "Blank=\n");
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    } cases[] = {
        {"Settings", "QueueDir", "/var/spool/volen"}, // blanks trimmed
        {"SETTINGS", "queuedir", "/var/spool/volen"}, // no case, first occurrence
        {"Settings", "Title", "  quoted  "},          // one pair of quotes dropped
        {"Settings", "Other", "dflt"},                // only the first section counts
        {"Empty", "Blank", ""},                       // empty value, not the default
        {"Missing", "Key", "dflt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Read(ini, c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(Read(dir.file("none.ini"), "S", "K", "d"), "d"); // missing file reads as empty
}

TEST(Profile, IntegerReads) {
    TempDir dir;
    const std::string ini = dir.file("i.ini");
    // Digits are read up to the first other character, so 42abc gives 42. Text without digits
    // gives 0 and not the default, while an empty value or a missing key gives the default.
    WriteFile(ini, "[N]\nA=42abc\nB=-7\nC=abc\nD=\n");
    EXPECT_EQ(GetPrivateProfileInt("N", "A", 1, ini.c_str()), 42);
    EXPECT_EQ(GetPrivateProfileInt("N", "B", 1, ini.c_str()), -7);
    EXPECT_EQ(GetPrivateProfileInt("N", "C", 1, ini.c_str()), 0);
    EXPECT_EQ(GetPrivateProfileInt("N", "D", 5, ini.c_str()), 5);
    EXPECT_EQ(GetPrivateProfileInt("N", "Missing", 9, ini.c_str()), 9);
}

TEST(Profile, WritesKeepEverythingElse) {
    TempDir dir;
    const std::string ini = dir.file("w.ini");
    WriteFile(ini, "; keep me\n[B]\nx=1\n# odd line\n\n[A]\ny=2\n");
    // The match ignores case, but the line takes the caller's spelling, so x=1 becomes X=10.
    EXPECT_TRUE(WritePrivateProfileString("b", "X", "10", ini.c_str()));    // replaced in place
    // The new key goes after the last line with content, ahead of the blank line that separates
    // the sections.
    EXPECT_TRUE(WritePrivateProfileString("B", "z", "3", ini.c_str()));     // end of its section
    EXPECT_TRUE(WritePrivateProfileString("C", "w", "4", ini.c_str()));     // new section at end
    // A null value removes the line, but the section header stays even though no key is left under
    // it.
    EXPECT_TRUE(WritePrivateProfileString("A", "y", nullptr, ini.c_str())); // key deleted
    EXPECT_EQ(ReadFile(ini), "; keep me\n[B]\nX=10\n# odd line\nz=3\n\n[A]\n\n[C]\nw=4\n");
    // A null key removes the header with everything up to the next section, including the odd
    // line; the comment above the section stays.
    EXPECT_TRUE(WritePrivateProfileString("B", nullptr, nullptr, ini.c_str())); // section gone
    EXPECT_EQ(ReadFile(ini), "; keep me\n[A]\n\n[C]\nw=4\n");
    // A line break in a value cannot start a new line of the file.
    EXPECT_TRUE(WritePrivateProfileString("C", "w", "a\n[Evil]\nk=v", ini.c_str()));
    // Both line breaks were written as blanks, so the text remains one value and no [Evil] section
    // exists.
    EXPECT_EQ(Read(ini, "C", "w"), "a [Evil] k=v");
    EXPECT_EQ(Read(ini, "Evil", "k", "none"), "none");
}

TEST(Profile, BufferLimits) {
    TempDir dir;
    const std::string ini = dir.file("b.ini");
    const std::string longValue(5000, 'v');
    ASSERT_TRUE(WritePrivateProfileString("S", "Long", longValue.c_str(), ini.c_str()));
    char buf[4096];
    // One byte is kept for the NUL, which the returned length does not count.
    EXPECT_EQ(GetPrivateProfileString("S", "Long", "", buf, sizeof buf, ini.c_str()), 4095u);
    EXPECT_EQ(std::string(buf), std::string(4095, 'v'));

    ASSERT_TRUE(WritePrivateProfileString("K", "alpha", "1", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("K", "beta", "2", ini.c_str()));
    char list[16];
    // A null key asks for the key names. alpha and beta with their NULs make 6 + 5 = 11, and the
    // second NUL that ends the list is not counted.
    EXPECT_EQ(GetPrivateProfileString("K", nullptr, "", list, sizeof list, ini.c_str()), 11u);
    EXPECT_EQ(std::string(list, 12), std::string("alpha\0beta\0\0", 12));
    char small[8]; // the list is cut and still ends with two NULs
    // Two bytes are reserved for the closing NULs, so 8 - 2 = 6 characters of the list fit: alpha
    // and its own NUL. Nothing of beta is left.
    EXPECT_EQ(GetPrivateProfileString("K", nullptr, "", small, sizeof small, ini.c_str()), 6u);
    EXPECT_EQ(std::string(small, 8), std::string("alpha\0b\0", 8).substr(0, 6) + '\0' + '\0');
    EXPECT_EQ(GetPrivateProfileKeys("K", ini.c_str()), (std::vector<std::string>{"alpha", "beta"}));
}

TEST(Profile, SeesChangesOfOtherWriters) {
    TempDir dir;
    const std::string ini = dir.file("c.ini");
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "one", ini.c_str()));
    // This read matters for the next step: it gives the reader a chance to hold the old content
    // when the file changes.
    EXPECT_EQ(Read(ini, "S", "k"), "one");
    // The length changes too, so the change can be noticed even where the time stamp is too coarse
    // to show it.
    WriteFile(ini, "[S]\nk=two-changed-by-hand\n"); // another program, same second
    EXPECT_EQ(Read(ini, "S", "k"), "two-changed-by-hand");
}

TEST(Profile, FailedWriteReportsFalse) {
    TempDir dir;
    // The directories above the file are not created on the way, so the write has nowhere to go.
    EXPECT_FALSE(WritePrivateProfileString("S", "k", "v", dir.file("no/such/dir.ini").c_str()));
}

TEST(Profile, TwoProcessesWritingAtOnceLoseNothing) {
    TempDir dir;
    const std::string ini = dir.file("shared.ini");
    constexpr int kKeys = 500;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Separate processes and not threads: a lock inside one process would not protect the file
        // here.
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            bool ok = true;
            for (int i = 0; i < kKeys; ++i) {
                // The names carry the writer's number, from p0k0 to p1k499, so the two never write
                // the same key and a missing one means a lost update.
                const std::string key = "p" + std::to_string(c) + "k" + std::to_string(i);
                // The write stands before && ok, so it is still carried out after an earlier one
                // has failed.
                ok = WritePrivateProfileString("Shared", key.c_str(), "x", ini.c_str()) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // If one writer replaced the file from content read before the other's change, the total would
    // fall short of 1000.
    EXPECT_EQ(GetPrivateProfileKeys("Shared", ini.c_str()).size(), 2u * kKeys);
    // No temporary file is left behind.
    EXPECT_EQ(::access(dir.file("shared.ini").c_str(), F_OK), 0);
    // Counts whatever is in the directory, so a leftover of any name would be noticed, not just
    // one that is expected.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(Profile, WinIniProviderSuppliesSections) {
    TempDir dir;
    ::setenv("VOLEN_WINDIR", dir.path().c_str(), 1);
    ASSERT_TRUE(WriteProfileString("devices", "Real", "PDF,/tmp"));
    // The provider gets the section name and the pairs from the file. Returning nullopt leaves a
    // section as it is; returning pairs replaces what readers see.
    SetWinIniProvider(
        [](const std::string& section,
           const auto& real) -> std::optional<std::vector<std::pair<std::string, std::string>>> {
            if (section != "devices")
                return std::nullopt;
            // Starts from a copy of the real pairs, because a list without them would hide the
            // entry in the file.
            auto pairs = real;
            pairs.emplace_back("Office", "CUPS,CUPS:");
            return pairs;
        });
    char buf[256];
    // The lower-case name shows that supplied pairs are matched without regard to case, like lines
    // of the file.
    GetProfileString("devices", "office", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "CUPS,CUPS:");
    GetProfileString("devices", "Real", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "PDF,/tmp");
    EXPECT_EQ(GetPrivateProfileKeys("devices", "win.ini").size(), 2u);
    // The provider is shared by the whole process, so it is taken out before other tests read
    // win.ini.
    SetWinIniProvider(nullptr);
    ::unsetenv("VOLEN_WINDIR");
}

TEST(Profile, BatchOfChangesIsOneRewrite) {
    TempDir dir;
    const std::string ini = dir.file("batch.ini");
    WriteFile(ini, "[A]\nx=1\n\n[Gone]\nk=v\n");
    // Changes apply in order, so later ones see the effect of earlier ones: new ends as 2, and tmp
    // is added and removed again. An empty value deletes a key, and an empty key as well deletes
    // the section.
    const std::vector<ProfileChange> changes{
        {"a", "X", "10"}, {"A", "new", "1"}, {"A", "new", "2"}, {"A", "tmp", "t"},
        {"A", "tmp", {}}, {"Gone", {}, {}},  {"B", "y", "2"},
    };
    ASSERT_TRUE(WritePrivateProfileChanges(changes, ini.c_str()));
    EXPECT_EQ(ReadFile(ini), "[A]\nX=10\nnew=2\n\n[B]\ny=2\n");
}

// Every rewrite, synced or not, growing or shrinking, replaces the file whole: a reader
// sees the old text or the new.
TEST(Profile, EveryRewriteReplacesTheFileWhole) {
    TempDir dir;
    const std::string ini = dir.file("job.ini");
    const std::string big(10000, 'x');
    struct Case {
        const char* what;
        ProfileChange change;
        bool synced;
    };
    const std::vector<Case> cases{
        {"grows, unsynced", {"Settings", "Host", "h"}, false},
        {"grows, synced", {"Settings", "User", "u"}, true},
        {"shrinks, unsynced", {"Settings", "Host", {}}, false},
        {"same size, unsynced", {"Settings", "User", "U"}, false},
        {"grows past a block, unsynced", {"Settings", "Big", big}, false},
    };
    WriteFile(ini, "[Settings]\nSeqno=1\nXfer=1\n");
    for (const Case& c : cases) {
        const std::string before = ReadFile(ini);
        struct stat st {};
        ASSERT_EQ(::stat(ini.c_str(), &st), 0);
        const ino_t old = st.st_ino;
        ASSERT_TRUE(c.synced ? WritePrivateProfileChanges({c.change}, ini.c_str())
                             : WritePrivateProfileChangesUnsynced({c.change}, ini.c_str()))
            << c.what;
        ASSERT_EQ(::stat(ini.c_str(), &st), 0);
        EXPECT_NE(st.st_ino, old) << c.what;
        EXPECT_NE(ReadFile(ini), before) << c.what;
        EXPECT_EQ(Read(ini, "Settings", c.change.key->c_str(), "gone"),
                  c.change.value.value_or("gone").substr(0, 4095)) // the reader's buffer
            << c.what;
        EXPECT_EQ(Read(ini, "Settings", "Xfer"), "1") << c.what;
    }
}

// Files made with one text in one directory are links of one inode, whole from the start;
// a rewrite of one leaves the inode to the others and to the hidden name that keeps it,
// so it frees none. The name is swept like a rewrite's temporary file.
TEST(Profile, SharedTextsAreWholeAndOneInode) {
    TempDir dir;
    const std::string text = "[Settings]\nXfer=1\n";
    const std::string a = dir.file("cf1.ini"), b = dir.file("cf2.ini"), c = dir.file("cf3.ini");
    ASSERT_TRUE(CreatePrivateProfileShared(a.c_str(), text));
    ASSERT_TRUE(CreatePrivateProfileShared(b.c_str(), text));
    EXPECT_EQ(ReadFile(a), text);
    struct stat sa {
    }, sb{}, sc{};
    ASSERT_EQ(::stat(a.c_str(), &sa), 0);
    ASSERT_EQ(::stat(b.c_str(), &sb), 0);
    EXPECT_EQ(sa.st_ino, sb.st_ino);
    EXPECT_EQ(sb.st_nlink, 3u);
    EXPECT_EQ(sa.st_mode & 0002, 0u);

    // A name that is taken stays as it is.
    WriteFile(c, "[Settings]\nSeqno=3\n");
    errno = 0;
    EXPECT_FALSE(CreatePrivateProfileShared(c.c_str(), text));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(c), "[Settings]\nSeqno=3\n");

    ASSERT_TRUE(WritePrivateProfileChangesUnsynced({{"Settings", "Xfer", "0"}}, a.c_str()));
    EXPECT_EQ(ReadFile(a), "[Settings]\nXfer=0\n");
    EXPECT_EQ(ReadFile(b), text);
    ASSERT_EQ(::stat(b.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_nlink, 2u);

    // Swept at a start-up: the files keep their text, and the next one gets a new name.
    const std::vector<std::string> swept = RemoveStaleRewrites(dir.path());
    ASSERT_EQ(swept.size(), 1u);
    EXPECT_EQ(ReadFile(b), text);
    ASSERT_TRUE(::unlink(c.c_str()) == 0);
    ASSERT_TRUE(CreatePrivateProfileShared(c.c_str(), text));
    EXPECT_EQ(ReadFile(c), text);
    ASSERT_EQ(::stat(c.c_str(), &sc), 0);
    EXPECT_EQ(sc.st_nlink, 2u);
}

// A server reads the INI of every job it ever had: the read cache must not keep them all.
TEST(Profile, ReadCacheStaysBounded) {
    TempDir dir;
    const std::size_t bound = kProfileCacheEntries;
    // More than twice the bound, so entries have to be dropped repeatedly and not just once at the
    // edge.
    for (std::size_t i = 0; i < 2 * bound + 10; ++i) {
        const std::string ini = dir.file("job" + std::to_string(i) + ".ini");
        WriteFile(ini, "[Settings]\nSeqno=" + std::to_string(i) + "\n");
        ASSERT_EQ(Read(ini, "Settings", "Seqno"), std::to_string(i));
    }
    EXPECT_LE(ProfileCacheEntries(), bound);
    // What fell out of the cache still reads as it is on disk.
    EXPECT_EQ(Read(dir.file("job0.ini"), "Settings", "Seqno"), "0");
}

TEST(Profile, ReadCacheDropsDeletedFiles) {
    TempDir dir;
    const std::string ini = dir.file("gone.ini");
    WriteFile(ini, "[S]\nk=v\n");
    ASSERT_EQ(Read(ini, "S", "k"), "v");
    // Taken after the read, so the file's own entry is included. Earlier tests may have left
    // others, which is why the count is compared with this one and not with a fixed number.
    const std::size_t held = ProfileCacheEntries();
    std::filesystem::remove(ini);
    EXPECT_EQ(Read(ini, "S", "k", "missing"), "missing");
    // Reading the default is not enough: the lookup that finds the file gone must also release its
    // entry.
    EXPECT_EQ(ProfileCacheEntries(), held - 1);
}
