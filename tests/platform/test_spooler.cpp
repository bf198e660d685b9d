// Tests of the spooler: raw jobs at a recording CUPS printer and at a file printer,
// cancelled and deleted jobs, and WM_SPOOLERSTATUS.
#include "platform/spooler.h"
#include "tests/cupsfixture.h"
#include "tests/testsupport.h"

#include <QCoreApplication>

#include <cups/cups.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace platform;
using testsupport::CupsTest;

namespace {

// The newest job of a destination that CUPS still holds, 0 when none.
int NewestActiveJob(const std::string& dest) {
    cups_job_t* jobs = nullptr;
    // The 0 asks for the jobs of all users, and the active ones are those not yet finished, held
    // ones included.
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, dest.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    int id = 0;
    // CUPS numbers jobs upwards, so the highest id is the newest; with no jobs the loop does not
    // run and 0 remains.
    for (int i = 0; i < n; ++i)
        id = std::max(id, jobs[i].id);
    cupsFreeJobs(n, jobs);
    return id;
}

class SpoolerTest : public CupsTest {
protected:
    // Runs once for the suite, so its tests share the printer "raw" and its recorder. Connections
    // pile up from test to test, which is why the tests take the count beforehand and look only at
    // what comes after it.
    static void SetUpTestSuite() {
        if (Cups().ok())
            Cups().AddRawPrinter("raw");
    }

    void SetUp() override {
        CupsTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so the state must be asked
        // for here before going on.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(dc_.CreateDC("CUPS", "raw", "CUPS:", nullptr));
    }

    // A job with one spool page holding data; the handle, or a negative result.
    int SpoolJob(const std::string& data) {
        // A negative result of OpenJob is passed on as it is, while a failed page or a short write
        // becomes SP_ERROR. On success page and job are still open, and the caller has to close or
        // delete the job.
        const int job = OpenJob("CUPS:", "raw job", &dc_);
        if (job < 0)
            return job;
        if (StartSpoolPage(job) < 0 ||
            WriteSpool(job, data.data(), static_cast<int>(data.size())) !=
                static_cast<int>(data.size()))
            return SP_ERROR;
        return job;
    }

