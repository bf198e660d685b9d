// Tests of the printing module: win.ini printers, driver loading, DEVMODE/DEVNAMES and the
// printer-setup dialog, against a private CUPS scheduler.
#include "platform/devmode.h"
#include "platform/msgbox.h"
#include "platform/printers.h"
#include "platform/printsupport.h"
#include "platform/profile.h"
#include "tests/cupsfixture.h"
#include "tests/testsupport.h"

#include <QComboBox>
#include <QDialog>
#include <QSpinBox>

#include <cups/cups.h>

#include <cstdlib>

using namespace platform;
using testsupport::CupsTest;

namespace {

// Two kinds of test live here. Those that need printers share a fixture: its two raw queues are
// added once per suite, while win.ini is written afresh for a test in a directory named by
// VOLEN_WINDIR, so lookups mix file entries with live queues. The DEVMODE and DEVNAMES tests need
// no scheduler; they encode a structure, check the bytes at fixed offsets and decode it again. The
// dialog tests join both: encoded blocks go in, a responder plays the user, and the returned
// blocks are decoded. The output-file test at the end works alone in a scratch directory.
std::string Profile(const char* section, const char* key) {
    char buf[512];
    GetProfileString(section, key, "", buf, sizeof buf);
    return buf;
}

class PrintersTest : public CupsTest {
protected:
    // Googletest runs this once per suite, and SetupDialogTest inherits it, so the same setup has
    // to stand being run a second time in one process.
    static void SetUpTestSuite() {
        if (!Cups().ok())
            return;
        Cups().AddRawPrinter("alpha");
        Cups().AddRawPrinter("beta");
        InstallPrinterSections();
    }

    void SetUp() override {
        CupsTest::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so the failure has to be
        // asked for here before going on.
        if (HasFatalFailure())
            return;
        ::setenv("VOLEN_WINDIR", windir_.path().c_str(), 1);
        // beta is both a file entry and a queue, which gives the tests a name clash. [windows] has
        // no device key, so the default printer must come from CUPS until a test writes one.
        testsupport::WriteFile(windir_.file("win.ini"),
                               "[windows]\nspooler=yes\n"
                               "[devices]\nOffice PDF=PDF,/srv/pdf\nbeta=PDF,/srv/beta\n"
                               "[Ports]\nLPT1:=\n");
    }

    // Googletest builds a new fixture object for a test, so a key written to win.ini by one test
    // is not seen by the next.
    testsupport::TempDir windir_;
};

TEST_F(PrintersTest, DevicesListCupsDestinationsThenRealEntries) {
    const auto keys = GetPrivateProfileKeys("devices", "win.ini");
    // beta is a real entry too: the real one wins and keeps its place.
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "Office PDF", "beta"}));
    EXPECT_EQ(Profile("devices", "alpha"), "CUPS,CUPS:");
    // Queue names follow the INI rule of ignoring case, although no such line stands in the file.
    EXPECT_EQ(Profile("devices", "ALPHA"), "CUPS,CUPS:");
    EXPECT_EQ(Profile("devices", "Office PDF"), "PDF,/srv/pdf");
    EXPECT_EQ(Profile("devices", "beta"), "PDF,/srv/beta");
    EXPECT_EQ(Profile("devices", "gamma"), "");
}

TEST_F(PrintersTest, PortsAddCupsPort) {
    // The order is the reverse of the devices list: here the real entry comes first and the CUPS
    // one is appended.
    EXPECT_EQ(GetPrivateProfileKeys("Ports", "win.ini"),
              (std::vector<std::string>{"LPT1:", "CUPS:"}));
}

TEST_F(PrintersTest, DefaultDeviceIsRealKeyElseCupsDefault) {
    // An ASSERT, because the lookups below mean nothing unless the scheduler really has alpha as
    // its default.
    ASSERT_EQ(Cups().RunTool("lpadmin", {"-d", "alpha"}), 0);
    EXPECT_EQ(GetCupsDefaultDestination(), "alpha");
    // The value is name, driver and port, while a devices entry holds just driver and port under
    // the name as key.
    EXPECT_EQ(Profile("windows", "device"), "alpha,CUPS,CUPS:");
    // Supplying device must not hide the other keys of the same section.
    EXPECT_EQ(Profile("windows", "spooler"), "yes");

    // alpha is still the CUPS default at this point, so the next check shows that a key in the
    // file takes precedence.
    WriteProfileString("windows", "device", "Office PDF,PDF,/srv/pdf");
    EXPECT_EQ(Profile("windows", "device"), "Office PDF,PDF,/srv/pdf");
}

