// The queue manager: queues and flags, printer binding, status records, the spooler
// throttle and the Create a Queue dialog.
#include "common/inifile.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "server/queuemgr.h"
#include "tests/serverfixture.h"
#include "ui/createqueuedlg.h"
#include "ui/editqueuesdlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>

#include <cstring>

using namespace testsupport;

namespace {

// Exercises the queue manager mostly through the ini files behind it: a test writes keys with
// CIniFile and asks the manager, or calls the manager and reads the keys back. This works because
// the manager sees such changes at its next call, with no reload step. Fixture tests start a
// server with the single queue Laser, so the next free queue number is 2. The dialog tests fill in
// the widgets from code and read refusals from the recorded message boxes.
class QueueMgr : public ServerFixture {
protected:
    void SetUp() override {
        ServerConfig config;
        config.queues = {{"Laser", 0}};
        StartServer(config);
    }
    CQueueMgr& qm() { return frame().GetQueueMgr(); }
};

// MakeSafeName drops characters, so two names can end up equal; MakeIniName escapes them and keeps
// the names distinct.
TEST(QueueNames, MakeSafeNameAndIniNames) {
    EXPECT_EQ(CQueueMgr::MakeSafeName("my queue #1"), "myqueue1");
    EXPECT_EQ(CQueueMgr::MakeSafeName("a-b_c"), "a-b_c");
    // An escape is '%' and two hex digits: 'A' is 0x41, so dfA001host becomes df%41001host. '%'
    // itself is escaped too, which leaves the lone "%" free to stand for the empty name. Spaces
    // are escaped at the ends but not inside, and data2 has its first letter escaped although it
    // is lower case.
    const std::vector<std::pair<std::string, std::string>> cases{{"dfa001host", "dfa001host"},
                                                                 {"dfA001host", "df%41001host"},
                                                                 {"a=b", "a%3db"},
                                                                 {"[x]", "%5bx%5d"},
                                                                 {";c", "%3bc"},
                                                                 {" a b ", "%20a b%20"},
                                                                 {"File1", "%46ile1"},
                                                                 {"data2", "%64ata2"},
                                                                 {"x\ty", "x%09y"},
                                                                 {"100%", "100%25"},
                                                                 {"", "%"},
                                                                 {"../etc", "../etc"}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CQueueMgr::MakeIniName(in), out) << in;
}

TEST_F(QueueMgr, CountQueuesStopsAtAGapAndCreateFillsIt) {
    CServerApp& a = app();
    // Leaves number 2 empty between Laser and Third.
    a.SetQueueName(3, "Third");
    // Counting stops at the first empty number, so Third is not seen yet.
    EXPECT_EQ(qm().CountQueues(), 1);
    EXPECT_FALSE(qm().CreateQueue("", QueueDir("x")));
    // The empty name has to be refused before the directory is made.
    EXPECT_FALSE(FileExists(QueueDir("x")));
    ASSERT_TRUE(qm().CreateQueue("Second", QueueDir("Second")));
    EXPECT_EQ(a.GetQueueName(2), "Second");
    // Second took number 2, which closes the gap and brings Third into the count.
    EXPECT_EQ(qm().CountQueues(), 3);
    const CIniFile ini(qm().GetQueueIniPath("Second"));
    EXPECT_EQ(ini.GetString("Settings", "Seqno"), "1");
    EXPECT_TRUE(qm().IsQueueEnabled("Second"));
    EXPECT_TRUE(qm().IsQueueRunning("Second"));
    EXPECT_FALSE(qm().IsQueueHeld("Second"));
    EXPECT_EQ(qm().GetQueueType("Second"), 0);
    EXPECT_EQ(qm().GetQueueStatusText("Second"), "Operational");
}

TEST_F(QueueMgr, DeviceNamesGetAnUnderscore) {
    // With FILE: listed as a port, the directory name File below counts as a device, whatever its
    // case and without the colon.
    platform::WriteProfileString("ports", "FILE:", "");
    ASSERT_TRUE(qm().CreateQueue("C1", root() + "/com1"));
    EXPECT_EQ(app().GetQueueDirectory("C1"), root() + "/_com1");
    ASSERT_TRUE(qm().CreateQueue("F", root() + "/File"));
    EXPECT_EQ(app().GetQueueDirectory("F"), root() + "/_File");
    // An extension makes it an ordinary name, so it stays as it is.
    std::string keep = root() + "/lpt1.old";
    AvoidDeviceName(keep);
    EXPECT_EQ(keep, root() + "/lpt1.old");
    // Without a directory part the underscore goes to the very front.
    std::string bare = "PRN";
    AvoidDeviceName(bare);
    EXPECT_EQ(bare, "_PRN");
}

TEST_F(QueueMgr, VerifyQueue) {
    EXPECT_TRUE(qm().VerifyQueue("Laser"));
    qm().SetQueueEnabled("Laser", FALSE);
    EXPECT_FALSE(qm().VerifyQueue("Laser"));
    EXPECT_FALSE(qm().VerifyQueue("Nobody"));
    // Written straight into the server's ini, because CreateQueue would also make the directory,
    // and here it has to be missing.
    CIniFile(app().GetIniPath()).WriteString("Gone", "queuedir", root() + "/gone");
    EXPECT_FALSE(qm().VerifyQueue("Gone"));
    EXPECT_NE(LogText().find("Error on queue 'Gone' directory " + root() + "/gone"),
              std::string::npos);
}

TEST_F(QueueMgr, PrinterDeviceAndDevNames) {
    ASSERT_TRUE(qm().SetQueuePrinter("Laser", "Office Laser", "LASER.DRV", "LPT1:"));
    std::string device, driver, port;
    ASSERT_TRUE(qm().GetQueuePrinter("Laser", device, driver, port));
    EXPECT_EQ(device, "Office Laser");
    EXPECT_EQ(port, "LPT1:");
    const std::string names = qm().BuildDevNames("Laser");
    // The block keeps this size whatever the names are; the long names below are cut to fit it.
    ASSERT_EQ(names.size(), 72u);
    // Reads a 16-bit word, low byte first. The casts keep bytes above 127 from turning negative.
    const auto word = [&](int at) {
        return static_cast<unsigned char>(names[at]) | static_cast<unsigned char>(names[at + 1])
                                                           << 8;
    };
    // Offsets of driver, device and port after a header of four words. The driver loses its
    // extension: 8 plus "LASER" and its NUL gives 14, and 14 plus "Office Laser" and its NUL gives
    // 27.
    EXPECT_EQ(word(0), 8);
    EXPECT_EQ(word(2), 14);
    EXPECT_EQ(word(4), 27);
    EXPECT_STREQ(names.c_str() + 8, "LASER");
    EXPECT_STREQ(names.c_str() + 14, "Office Laser");
    EXPECT_STREQ(names.c_str() + 27, "LPT1:");

    // No commas: all device; long names fit without overrunning the block.
    CIniFile ini(qm().GetQueueIniPath("Laser"));
    ini.WriteString("Settings", "Device", "Solo");
    ASSERT_TRUE(qm().GetQueuePrinter("Laser", device, driver, port));
    EXPECT_EQ(device, "Solo");
    EXPECT_EQ(driver, "");
    // The key holds device, driver and port in that order, while the block puts the driver first.
    ini.WriteString("Settings", "Device",
                    std::string(40, 'D') + "," + std::string(40, 'R') + "," + std::string(40, 'P'));
    const std::string longNames = qm().BuildDevNames("Laser");
    ASSERT_EQ(longNames.size(), 72u);
    // The driver is cut to 16 characters, so the device starts at 8 + 17 = 25. Cut to 31, it ends
    // before 57, which leaves 15 bytes for the port and its NUL at index 71.
    EXPECT_EQ(std::string(longNames.c_str() + 8), std::string(16, 'R'));
    EXPECT_EQ(std::strlen(longNames.c_str() + 8 + 17), 31u);
    EXPECT_EQ(longNames[71], '\0');

    ASSERT_TRUE(qm().ClearQueuePrinter("Laser"));
    EXPECT_EQ(CIniFile(qm().GetQueueIniPath("Laser")).GetString("Settings", "Device"), "");
}

TEST_F(QueueMgr, DevModeBytes) {
    CIniFile ini(qm().GetQueueIniPath("Laser"));
    // Sixty hex digits are 30 bytes of 0xaa.
    const std::string sixty(60, 'a');
    ini.WriteString("Settings", "ModeBytes", sixty);
    ini.WriteInt("Settings", "ModeSize", 100);
    std::string block = qm().LoadDevMode("Laser");
    // ModeSize is larger than the 30 stored bytes, so the rest is filled with zeros.
    ASSERT_EQ(block.size(), 100u);
    EXPECT_EQ(block.substr(0, 30), std::string(30, '\xaa'));
    EXPECT_EQ(block.substr(30), std::string(70, '\0'));
    ini.WriteInt("Settings", "ModeSize", 10);
    // A ModeSize below the stored length does not cut the bytes: the larger of the two counts.
    EXPECT_EQ(qm().LoadDevMode("Laser").size(), 30u);
    ini.WriteString("Settings", "ModeBytes", "0A1B2");
    EXPECT_EQ(qm().LoadDevMode("Laser").substr(0, 2), "\x0a\x1b");
    // The explicit length keeps the trailing NUL as part of the data.
    ASSERT_TRUE(qm().SaveDevMode("Laser", std::string("\x01\xff\x00", 3)));
    EXPECT_EQ(ini.GetString("Settings", "ModeBytes"), "01ff00");
    // Three bytes come back although ModeSize was 10 before, so saving has to update ModeSize as
    // well.
    EXPECT_EQ(qm().LoadDevMode("Laser"), std::string("\x01\xff\x00", 3));
    ini.WriteInt("Settings", "ModeSize", 0);
    // A size of zero means no device mode, even with ModeBytes still in the file.
    EXPECT_TRUE(qm().LoadDevMode("Laser").empty());
}

TEST_F(QueueMgr, FontDefaultsAndLimits) {
    const std::string path = qm().GetQueueIniPath("Laser");
    platform::LOGFONT lf;
    // A leftover value, to show that a failed read clears the structure.
    lf.lfWeight = 7;
    EXPECT_FALSE(ReadQueueFont(path, lf));
    EXPECT_EQ(lf.lfWeight, 0);
    // The height alone makes the font count as present; weight and face name then take their
    // defaults.
    CIniFile(path).WriteInt("Font", "Height", 12);
    ASSERT_TRUE(ReadQueueFont(path, lf));
    EXPECT_EQ(lf.lfWeight, 400);
    EXPECT_STREQ(lf.lfFaceName, "System");
    CIniFile(path).WriteString("Font", "FaceName", std::string(40, 'F'));
    ASSERT_TRUE(ReadQueueFont(path, lf));
    // lfFaceName has room for 32 characters including the NUL.
    EXPECT_EQ(std::strlen(lf.lfFaceName), 31u);
    lf.lfItalic = 1;
    ASSERT_TRUE(WriteQueueFont(path, lf));
    platform::LOGFONT back;
    ASSERT_TRUE(ReadQueueFont(path, back));
    EXPECT_EQ(back.lfItalic, 1);
}

TEST_F(QueueMgr, PostStatusAddsADateOnce) {
    CStatusRecord record{{"Action", "UpdateQueue"}, {"QueueName", "Laser"}};
    qm().PostStatus(record);
    ASSERT_EQ(record.count("Date"), 1u);
    EXPECT_EQ(record["Date"].find('\n'), std::string::npos);
    // The length of a ctime text without its newline, as in the fixed date below.
    EXPECT_EQ(record["Date"].size(), 24u);
    record["Date"] = "Wed May 07 10:00:00 1997";
    // The record is changed in place, and a date that is already there must survive.
    qm().PostStatus(record);
    EXPECT_EQ(record["Date"], "Wed May 07 10:00:00 1997");
}

TEST_F(QueueMgr, SpoolerThrottle) {
    // Feeding stops at 90 jobs and resumes at 10, both limits included. In between the last state
    // holds, so 50 gives true on the way up and false on the way down.
    qm().SetThresholds(90, 10);
    qm().OnSpoolerJobs(50);
    EXPECT_TRUE(qm().IsFeeding());
    qm().OnSpoolerJobs(90);
    EXPECT_FALSE(qm().IsFeeding());
    qm().OnSpoolerJobs(50);
    EXPECT_FALSE(qm().IsFeeding());
    qm().OnSpoolerJobs(10);
    EXPECT_TRUE(qm().IsFeeding());
}

TEST_F(QueueMgr, CreateQueueDialogRules) {
    CCreateQueueDlg dialog;
    dialog.NameEdit()->setText("my queue!");
    // In Qt setText does not emit textEdited, so the signal is sent by hand to run the dialog's
    // filter.
    emit dialog.NameEdit()->textEdited(dialog.NameEdit()->text());
    EXPECT_EQ(dialog.NameEdit()->text().toStdString(), "myqueue");
    dialog.NameEdit()->setText("abcdefghijklmno");
    emit dialog.NameEdit()->textEdited(dialog.NameEdit()->text());
    // The proposed directory takes the first eight characters of the name.
    EXPECT_EQ(dialog.DirEdit()->text().toStdString(), root() + "/abcdefgh");

    // A name differing only in case is refused; so is a directory of a queue.
    dialog.NameEdit()->setText("LASER");
    // An unused directory, so the name is the only reason for the refusal; the next attempt turns
    // this round.
    dialog.DirEdit()->setText(QString::fromStdString(root() + "/new"));
    dialog.accept();
    // A refused accept leaves the dialog open with its result still 0.
    EXPECT_EQ(dialog.result(), 0);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "You cannot use a queue name you've already defined.");
    dialog.NameEdit()->setText("Other");
    dialog.DirEdit()->setText(QString::fromStdString(QueueDir("Laser")));
    dialog.accept();
    EXPECT_EQ(boxes.back(), "Dir '" + QueueDir("Laser") + "'\nis already in use by a queue");
    dialog.DirEdit()->setText(QString::fromStdString(root() + "/other"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetQueueName(), "Other");
}

TEST_F(QueueMgr, NewQueueLoop) {
    int runs = 0;
    // Plays the user: fills in the first create dialog, confirms the edit dialog and cancels the
    // second create dialog, which ends the loop.
    platform::SetDialogResponder([&](QDialog& d) {
        if (dynamic_cast<CEditQueuesDlg*>(&d))
            return platform::IDOK; // the new queue is confirmed as it is
        auto* create = dynamic_cast<CCreateQueueDlg*>(&d);
        // Other dialogs are cancelled before the counter is touched, so runs counts create dialogs
        // alone.
        if (!create || ++runs > 1)
            return platform::IDCANCEL;
        create->NameEdit()->setText("Fresh");
        emit create->NameEdit()->textEdited("Fresh");
        create->accept();
        return create->result() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
    });
    // True because a queue was made, although the last dialog was cancelled.
    EXPECT_TRUE(qm().NewQueue());
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(app().GetQueueName(2), "Fresh");
    EXPECT_TRUE(FileExists(root() + "/Fresh/queue.ini"));
}

} // namespace