    PrinterDC dc_;
};

TEST_F(SpoolerTest, RawJobArrivesByteForByte) {
    // 7 and 256 have no common factor, so each run of 256 bytes holds every byte value once: 0, 7,
    // 14 and so on, with i = 37 giving 259 % 256 = 3.
    std::string data;
    for (int i = 0; i < 20000; ++i)
        data += static_cast<char>(i * 7 % 256); // NUL and 0x80-0xFF included
    const size_t before = Cups().Recorder("raw")->Connections().size();
    const int job = OpenJob("CUPS:", "bytes", &dc_);
    ASSERT_GT(job, 0);
    ASSERT_GT(StartSpoolPage(job), 0);
    ASSERT_EQ(WriteSpool(job, data.data(), 4096), 4096);
    // An empty write is valid, returns 0 and must add nothing. The three writes make 4096 + 0 +
    // 15904 = 20000 bytes.
    ASSERT_EQ(WriteSpool(job, data.data() + 4096, 0), 0);
    ASSERT_EQ(WriteSpool(job, data.data() + 4096, static_cast<int>(data.size() - 4096)),
              static_cast<int>(data.size() - 4096));
    EXPECT_GT(EndSpoolPage(job), 0);
    ASSERT_GT(CloseJob(job), 0);
    // CloseJob returns before the printer has received the data, so the test waits for one more
    // connection; its index is the old count.
    ASSERT_TRUE(Cups().Recorder("raw")->WaitForConnections(before + 1, 60)) << Cups().LogTail();
    EXPECT_EQ(Cups().Recorder("raw")->Connections()[before], data);
    // The handle is gone with the job.
    EXPECT_EQ(WriteSpool(job, "x", 1), SP_ERROR);
    EXPECT_EQ(CloseJob(job), SP_ERROR);
}

TEST_F(SpoolerTest, DeletedJobIsCancelledAndNeverPrinted) {
    const size_t before = Cups().Recorder("raw")->Connections().size();
    const int job = SpoolJob("deleted data");
    ASSERT_GT(job, 0);
    // The handle from OpenJob is not used as the CUPS id. The job is looked up while still open,
    // since a cancelled one no longer counts as active.
    const int cupsId = NewestActiveJob("raw");
    ASSERT_GT(cupsId, 0);
    EXPECT_EQ(EndSpoolPage(job), 1);
    EXPECT_EQ(DeleteJob(job, 0), 1);
    ASSERT_TRUE(Cups().WaitForJobEnd(cupsId, 30));
    EXPECT_EQ(Cups().JobState(cupsId), IPP_JSTATE_CANCELED);

    // The next job is the only one the printer sees.
    const int next = SpoolJob("after");
    ASSERT_GT(next, 0);
    ASSERT_GT(CloseJob(next), 0);
    ASSERT_TRUE(Cups().Recorder("raw")->WaitForConnections(before + 1, 60));
    const auto got = Cups().Recorder("raw")->Connections();
    // Had the deleted job reached the printer, there would be two new connections instead of one.
    ASSERT_EQ(got.size(), before + 1);
    EXPECT_EQ(got.back(), "after");
}

TEST_F(SpoolerTest, JobCancelledInCupsGivesUserAbort) {
    const int job = SpoolJob("first block");
    ASSERT_GT(job, 0);
    const int cupsId = NewestActiveJob("raw");
    ASSERT_GT(cupsId, 0);
    // Cancels from outside, with the command line tool, so the spooler has to find out by itself.
    ASSERT_EQ(Cups().RunTool("cancel", {std::to_string(cupsId)}), 0);
    ASSERT_TRUE(Cups().WaitForJobEnd(cupsId, 30));

    int result = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The cancellation may show only after some further writes, so writing goes on until an error
    // comes. If 30 seconds pass first, result is not negative and the check below fails.
    while (result >= 0 && std::chrono::steady_clock::now() < deadline) {
        result = WriteSpool(job, "more", 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(result, SP_USERABORT);
    // The abort sticks to the job: starting a page and even closing it report it again.
    EXPECT_EQ(StartSpoolPage(job), SP_USERABORT);
    EXPECT_EQ(CloseJob(job), SP_USERABORT);
}

TEST_F(SpoolerTest, NoDestinationNoJob) {
    EXPECT_EQ(OpenJob("CUPS:", "t", nullptr), SP_ERROR);
    // A printer context on which CreateDC was never called counts as no destination, just like a
    // null pointer.
    PrinterDC closed;
    EXPECT_EQ(OpenJob("CUPS:", "t", &closed), SP_ERROR);
    EXPECT_EQ(StartSpoolPage(12345), SP_ERROR);
    EXPECT_EQ(DeleteJob(12345, 0), SP_ERROR);
}

TEST(FileSpoolerTest, RawJobBecomesPrnFile) {
    testsupport::TempDir dir;
    PrinterDC dc;
    ASSERT_TRUE(dc.CreateDC("PDF", "Files", dir.path(), nullptr));
    // The length is given because the data contains a NUL: ESC, E, blank, r, a, w, NUL and 0xFF
    // make 8 bytes. The literal is split after \x1b because E is a hex digit and would otherwise
    // be read as part of the escape.
    const std::string data = std::string("\x1b"
                                         "E raw\0\xff",
                                         8);
    const int job = OpenJob(dir.path(), "raw", &dc);
    ASSERT_GT(job, 0);
    ASSERT_GT(StartSpoolPage(job), 0);
    ASSERT_EQ(WriteSpool(job, data.data(), static_cast<int>(data.size())), 8);
    EXPECT_FALSE(testsupport::FileExists(dir.file("job1.prn"))); // not before it is complete
    EXPECT_GT(EndSpoolPage(job), 0);
    ASSERT_GT(CloseJob(job), 0);
    // The finished file appears under its final name by the time CloseJob returns.
    EXPECT_EQ(testsupport::ReadFile(dir.file("job1.prn")), data);

    const int deleted = OpenJob(dir.path(), "gone", &dc);
    ASSERT_GT(deleted, 0);
    WriteSpool(deleted, "x", 1);
    EXPECT_EQ(DeleteJob(deleted, 0), 1);
    // Counts everything in the directory, so a temporary file left by the deleted job would show
    // too; only job1.prn may remain.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

// ---------------------------------------------------------------- WM_SPOOLERSTATUS

class StatusWindow : public MsgWindow {
public:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_SPOOLERSTATUS) {
            // wParam is expected to be 0; the number of jobs travels in lParam.
            EXPECT_EQ(wParam, 0u);
            counts.push_back(static_cast<int>(lParam));
        }
        return 0;
    }
    std::vector<int> counts;
};

// Runs the Qt event loop in short turns so that status messages can reach the window while the
// test waits. The condition is tested once more at the end, so one met in the last turn still
// counts.
bool PumpUntil(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST_F(SpoolerTest, StatusCountsOurHeldJobs) {
    ASSERT_EQ(Cups().AddRawPrinter("stopped"), "");
    // A disabled printer still accepts jobs but does not print them, so both jobs stay in the
    // queue and can be counted.
    ASSERT_EQ(Cups().RunTool("cupsdisable", {"stopped"}), 0);
    PrinterDC dc;
    ASSERT_TRUE(dc.CreateDC("CUPS", "stopped", "CUPS:", nullptr));
    StatusWindow window;
    SetSpoolerStatusWindow(&window);
    for (int i = 0; i < 2; ++i) {
        const int job = OpenJob("CUPS:", "held", &dc);
        ASSERT_GT(job, 0);
        ASSERT_GT(StartSpoolPage(job), 0);
        ASSERT_EQ(WriteSpool(job, "held", 4), 4);
        ASSERT_GT(CloseJob(job), 0);
    }
    // Only the latest count has to be 2; whether a 1 was seen on the way depends on timing.
    EXPECT_TRUE(PumpUntil([&] { return !window.counts.empty() && window.counts.back() == 2; }, 30))
        << ::testing::PrintToString(window.counts);
    EXPECT_EQ(GetSpoolerJobCount(), 2);

    ASSERT_EQ(Cups().RunTool("cancel", {"-a", "stopped"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return window.counts.back() == 0; }, 30))
        << ::testing::PrintToString(window.counts);
    // Posted only on changes: never the same count twice in a row.
    for (size_t i = 1; i < window.counts.size(); ++i)
        EXPECT_NE(window.counts[i], window.counts[i - 1]);
    // The window is a local variable, so it must be deregistered before it goes out of scope, or a
    // later status message would go to a dead object.
    SetSpoolerStatusWindow(nullptr);
}

} // namespace