TEST_F(PrintersTest, LoadLibraryOfDrivers) {
    // Letter case and a leading directory do not matter, but the base name must match in full with
    // its extension: CUPS and CUPS.DRV.bak both give 2, and so does LASER.DRV, a well-formed name
    // with no driver behind it.
    const struct {
        const char* file;
        UINT result; // 0: a handle of 32 or more
    } cases[] = {{"CUPS.DRV", 0},  {"cups.drv", 0}, {"PDF.DRV", 0}, {"/x/PDF.DRV", 0},
                 {"LASER.DRV", 2}, {"CUPS", 2},     {"", 2},        {"CUPS.DRV.bak", 2}};
    for (const auto& c : cases) {
        const UINT h = LoadLibrary(c.file);
        if (c.result == 0) {
            EXPECT_GE(h, 32u) << c.file;
            FreeLibrary(h);
        } else {
            EXPECT_EQ(h, c.result) << c.file;
        }
    }
}

TEST_F(PrintersTest, CupsDriverFailsWhileSchedulerIsDown) {
    // Kept so that the tests that follow get their scheduler back.
    const std::string server = Cups().socketPath();
    ::setenv("CUPS_SERVER", (Cups().dir() + "/nobody.sock").c_str(), 1);
    // libcups keeps the current server per thread once it is known, so changing the environment
    // variable alone might not redirect this thread.
    cupsSetServer((Cups().dir() + "/nobody.sock").c_str());
    // EXPECT rather than ASSERT: a failure here must still run on to the lines that restore the
    // server.
    EXPECT_EQ(LoadLibrary("CUPS.DRV"), LOADLIBRARY_NETWORK_ERROR);
    EXPECT_GE(LoadLibrary("PDF.DRV"), 32u);
    // Without CUPS the real entries remain.
    EXPECT_EQ(GetPrivateProfileKeys("devices", "win.ini"),
              (std::vector<std::string>{"Office PDF", "beta"}));
    ::setenv("CUPS_SERVER", server.c_str(), 1);
    cupsSetServer(server.c_str());
    // Loading works again as soon as the server is back, so the earlier failure must not be
    // remembered.
    EXPECT_GE(LoadLibrary("CUPS.DRV"), 32u);
}

// ---------------------------------------------------------------- DEVMODE and DEVNAMES

WORD Word(const std::string& b, size_t at) {
    // Low byte first. The casts matter where char is signed: a low byte of 0xFC would widen to a
    // negative number and its sign bits would overwrite the high byte.
    return static_cast<WORD>(static_cast<unsigned char>(b[at]) |
                             static_cast<unsigned char>(b[at + 1]) << 8);
}

TEST(DevModeTest, ExactByteLayout) {
    DevMode dm;
    dm.dmDeviceName = "Office Laser";
    dm.dmDriverVersion = 0x0102;
    // The extra bit 0x00010000 makes the upper half of the 32-bit field nonzero. The three named
    // flags give 0x0103 at offset 40, and this bit gives 0x0001 at offset 42.
    dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | 0x00010000;
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    dm.dmPaperSize = DMPAPER_A4;
    dm.dmPaperLength = 2970;
    dm.dmPaperWidth = 2100;
    dm.dmScale = 100;
    dm.dmCopies = 3;
    dm.dmDefaultSource = 7;
    // A negative value shows that the sign survives: it is stored as 0xFFFC at offset 58 and must
    // decode to -4 again.
    dm.dmPrintQuality = -4;
    dm.dmColor = DMCOLOR_COLOR;
    dm.dmDuplex = DMDUP_VERTICAL;
    dm.dmYResolution = 600;
    dm.dmTTOption = 2;
    dm.options = {{"job-priority", "60"}, {"sides", "one-sided"}};
    const std::string b = EncodeDevMode(dm);

    // Options follow the fixed part as name=value, each ended by a NUL. Both entries here take 16
    // bytes, so the block is 68 + 32 = 100 bytes long.
    const std::string extra = std::string("job-priority=60") + '\0' + "sides=one-sided" + '\0';
    ASSERT_EQ(b.size(), 68 + extra.size());
    EXPECT_EQ(b.substr(0, 32), std::string("Office Laser") + std::string(20, '\0'));
    // Offset 36 holds the size of the fixed part and 38 the size of the options behind it; the
    // decoder depends on both to find its way. The expected numbers are written out instead of
    // computed, so that a moved field shows up.
    const struct {
        size_t at;
        WORD value;
    } words[] = {{32, 0x030A}, {34, 0x0102}, {36, 68},  {38, WORD(extra.size())},
                 {40, 0x0103}, {42, 0x0001}, {44, 2},   {46, 9},
                 {48, 2970},   {50, 2100},   {52, 100}, {54, 3},
                 {56, 7},      {58, 0xFFFC}, {60, 2},   {62, 2},
                 {64, 600},    {66, 2}};
    for (const auto& w : words)
        EXPECT_EQ(Word(b, w.at), w.value) << "offset " << w.at;
    EXPECT_EQ(b.substr(68), extra);

    DevMode back;
    ASSERT_TRUE(DecodeDevMode(b, back));
    EXPECT_EQ(back.dmDeviceName, dm.dmDeviceName);
    EXPECT_EQ(back.dmSpecVersion, 0x030A);
    EXPECT_EQ(back.dmFields, dm.dmFields);
    EXPECT_EQ(back.dmPrintQuality, -4);
    EXPECT_EQ(back.dmYResolution, 600);
    EXPECT_EQ(back.options, dm.options);
    // Encoding the decoded copy again also covers the members that are not compared one by one
    // above.
    EXPECT_EQ(EncodeDevMode(back), b);
}

