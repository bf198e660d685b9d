// Clipboard copies: CR LF lines, and a message box for every step that fails.
#include "common/stringtable.h"
#include "platform/clipboard.h"
#include "platform/msgbox.h"
#include "ui/clipboard.h"

#include <gtest/gtest.h>

namespace {

// Checks CopyLinesToClipboard and CopyTextToClipboard by reading the platform clipboard back and
// by recording the message boxes they raise. The responder set in SetUp stores each text in boxes
// and answers with the default button. Responder and injected fault live outside the fixture, so
// TearDown resets both: a fault left set would reach the next test, and the responder holds a
// pointer to this object.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetMessageBoxResponder([this](const std::string& text, UINT type) {
            boxes.push_back(text);
            return platform::DefaultButton(type);
        });
    }
    void TearDown() override {
        platform::SetClipboardFault(platform::ClipboardFault::None);
        platform::SetMessageBoxResponder(nullptr);
    }
    std::vector<std::string> boxes;
};

TEST_F(ClipboardTest, LinesAreJoinedWithCrLf) {
    // Each line gets its own CR LF, the last one included, whereas CopyTextToClipboard adds
    // nothing.
    EXPECT_TRUE(CopyLinesToClipboard({"Queue Laser: Enabled", "\t   1\tjoe"}));
    EXPECT_EQ(platform::GetClipboardText(), "Queue Laser: Enabled\r\n\t   1\tjoe\r\n");
    EXPECT_TRUE(CopyTextToClipboard("one text"));
    EXPECT_EQ(platform::GetClipboardText(), "one text");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ClipboardTest, AnEmptyArrayCopiesAnEmptyText) {
    // Puts a text there first, so that the "" read below shows it was replaced and not that
    // nothing was ever copied.
    ASSERT_TRUE(CopyTextToClipboard("before"));
    EXPECT_TRUE(CopyLinesToClipboard({}));
    EXPECT_EQ(platform::GetClipboardText(), "");
}

TEST_F(ClipboardTest, EachFailingStepShowsItsMessage) {
    const struct {
        platform::ClipboardFault fault;
        UINT message;
    } cases[] = {{platform::ClipboardFault::Alloc, 34},
                 {platform::ClipboardFault::Open, 35},
                 {platform::ClipboardFault::Empty, 36},
                 {platform::ClipboardFault::SetData, 37},
                 {platform::ClipboardFault::Close, 38}};
    for (const auto& c : cases) {
        boxes.clear();
        // Set once for both calls: the fault stays in force, so each copy function fails and adds
        // the same message, two boxes for each case.
        platform::SetClipboardFault(c.fault);
        EXPECT_FALSE(CopyLinesToClipboard({"x"})) << c.message;
        EXPECT_FALSE(CopyTextToClipboard("x")) << c.message;
        EXPECT_EQ(boxes, (std::vector<std::string>{LoadString(c.message), LoadString(c.message)}))
            << c.message;
    }
}

TEST_F(ClipboardTest, AClipboardHeldByAnotherOwnerRefusesTheCopy) {
    // Its address serves as the owner that holds the clipboard; the value is not used.
    static const char other = 0;
    ASSERT_TRUE(platform::OpenClipboard(&other));
    EXPECT_FALSE(CopyTextToClipboard("x"));
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "Couldn't open the clipboard ...\nanother application must have it."});
    EXPECT_TRUE(platform::CloseClipboard());
    // The same copy succeeds once the holder has let go, so the refused attempt did not leave the
    // clipboard blocked.
    EXPECT_TRUE(CopyTextToClipboard("x"));
}

} // namespace
