// Settings files the server cannot use: named in the log and in a message; defaults kept
// where settings are merely missing.
#include "common/inifile.h"
#include "platform/msgbox.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "tests/server/rawclient.h"
#include "tests/serverfixture.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/stat.h>

using namespace testsupport;

namespace {

using Maker = std::function<void(const std::string& path)>;

void MakeDirectory(const std::string& path) {
    ::mkdir(path.c_str(), 0755);
}
Maker Text(const std::string& text) {
    return [text](const std::string& path) { WriteFile(path, text); };
}
// A symbolic link to target (beside the file), which gets text when there is some.
Maker LinkTo(const std::string& target, std::optional<std::string> text = std::nullopt) {
    return [target, text](const std::string& path) {
        const std::string dir = path.substr(0, path.rfind('/'));
        if (text)
            WriteFile(dir + "/" + target, *text);
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    };
}

// One start-up of the server on a fresh configuration with queue "text", its messages and
// its log.
class BadSettings : public ::testing::Test {
protected:
    void TearDown() override { Stop(); }

    // protocol.ini and the queue's queue.ini are made by the makers; an empty protocol
    // maker gives one LPD entry on a free port.
    void Start(const Maker& protocols, const Maker& queueIni) {
        Stop();
        m_dir = std::make_unique<TempDir>();
        ::setenv("VOLEN_WINDIR", m_dir->path().c_str(), 1);
        const std::string queues = m_dir->file("queues");
        ::mkdir(queues.c_str(), 0755);
        ::mkdir((queues + "/text").c_str(), 0755);
        queueIni(queues + "/text/queue.ini");
        WriteFile(m_dir->file("volen.ini"), "[Settings]\nQueueDir=" + queues +
                                                "\nIni=" + m_dir->file("volen.ini") +
                                                "\n[Security]\nPort=1\n[Queues]\nQueue1=text\n"
                                                "[text]\nqueuedir=" +
                                                queues + "/text\n");
        port = FreeTcpPort();
        if (protocols)
            protocols(ProtocolIni());
        else
            WriteFile(ProtocolIni(), "[Protocols]\nProto1=lpd:" + std::to_string(port) + "\n");
        boxes.clear();
        platform::SetMessageBoxResponder([this](const std::string& text, UINT type) {
            boxes += text + "\n";
            return platform::DefaultButton(type);
        });
        platform::SetDialogResponder([](QDialog&) { return platform::IDCANCEL; });
        ASSERT_TRUE(GetServerApp().InitInstance());
    }
    void Stop() { StopServerApp(); }
    std::string ProtocolIni() const { return m_dir->file("protocol.ini"); }
    std::string LogText() const { return ReadFile(GetServerApp().GetLogFilePath()); }
    // One LPD request on a fresh connection; the reply until the server closes.
    std::string Request(const std::string& bytes) {
        rawtest::RawClient client(port);
        std::string reply;
        if (client.Send(bytes))
            client.ReadToEnd(reply);
        return reply;
    }

    std::string boxes; // texts of the message boxes shown, one per line
    int port = 0;

private:
    std::unique_ptr<TempDir> m_dir;
};

} // namespace

TEST_F(BadSettings, ProtocolSettingsThatCannotBeUsed) {
    struct Case {
        const char* name;
        Maker make;
        const char* said;  // in the log and a message; "" when nothing is said
        bool defaultAdded; // Proto1 written with the default entry
    };
    const Case cases[] = {
        {"a directory", MakeDirectory,
         "protocol.ini cannot be read: it is a directory. The server listens on no port.", false},
        {"only malformed entries", Text("[Protocols]\nProto1=lpd:0\nProto2=garbage\n"),
         "protocol.ini can be used: the server listens on no port.", false},
        {"text with no entry", Text("\x01\x02 not an ini file\n%s%s%n\n"),
         "protocol.ini hold no entry in [Protocols]; added Proto1=lpd:", true},
        // An empty file may have lost a raw port or a chosen address: the operator hears.
        {"empty", Text(""), "protocol.ini hold no entry in [Protocols]; added Proto1=lpd:", true},
        // The link stays, and what it leads to is not made up.
        {"a link that leads nowhere", LinkTo("missing/protocol.ini"),
         "protocol.ini cannot be read: it is a link to missing/protocol.ini, which does not "
         "exist. The server listens on no port.",
         false},
        {"a link to a file with no entry", LinkTo("real.ini", ""),
         "protocol.ini hold no entry in [Protocols]; added Proto1=lpd:", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.make, Text("[Settings]\nEnabled=1\nRunning=1\n"));
        if (*c.said == '\0') {
            EXPECT_EQ(boxes, "");
        } else {
            EXPECT_NE(boxes.find(c.said), std::string::npos) << boxes;
            EXPECT_NE(LogText().find(c.said), std::string::npos) << LogText();
        }
        const std::string entry = CIniFile(ProtocolIni()).GetString("Protocols", "Proto1");
        EXPECT_EQ(entry.rfind("lpd:", 0) == 0 && entry != "lpd:0", c.defaultAdded) << entry;
        if (std::string(c.name).rfind("a link", 0) == 0) {
            struct stat st {};
            EXPECT_EQ(::lstat(ProtocolIni().c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
        }
        if (std::string(c.name) == "text with no entry") {
            // The operator's lines stay in the file.
            EXPECT_NE(ReadFile(ProtocolIni()).find("not an ini file"), std::string::npos);
        }
        Stop();
    }
}

TEST_F(BadSettings, QueueSettingsThatCannotBeRead) {
    struct Case {
        const char* name;
        Maker make;
        std::string said; // in the log, at start-up in a message and again with each request
    };
    // The system's error text is in the user's language.
    const Case cases[] = {
        {"empty", Text(""), "cannot be read: it is empty. The queue counts as disabled."},
        {"blank lines", Text("\n  \r\n"), "cannot be read: it is empty."},
        {"a directory", MakeDirectory, "cannot be read: it is a directory."},
        {"missing", [](const std::string&) {},
         std::string("cannot be read: ") + std::strerror(ENOENT) + "."},
        // Merely missing keys take their defaults: a disabled queue, nothing to say.
        {"no flags", Text("[Settings]\nType=0\n"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(nullptr, c.make);
        EXPECT_EQ(Request("\x04text\n"), "Queue 'text' not defined\n");
        if (c.said.empty()) {
            EXPECT_EQ(boxes, "");
            EXPECT_EQ(LogText().find("cannot be read"), std::string::npos);
        } else {
            EXPECT_NE(boxes.find("The settings of queue 'text' ("), std::string::npos) << boxes;
            EXPECT_NE(boxes.find(c.said), std::string::npos) << boxes;
            const std::string log = LogText();
            const auto first = log.find(c.said);
            ASSERT_NE(first, std::string::npos) << log;
            EXPECT_NE(log.find(c.said, first + 1), std::string::npos) << "the request's line";
        }
        Stop();
    }
}