TEST(DevModeTest, LongDeviceNameIsCutTo31) {
    DevMode dm;
    dm.dmDeviceName = std::string(40, 'x');
    const std::string b = EncodeDevMode(dm);
    EXPECT_EQ(b.size(), 68u);
    // The name field has 32 bytes and the last stays a NUL, which leaves 31 characters. Without
    // options the block is just the 68 fixed bytes.
    EXPECT_EQ(b.substr(0, 32), std::string(31, 'x') + '\0');
}

TEST(DevModeTest, DamagedBlocksAreReadSafely) {
    DevMode dm;
    dm.dmDeviceName = "P";
    dm.dmCopies = 2;
    dm.options = {{"a", "1"}, {"b", "2"}};
    const std::string good = EncodeDevMode(dm); // extra "a=1\0b=2\0", 8 bytes

    std::string hugeSize = good;
    // Offset 36 is the low byte of the stored size. It turns 68 into 255, more than the 76 bytes
    // present.
    hugeSize[36] = char(0xFF);
    // The header still announces 8 bytes of options but 6 are left. The second entry has no
    // closing NUL and is dropped, while the first is kept.
    std::string cutExtra = good.substr(0, 68 + 6); // "a=1\0b="
    std::string badName = good;
    // Offset 4 of the options is the b of the second entry. A blank is no valid name, so that
    // entry alone is skipped.
    badName[68 + 4] = ' ';                             // " =2"
    std::string padded = good + std::string(30, '\0'); // a larger memory block
    std::string smallSize = good;
    // 60 is smaller than the fixed part, so the members could not all be there.
    smallSize[36] = 60;

    const struct {
        const char* what;
        std::string block;
        bool ok;
        size_t options;
    } cases[] = {
        {"empty", "", false, 0},
        {"short", good.substr(0, 67), false, 0},
        {"size beyond block", hugeSize, false, 0},
        {"size below 68", smallSize, false, 0},
        {"extra cut", cutExtra, true, 1},
        {"bad option name", badName, true, 1},
        {"padded block", padded, true, 2},
    };
    for (const auto& c : cases) {
        DevMode out;
        // A marker value: a rejected block must leave the caller's structure as it was.
        out.dmCopies = 99;
        EXPECT_EQ(DecodeDevMode(c.block, out), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(out.dmCopies, 2) << c.what;
            EXPECT_EQ(out.options.size(), c.options) << c.what;
        } else {
            EXPECT_EQ(out.dmCopies, 99) << c.what << " changed the output";
        }
    }
}

TEST(DevModeTest, OptionsNeverMakeBlockLongerThanQueueIniKeeps) {
    DevMode dm;
    // An entry takes 30 to 32 bytes, so 200 of them come to about 6300 bytes, far beyond the 2047
    // allowed.
    for (int i = 0; i < 200; ++i)
        dm.options.emplace_back("option-" + std::to_string(i), std::string(20, 'v'));
    dm.options.emplace_back("bad name", "x");
    const std::string b = EncodeDevMode(dm);
    EXPECT_LE(b.size(), 2047u);
    DevMode back;
    ASSERT_TRUE(DecodeDevMode(b, back));
    // Guards against an encoder that meets the limit by dropping the options altogether.
    EXPECT_GT(back.options.size(), 10u);
    EXPECT_EQ(back.options.back().second, std::string(20, 'v')); // whole entries only
}

