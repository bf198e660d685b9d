// Conversion of old queue printer keys, with the questions and the printer-setup dialog
// answered by the test.
#include "common/inifile.h"
#include "platform/devmode.h"
#include "setup/setupapp.h"
#include "tests/setup/setupfixture.h"

#include <QComboBox>

#include <sys/stat.h>

using namespace platform;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// Runs CSetupApp::ConfigureQueuePrinters on queue directories built in temporary folders, then
// checks the message boxes shown and the queue.ini files left behind. SetUp writes win.ini and a
// volen.ini whose Ini entry leads to the settings file under root_; MakeQueues then writes that
// settings file and the queue.ini files. Each test has to set answer_ for the questions and
// dialog_ for the printer dialog before the call, where it needs them, and reads boxes_ and the
// keys on disk afterwards.
constexpr const char* kOldKeys =
    "DevName=HP LaserJet\nDevMode=0a0b0c\nDevExtra=10\nDevBytes=0102\n";

class QueuePrintersTest : public setuptest::SetupEnvTest {
protected:
    void SetUp() override {
        SetupEnvTest::SetUp();
        // Office PDF is the default printer, offered for a queue that has no Device of its own;
        // Other PDF is there as a second printer for the dialog to pick.
        WriteFile(windir_.file("win.ini"), "[windows]\ndevice=Office PDF,PDF,/srv/pdf\n"
                                           "[devices]\nOffice PDF=PDF,/srv/pdf\n"
                                           "Other PDF=PDF,/srv/other\n");
        WriteFile(windir_.file("volen.ini"), "[Settings]\nIni=" + root_.file("volen.ini") + "\n");
    }

    // The settings file with these queues; a queue given a queue.ini gets a directory.
    void MakeQueues(const std::vector<std::pair<std::string, std::string>>& queues) {
        std::string settings = "[Queues]\n";
        // Gathered apart from settings because each pass yields a line for [Queues] and a whole
        // section: written in turn, Queue2 would land inside the first queue's section.
        std::string sections;
        int n = 0;
        for (const auto& [name, queueIni] : queues) {
            // Numbers start at 1 and follow the vector, so alpha, gone become Queue1=alpha,
            // Queue2=gone. The expected order of boxes_ rests on this.
            settings += "Queue" + std::to_string(++n) + "=" + name + "\n";
            sections += "[" + name + "]\nqueuedir=" + root_.file(name) + "\n";
            // With an empty text the queue is still listed and has its queuedir, but nothing
            // exists at that path.
            if (!queueIni.empty()) {
                ::mkdir(root_.file(name).c_str(), 0755);
                WriteFile(QueueIni(name), queueIni);
            }
        }
        WriteFile(root_.file("volen.ini"), settings + sections);
    }

    std::string QueueIni(const std::string& queue) const {
        return root_.file(queue) + "/queue.ini";
    }
    std::string Key(const std::string& queue, const char* key) const {
        // A new CIniFile for each call, so a value is looked up after setup has changed the file.
        // The tests take "" to mean that the key is gone.
        return CIniFile(QueueIni(queue)).GetString("Settings", key);
    }
    void ExpectOldKeysGone(const std::string& queue) const {
        for (const char* key : {"DevName", "DevMode", "DevExtra", "DevBytes"})
            EXPECT_EQ(Key(queue, key), "") << queue << " " << key;
    }

    // Compared whole with the recorded box, so quotes and line breaks count too: a change to
    // setup's wording must be repeated here.
    static std::string Question(const std::string& printer, const std::string& queue) {
        return "Setup is about to configure the\n'" + printer + "' printer for queue '" + queue +
               "'.\nPress Yes to proceed, No to go to the next queue,\nor Cancel to stop "
               "configuring.";
    }

    TempDir root_;
    CSetupApp app_;
};

