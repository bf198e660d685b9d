// The queue status window with long lists: the list keeps one item per line and the
// selection on the line the operator chose, through inserts above it, removals and a
// rebuild.
#include "server/queuemgr.h"
#include "tests/serverfixture.h"
#include "ui/frameloc.h"
#include "ui/qstatusdoc.h"
#include "ui/qstatusview.h"

#include <QCoreApplication>
#include <QListWidget>

#include <gtest/gtest.h>

namespace {

class QStatusViewTest : public testsupport::ServerFixture {
protected:
    void SetUp() override {
        testsupport::ServerConfig c;
        c.queues = {{"Laser", 0}, {"Text", 0}};
        StartServer(c);
        ASSERT_TRUE(app().OpenWindow(IDR_QSTATUS));
        doc = dynamic_cast<CQStatusDoc*>(app().FindDocument(IDR_QSTATUS));
        ASSERT_NE(doc, nullptr);
        ASSERT_TRUE(WaitFor([&] { return doc->FindQueueLine("Text") >= 0; }));
        view = dynamic_cast<CQStatusView*>(CFrameLoc::FindFrame(IDR_QSTATUS)->widget());
        ASSERT_NE(view, nullptr);
    }
    void Post(CStatusRecord r) { frame().GetQueueMgr().PostStatus(r); }
    void AddJob(const std::string& queue, int seqno) {
        Post({{"Action", "AddItem"},
              {"QueueName", queue},
              {"Seqno", std::to_string(seqno)},
              {"UserID", "joe"},
              {"Activity", "Wait"}});
    }
    QListWidget& List() const { return *view->GetList(); }
    CQStatusDoc* doc = nullptr;
    CQStatusView* view = nullptr;
};

TEST_F(QStatusViewTest, SelectionStaysOnItsJobWhileTheListGrowsAndShrinks) {
    for (int n = 1; n <= 1500; ++n) {
        AddJob("Laser", n);
        AddJob("Text", n);
    }
    ASSERT_EQ(List().count(), doc->GetLineCount());
    List().setCurrentRow(doc->FindJobLine("Text", 700));
    ASSERT_EQ(doc->GetSelectedQueueName(), "Text");
    ASSERT_EQ(doc->GetSelectedSeqno(), 700);

    // Lines inserted above it: the list moves the selection, the document follows.
    Post({{"Action", "LastCmd"}, {"QueueName", "Text"}, {"Activity", "Recv"}});
    for (int n = 1501; n <= 1800; ++n) {
        AddJob("Laser", n);
        ASSERT_EQ(List().count(), doc->GetLineCount()) << n;
        ASSERT_EQ(doc->GetSelectedSeqno(), 700) << n;
        ASSERT_EQ(List().currentRow(), doc->FindJobLine("Text", 700)) << n;
    }
    QCoreApplication::processEvents(); // the list lays itself out
    EXPECT_EQ(doc->GetSelectedQueueName(), "Text");
    EXPECT_EQ(List().currentRow(), doc->FindJobLine("Text", 700));

    // A line replaced or removed clears the selection; the list keeps one item per line.
    Post({{"Action", "UpdateItem"}, {"QueueName", "Text"}, {"Seqno", "700"}, {"Activity", "Hold"}});
    EXPECT_EQ(doc->GetSelection(), -1);
    EXPECT_NE(doc->GetLine(doc->FindJobLine("Text", 700)).find("Hold"), std::string::npos);
    for (int n = 1; n <= 1800; n += 3) {
        Post({{"Action", "RemoveItem"}, {"QueueName", "Laser"}, {"Seqno", std::to_string(n)}});
        Post({{"Action", "RemoveItem"}, {"QueueName", "Text"}, {"Seqno", std::to_string(n + 1)}});
        ASSERT_EQ(List().count(), doc->GetLineCount()) << n;
    }
    Post({{"Action", "RemoveQueue"}, {"QueueName", "Laser"}});
    EXPECT_EQ(List().count(), doc->GetLineCount());
    EXPECT_EQ(doc->FindQueueLine("Text"), 0);
    // After the queue line and the last-command line: jobs 1 to 699 less 2, 5, ..., 698.
    EXPECT_EQ(doc->FindJobLine("Text", 700), 2 + 699 - 233);
}

} // namespace