TEST(DevNamesTest, LayoutOffsetsAndCuts) {
    // Four words come first, then the strings with their NULs: driver at 8, device at 8 + 6 = 14,
    // port at 14 + 13 = 27. The text ends at 33 and zeros fill the block up to its fixed 72 bytes.
    const std::string b = EncodeDevNames({"LASER", "Office Laser", "LPT1:"});
    ASSERT_EQ(b.size(), 72u);
    EXPECT_EQ(Word(b, 0), 8);
    EXPECT_EQ(Word(b, 2), 14);
    EXPECT_EQ(Word(b, 4), 27);
    EXPECT_EQ(Word(b, 6), 0);
    EXPECT_EQ(b.substr(8, 25),
              std::string("LASER") + '\0' + "Office Laser" + '\0' + "LPT1:" + '\0');
    EXPECT_EQ(b.substr(33), std::string(39, '\0'));

    DevNames back;
    ASSERT_TRUE(DecodeDevNames(b, back));
    EXPECT_EQ(back.driver, "LASER");
    EXPECT_EQ(back.device, "Office Laser");
    EXPECT_EQ(back.port, "LPT1:");

    // A 40-character device keeps 31; names too long for the block never overrun it.
    ASSERT_TRUE(DecodeDevNames(EncodeDevNames({"PDF", std::string(40, 'd'), "/srv"}), back));
    EXPECT_EQ(back.device, std::string(31, 'd'));
    const std::string longPort =
        EncodeDevNames({"PDF", std::string(40, 'd'), std::string(60, 'p')});
    EXPECT_EQ(longPort.size(), 72u);
    ASSERT_TRUE(DecodeDevNames(longPort, back));
    EXPECT_EQ(back.driver, "PDF");
    EXPECT_EQ(back.device, std::string(31, 'd'));
    // The port gets what is left: 72 less 8 for the header, 3 for the NULs, 3 for PDF and 31 for
    // the device makes 27 characters.
    EXPECT_EQ(back.port, std::string(72 - 8 - 3 - 3 - 31, 'p'));

    std::string bad = b;
    bad[4] = 80; // port offset outside the block
    EXPECT_FALSE(DecodeDevNames(bad, back));
    EXPECT_FALSE(DecodeDevNames(std::string(8, 'x') + "abc", back)); // no NUL
}

// ---------------------------------------------------------------- printer-setup dialog

class SetupDialogTest : public PrintersTest {
protected:
    // The responder is set through a free function and outlives the test object, so it has to be
    // cleared here or a later dialog would still be answered by it.
    void TearDown() override { SetDialogResponder(nullptr); }
};

TEST_F(SetupDialogTest, HeadlessCancelsAndKeepsBlocks) {
    // Neither text is long enough to be a block, so any rewriting by the dialog would be noticed.
    std::string mode = "keep", names = "these";
    EXPECT_EQ(PrinterSetupDialog(nullptr, mode, names), IDCANCEL);
    EXPECT_EQ(mode, "keep");
    EXPECT_EQ(names, "these");
}

TEST_F(SetupDialogTest, ChoicesFillDevModeAndDevNames) {
    // Runs in place of the user while PrinterSetupDialog is open; its return value becomes the
    // dialog's result.
    SetDialogResponder([](QDialog& dialog) {
        auto* dest = dialog.findChild<QComboBox*>("destination");
        auto* orientation = dialog.findChild<QComboBox*>("orientation");
        auto* copies = dialog.findChild<QSpinBox*>("copies");
        // The widgets are looked up by object name. If one is renamed, the dialog is cancelled and
        // the ASSERT below fails, instead of a null pointer being used.
        if (!dest || !orientation || !copies)
            return IDCANCEL;
        EXPECT_EQ(dest->currentText(), "alpha"); // the printer of the DEVNAMES
        dest->setCurrentIndex(dest->findText("Office PDF"));
        orientation->setCurrentIndex(1);
        copies->setValue(3);
        return IDOK;
    });
    // An empty block stands for a first call with no stored settings.
    std::string mode;
    std::string names = EncodeDevNames({"CUPS", "alpha", "CUPS:"});
    ASSERT_EQ(PrinterSetupDialog(nullptr, mode, names), IDOK);
    DevMode dm;
    ASSERT_TRUE(DecodeDevMode(mode, dm));
    EXPECT_EQ(dm.dmDeviceName, "Office PDF");
    EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(dm.dmCopies, 3);
    EXPECT_TRUE(dm.dmFields & DM_COPIES);
    DevNames dn;
    ASSERT_TRUE(DecodeDevNames(names, dn));
    // Driver and port are those of the chosen printer's devices entry, PDF,/srv/pdf, and no longer
    // the CUPS ones passed in.
    EXPECT_EQ(dn.driver, "PDF");
    EXPECT_EQ(dn.device, "Office PDF");
    EXPECT_EQ(dn.port, "/srv/pdf");
}