TEST_F(QueuePrintersTest, ConvertsWithTheChosenPrinterAndSkipsTheRest) {
    // Four queues but two questions: alpha is answered Yes and beta No, while gone and current
    // must raise none. Device of alpha names the driver PDF.DRV where win.ini has PDF, and its
    // printer is still found.
    MakeQueues(
        {{"alpha", std::string("[Settings]\nDevice=Office PDF,PDF.DRV,/srv/pdf\n") + kOldKeys},
         {"gone", ""}, // listed, but its directory is missing
         {"beta", std::string("[Settings]\nDevice=Office PDF,PDF,/srv/pdf\n") + kOldKeys},
         {"current", "[Settings]\nDevice=Other PDF,PDF,/srv/other\nModeSize=2\n"
                     "ModeBytes=0102\n"}});
    answer_ = [](const std::string& text, UINT) {
        return text.find("queue 'alpha'") != std::string::npos ? IDYES : IDNO;
    };
    QString startedOn;
    dialog_ = [&](QDialog& d) {
        auto* printer = d.findChild<QComboBox*>("destination");
        // Without the combo box the dialog is cancelled, so the checks below fail instead of a
        // null pointer being used.
        if (!printer)
            return IDCANCEL;
        startedOn = printer->currentText();
        printer->setCurrentIndex(printer->findText("Other PDF"));
        return IDOK;
    };

    app_.ConfigureQueuePrinters();
    EXPECT_EQ(boxes_, (std::vector<std::string>{Question("Office PDF", "alpha"),
                                                Question("Office PDF", "beta")}));
    EXPECT_EQ(startedOn, "Office PDF"); // the queue's own printer

    ExpectOldKeysGone("alpha");
    EXPECT_EQ(Key("alpha", "Device"), "Other PDF,PDF,/srv/other");
    const std::string hex = Key("alpha", "ModeBytes");
    // Two hex digits stand for one byte, so ModeSize=2 goes with four digits such as 0102. The
    // assertion also keeps the loop below from splitting an odd number of digits.
    ASSERT_EQ(hex.size(), 2 * std::stoul(Key("alpha", "ModeSize")));
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::string block;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        block += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    DevMode dm;
    ASSERT_TRUE(DecodeDevMode(block, dm));
    EXPECT_EQ(dm.dmDeviceName, "Other PDF");

    // No: the old keys go, Device stays, nothing new is stored.
    ExpectOldKeysGone("beta");
    EXPECT_EQ(Key("beta", "Device"), "Office PDF,PDF,/srv/pdf");
    EXPECT_EQ(Key("beta", "ModeSize"), "");
    // A queue already on the new keys is not asked about.
    EXPECT_EQ(ReadFile(QueueIni("current")),
              "[Settings]\nDevice=Other PDF,PDF,/srv/other\nModeSize=2\nModeBytes=0102\n");
}

TEST_F(QueuePrintersTest, CancelStopsAndACancelledDialogWritesNothing) {
    MakeQueues({{"first", std::string("[Settings]\n") + kOldKeys},
                {"second", std::string("[Settings]\n") + kOldKeys},
                {"third", std::string("[Settings]\n") + kOldKeys}});
    // The two cancels differ. The first queue gets Yes and then a cancelled dialog, which drops
    // its old keys and lets the run go on; Cancel on the question for second drops that queue's
    // old keys and ends the run.
    answer_ = [](const std::string& text, UINT) {
        return text.find("queue 'first'") != std::string::npos ? IDYES : IDCANCEL;
    };
    dialog_ = [](QDialog&) { return IDCANCEL; };
    app_.ConfigureQueuePrinters();
    // Must stop the test on failure, as boxes_[1] is read next. Two boxes also show that third was
    // not asked about.
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1], Question("Office PDF", "second")); // from win.ini's default printer
    ExpectOldKeysGone("first");
    EXPECT_EQ(Key("first", "Device"), "");
    EXPECT_EQ(Key("first", "ModeSize"), "");
    ExpectOldKeysGone("second");
    EXPECT_EQ(Key("third", "DevMode"), "0a0b0c"); // kept for the next setup run
}

TEST_F(QueuePrintersTest, QueueWithoutAnyPrinterIsReportedAndTheNextFollows) {
    // Replaces the fixture's win.ini by one without device=, so a queue that has no Device is left
    // with no printer to offer.
    WriteFile(windir_.file("win.ini"), "[devices]\nOffice PDF=PDF,/srv/pdf\n");
    MakeQueues({{"lost", std::string("[Settings]\n") + kOldKeys},
                {"found", std::string("[Settings]\nDevice=Office PDF,PDF,/srv/pdf\n") + kOldKeys}});
    answer_ = [](const std::string&, UINT) { return IDNO; };
    app_.ConfigureQueuePrinters();
    // For lost the report takes the place of the question, and its old keys are removed all the
    // same.
    EXPECT_EQ(boxes_, (std::vector<std::string>{
                          "Setup attempted to load printer info for\nqueue 'lost': no default "
                          "Windows printer!",
                          Question("Office PDF", "found")}));
    ExpectOldKeysGone("lost");
    ExpectOldKeysGone("found");
}

TEST_F(QueuePrintersTest, NoSettingsPathConvertsNothing) {
    MakeQueues({{"alpha", std::string("[Settings]\n") + kOldKeys}});
    // Written over the fixture's volen.ini while the queue stays on disk, so it is the empty Ini
    // that keeps alpha from being converted.
    WriteFile(windir_.file("volen.ini"), "[Settings]\nIni=\n");
    app_.ConfigureQueuePrinters();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(Key("alpha", "DevMode"), "0a0b0c");
}

} // namespace
