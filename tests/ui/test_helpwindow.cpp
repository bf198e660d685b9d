// The help window: the manual's pages by topic, its links, and dialogs that open it.
#include "platform/msgbox.h"
#include "tests/testsupport.h"
#include "ui/createqueuedlg.h"
#include "ui/helpdocs.h"
#include "ui/helpwindow.h"
#include "ui/rootdirdlg.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace {

// Drives the help window through its free functions and its real widgets, then judges the result
// by the page file the browser has loaded. Message boxes are replaced by a recorder, so a test can
// assert that a failure was reported, or that nothing was. The window is found through
// FindHelpWindow and outlives a single test body, so the teardown closes it and the next test
// starts with none. ClickLink and Press use the window unchecked and need a page opened first;
// Shown copes with its absence.
class HelpWindow : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetMessageBoxResponder([this](const std::string& text, UINT) {
            boxes.push_back(text);
            return platform::IDOK;
        });
    }
    void TearDown() override {
        CloseHelpWindow();
        // The responder captures this fixture, so it has to go before the fixture is destroyed.
        platform::SetMessageBoxResponder(nullptr);
    }
    // Gives the bare file name of the loaded page, or an empty string with no window, so that a
    // comparison fails instead of crashing.
    static QString Shown() {
        CHelpWindow* help = FindHelpWindow();
        return help ? QFileInfo(help->Browser()->source().toLocalFile()).fileName() : QString();
    }
    // Clicks the link whose text is text, as a user would.
    static void ClickLink(const QString& text) {
        QTextBrowser* browser = FindHelpWindow()->Browser();
        QTextCursor found = browser->document()->find(text);
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_FALSE(found.isNull()) << text.toStdString();
        QTextCursor inside = found;
        // The cursor from find() sits at the end of the match, where a click could miss the link.
        // One character past the start is inside it. Nothing scrolls here, so the first match of
        // the text must be the link and must be in view.
        inside.setPosition(found.selectionStart() + 1);
        const QPoint at = browser->cursorRect(inside).center();
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
    }
    static void Press(const char* name) {
        auto* button = FindHelpWindow()->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
    }
    std::vector<std::string> boxes;
};

TEST_F(HelpWindow, ATopicOpensItsPageInOurOwnWindow) {
    ASSERT_TRUE(OpenHelpPage("hostaccess.html"));
    CHelpWindow* help = FindHelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(Shown(), "hostaccess.html");
    EXPECT_EQ(help->windowTitle(), "Host Access - Volen");
    EXPECT_TRUE(help->Browser()->toPlainText().contains("Host Access"));
    // A second topic reuses the window.
    ASSERT_TRUE(OpenHelpPage(kHelpLog));
    EXPECT_EQ(FindHelpWindow(), help);
    EXPECT_EQ(Shown(), "log.html");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HelpWindow, LinksBackForwardAndContentsWork) {
    ASSERT_TRUE(OpenHelpPage(kHelpIndex));
    ClickLink("Edit Queues");
    EXPECT_EQ(Shown(), "editqueues.html");
    ClickLink("Contents");
    EXPECT_EQ(Shown(), "index.html");
    ClickLink("Volen Administrator");
    EXPECT_EQ(Shown(), "volenadm.html");
    Press("helpBack");
    EXPECT_EQ(Shown(), "index.html");
    Press("helpForward");
    EXPECT_EQ(Shown(), "volenadm.html");
    ASSERT_TRUE(OpenHelpPage("passthrough.html"));
    Press("helpContents");
    EXPECT_EQ(Shown(), "index.html");
    Press("helpClose");
    // Closing by the button only hides the window: FindHelpWindow still has to return it here.
    EXPECT_FALSE(FindHelpWindow()->isVisible());
}

TEST_F(HelpWindow, EveryLinkOfTheManualLeadsToAPage) {
    const QString dir = QString::fromStdString(GetManualDirectory());
    ASSERT_FALSE(dir.isEmpty());
    for (const QFileInfo& page : QDir(dir).entryInfoList({"*.html"}, QDir::Files)) {
        QTextDocument doc;
        // Parsing the page as rich text yields the links as anchors of text fragments, with no
        // searching of the raw HTML.
        doc.setHtml(QString::fromStdString(testsupport::ReadFile(page.filePath().toStdString())));
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QString href = it.fragment().charFormat().anchorHref();
                if (!href.isEmpty()) {
                    // The href is appended as it is, so the directory must end in a slash, and a
                    // link with a "#section" part would count as missing.
                    EXPECT_TRUE(QFileInfo::exists(dir + href))
                        << page.fileName().toStdString() << " -> " << href.toStdString();
                }
            }
        }
    }
}

