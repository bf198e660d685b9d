// qstatusbench: what the open queue status window costs per received job, with an empty
// window against one that already lists many jobs.
//
// Usage: qstatusbench [LINES [JOBS [painted|hidden]]]
// Opens the window (document and view, shown offscreen) with two queues. A received job
// posts what the LPD receiver posts: the last command, the new job line and three
// updates of it; the event loop runs after each job, as it does between a job's reads.
// Measured: JOBS jobs (default 2000) into the first queue while the window is empty, then
// again once LINES job lines (default 10000) wait, half in each queue; the new lines of
// the first queue go into the middle of the list. Prints microseconds per job and the ratio,
// and for the painted window what one repaint of the full list costs (lines unchanged).
#include "server/statusrecord.h"
#include "ui/qstatusdoc.h"
#include "ui/qstatusview.h"

#include <QApplication>
#include <QListWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int g_seqno = 0;

void Post(CQStatusDoc& doc, CStatusRecord& record, const char* action) {
    record["Action"] = action;
    doc.ApplyStatus(record);
}

void AddJob(CQStatusDoc& doc, const char* queue, bool receive) {
    CStatusRecord record{{"QueueName", queue},      {"Seqno", std::to_string(++g_seqno % 9999 + 1)},
                         {"UserID", "bench"},       {"Host", "localhost"},
                         {"Title", "lpdbench job"}, {"Date", "Sun Dec 27 21:00:00 2026"}};
    if (!receive) {
        record["Activity"] = "Wait";
        Post(doc, record, "AddItem");
        return;
    }
    record["Activity"] = "Receive a printer job";
    Post(doc, record, "LastCmd");
    record["Activity"] = "Xfer";
    record["Percent"] = "Start";
    Post(doc, record, "AddItem");
    for (const char* percent : {"0%", "100%", "Done"}) {
        record["Percent"] = percent;
        Post(doc, record, "UpdateItem");
    }
}

// Microseconds per job of jobs received into the first queue.
double Receive(CQStatusDoc& doc, int jobs) {
    const auto start = std::chrono::steady_clock::now();
    for (int j = 0; j < jobs; ++j) {
        AddJob(doc, "first", true);
        QCoreApplication::processEvents();
    }
    const std::chrono::duration<double, std::micro> d = std::chrono::steady_clock::now() - start;
    return d.count() / jobs;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    const int lines = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int jobs = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (lines < 0 || jobs <= 0) {
        std::fprintf(stderr, "usage: qstatusbench [LINES [JOBS [painted|hidden]]]\n");
        return 2;
    }
    const auto open = [](bool shown) {
        auto doc = std::make_unique<CQStatusDoc>();
        auto view = std::make_unique<CQStatusView>(*doc);
        view->resize(800, 600);
        if (shown)
            view->show();
        for (const char* queue : {"first", "second"}) {
            CStatusRecord record{{"Action", "AddQueue"}, {"QueueName", queue}};
            doc->ApplyStatus(record);
        }
        QCoreApplication::processEvents();
        return std::pair(std::move(doc), std::move(view));
    };

    // Painted: what the operator sees. Hidden: the records, the document and the list
    // alone, without the repaint (which costs the same however long the list is).
    const std::string only = argc > 3 ? argv[3] : "";
    for (const bool shown : {true, false}) {
        if (!only.empty() && only != (shown ? "painted" : "hidden"))
            continue;
        double empty = 0;
        {
            auto [doc, view] = open(shown);
            empty = Receive(*doc, jobs);
        }
        auto [doc, view] = open(shown);
        for (int n = 0; n < lines; ++n)
            AddJob(*doc, n % 2 ? "second" : "first", false);
        QCoreApplication::processEvents();
        const double full = Receive(*doc, jobs);
        std::printf("queue status window %s, %d jobs received: %.1f us/job empty, %.1f us/job "
                    "with %d job lines: ratio %.2f\n",
                    shown ? "painted" : "hidden", jobs, empty, full, lines, full / empty);
        if (shown) {
            constexpr int kRepaints = 200;
            // Once the held repaint of the last records went through.
            while (view->IsRepaintHeld())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QWidget* viewport = view->GetList()->viewport();
            const auto start = std::chrono::steady_clock::now();
            for (int r = 0; r < kRepaints; ++r)
                viewport->repaint();
            const std::chrono::duration<double, std::micro> d =
                std::chrono::steady_clock::now() - start;
            std::printf("queue status window painted: %.1f us per repaint of the list\n",
                        d.count() / kRepaints);
        }
    }
    return 0;
}
