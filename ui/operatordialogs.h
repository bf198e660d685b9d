// The dialogs that main window commands open, as their modules install them.
//
// A command whose dialog is not installed stays disabled; installing it is all it takes
// to bring the command to life. Tests install their own to see what a command asked for.
#pragma once

#include <functional>
#include <string>

struct OperatorDialogs {
    // Each gets the selected queue, or "" when none is given.
    std::function<void(const std::string& queue)> editQueues;
    std::function<void(const std::string& queue)> deleteQueue;
    std::function<void(const std::string& queue)> renameQueue;
    std::function<void(const std::string& queue, int seqno)> jobOperator;
    std::function<void()> manageStyles;
    std::function<void()> useStyles;
    std::function<void()> settings;
    std::function<void()> logOptions;
    std::function<void()> hostAccess;
    std::function<void()> translationTables;
    std::function<void()> translationContents;
    std::function<void()> lpdSecurity;
    std::function<void()> protocols;
    // The Print Data Options button of Edit Queues: gets the queue shown there. The button
    // stays disabled while this is empty.
    std::function<void(const std::string& queue)> printDataOptions;
};

// The program's one set.
OperatorDialogs& GetOperatorDialogs();