TEST_F(HelpWindow, StaysUsableOverAModalDialogAndOutlivesIt) {
    auto dialog = std::make_unique<QDialog>();
    dialog->setModal(true);
    dialog->show();
    ASSERT_EQ(QApplication::activeModalWidget(), dialog.get());
    ASSERT_TRUE(OpenHelpPage(kHelpAbout));
    CHelpWindow* help = FindHelpWindow();
    // A modal dialog lets through only the windows that are its own.
    ASSERT_NE(help->windowHandle(), nullptr);
    EXPECT_EQ(help->windowHandle()->transientParent(), dialog->windowHandle());
    EXPECT_TRUE(help->isWindow());
    dialog->hide();
    // The help window must drop its parent as soon as the dialog hides, since Qt deletes children
    // along with their parent and the reset below would take it too.
    EXPECT_EQ(help->parentWidget(), nullptr);
    EXPECT_TRUE(help->isVisible());
    dialog.reset();
    ASSERT_EQ(FindHelpWindow(), help);
    EXPECT_EQ(Shown(), "about.html");
}

// A new help window opens over the window the operator works in, whole on the screen;
// reopened, it stays where it was left.
TEST_F(HelpWindow, OpensOverTheActiveWindowAndLaterWhereItWasLeft) {
    QWidget owner;
    owner.setGeometry(300, 200, 500, 400);
    owner.show();
    owner.activateWindow();
    // Activation arrives asynchronously; without the wait the help window might open before the
    // owner is the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    ASSERT_TRUE(OpenHelpPage(kHelpIndex));
    CHelpWindow* help = FindHelpWindow();
    const QRect area = help->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(help->frameGeometry()))
        << help->frameGeometry().x() << "," << help->frameGeometry().y();
    const QPoint off = help->frameGeometry().center() - owner.frameGeometry().center();
    // Only as far off the owner's centre as keeping it on the screen needs.
    QRect wanted(QPoint(), help->frameGeometry().size());
    wanted.moveCenter(owner.frameGeometry().center());
    // How far the centred rectangle sticks out of the screen, or 0 where it fits. With a screen
    // spanning 0 to 799 and a wanted span of 250 to 849, 50 pixels are needed, so the check below
    // accepts an offset up to 70.
    const QPoint needed(std::max({0, area.left() - wanted.left(), wanted.right() - area.right()}),
                        std::max({0, area.top() - wanted.top(), wanted.bottom() - area.bottom()}));
    EXPECT_LE(std::abs(off.x()), needed.x() + 20) << off.x();
    EXPECT_LE(std::abs(off.y()), needed.y() + 40) << off.y();

    help->move(area.topLeft() + QPoint(10, 10));
    // Read back after the move, so the comparison uses the position the window really got.
    const QPoint left = help->pos();
    Press("helpClose");
    ASSERT_TRUE(OpenHelpPage(kHelpLog));
    EXPECT_EQ(FindHelpWindow()->pos(), left);
}

TEST_F(HelpWindow, MissingPageIsReportedNotIgnored) {
    EXPECT_FALSE(OpenHelpPage("missing.html"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("missing.html"), std::string::npos);
    // Holds only because a failed first open leaves no window behind.
    EXPECT_EQ(FindHelpWindow(), nullptr);
}

TEST_F(HelpWindow, TheManualIsFoundFromTheProgramNotTheCurrentDirectory) {
    char cwd[PATH_MAX] = {};
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    testsupport::TempDir elsewhere;
    ASSERT_EQ(::chdir(elsewhere.path().c_str()), 0);
    const std::string dir = GetManualDirectory();
    // The working directory belongs to the whole process, so it is restored before the checks on
    // the result, which may end the test early.
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    // The build tree's copy, wherever the build tree is.
    char* found = ::realpath(dir.c_str(), nullptr);
    // Both paths are resolved, so symbolic links or a trailing slash cannot make the same
    // directory compare as different. realpath allocates each result, hence the free calls.
    char* built = ::realpath(VOLEN_BINARY_DIR "/manual", nullptr);
    ASSERT_NE(found, nullptr);
    ASSERT_NE(built, nullptr);
    EXPECT_STREQ(found, built);
    std::free(found);
    std::free(built);
}

// The Help buttons of dialogs that had none or did nothing.
TEST_F(HelpWindow, CreateAQueueAndRootDirectoryHelpButtonsOpenTheirPages) {
    struct Case {
        std::unique_ptr<QDialog> dialog;
        const char* page;
    };
    Case cases[] = {{std::make_unique<CCreateQueueDlg>(), kHelpCreateQueue},
                    {std::make_unique<CRootDirDlg>(), kHelpRootDir}};
    // By reference, because a Case owns its dialog and cannot be copied. The dialogs are never
    // shown; click() works on them all the same.
    for (Case& c : cases) {
        auto* buttons = c.dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr) << c.page;
        QPushButton* help = buttons->button(QDialogButtonBox::Help);
        ASSERT_NE(help, nullptr) << c.page;
        help->click();
        EXPECT_EQ(Shown(), c.page);
    }
    EXPECT_TRUE(boxes.empty());
}

} // namespace