TEST_F(SetupDialogTest, StoredSettingsAndDestinationOptionsComeBack) {
    DevMode stored;
    stored.dmDeviceName = "alpha";
    // dmFields tells which members carry a value, so both bits are set for the copies and
    // orientation below.
    stored.dmFields = DM_COPIES | DM_ORIENTATION;
    stored.dmCopies = 4;
    stored.dmOrientation = DMORIENT_LANDSCAPE;
    // job-priority competes with a value of the destination, while volen-extra is a name that has
    // to be carried through from the stored block.
    stored.options = {{"job-priority", "70"}, {"volen-extra", "1"}};
    SetDialogResponder([](QDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QSpinBox*>("copies")->value(), 4);
        return IDOK;
    });
    std::string mode = EncodeDevMode(stored);
    std::string names = EncodeDevNames({"CUPS", "alpha", "CUPS:"});
    ASSERT_EQ(PrinterSetupDialog(nullptr, mode, names), IDOK);
    DevMode dm;
    ASSERT_TRUE(DecodeDevMode(mode, dm));
    EXPECT_EQ(dm.dmCopies, 4);
    EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);
    // Returns a marker for a missing option, so that absence can be told from an empty value.
    auto value = [&](const std::string& name) {
        for (const auto& [n, v] : dm.options)
            if (n == name)
                return v;
        return std::string("(none)");
    };
    EXPECT_EQ(value("job-priority"), "70"); // stored over the destination's 50
    EXPECT_EQ(value("volen-extra"), "1");
    EXPECT_EQ(value("job-sheets"), "none,none"); // a default of the destination
    EXPECT_EQ(value("printer-info"), "(none)");  // descriptions are no job options
    EXPECT_EQ(value("copies"), "(none)");        // carried by dmCopies
}

} // namespace

// Outputs are numbered after the highest one in the directory, counted on from there,
// never over a file that is there, whatever else the directory holds.
TEST(OutputFileTest, ManyOutputsAreNumberedOnWithoutReplacingAny) {
    testsupport::TempDir dir;
    constexpr int kExisting = 5000;
    for (int n = 1; n <= kExisting; ++n) {
        if (n != 17) // a gap stays a gap
            testsupport::WriteFile(dir.file("job" + std::to_string(n) + ".pdf"), "old");
    }
    // None of these may raise the number for pdf: one has a leading zero, one no number, one
    // another extension and one a further suffix. Counting job07000.pdf, for instance, would make
    // the next output 7001.
    for (const char* other : {"job07000.pdf", "jobx.pdf", "job9000.txt", "job6000.pdf.part"})
        testsupport::WriteFile(dir.file(other), "other");

    // The order matters: Reserve picks the name, the content goes to partPath, and Commit puts it
    // in place, after which finalPath tells the number that was used.
    const auto commit = [&](const char* ext) {
        printsupport::OutputFile out;
        EXPECT_TRUE(out.Reserve(dir.path(), ext));
        testsupport::WriteFile(out.partPath(), "new");
        EXPECT_TRUE(out.Commit());
        return out.finalPath();
    };
    EXPECT_EQ(commit("pdf"), dir.file("job5001.pdf"));
    EXPECT_EQ(commit("pdf"), dir.file("job5002.pdf"));
    // A name another program took meanwhile is stepped over.
    testsupport::WriteFile(dir.file("job5003.pdf"), "theirs");
    EXPECT_EQ(commit("pdf"), dir.file("job5004.pdf"));
    EXPECT_EQ(testsupport::ReadFile(dir.file("job5003.pdf")), "theirs");
    // Each extension counts for itself.
    EXPECT_EQ(commit("txt"), dir.file("job9001.txt"));
    EXPECT_EQ(testsupport::ReadFile(dir.file("job1.pdf")), "old");
    EXPECT_EQ(testsupport::ReadFile(dir.file("job5000.pdf")), "old");
    EXPECT_FALSE(testsupport::FileExists(dir.file("job17.pdf")));
}
