// Command routing: the objects a command id passes through, and the update state of one
// command's menu entries and buttons.
//
// A command goes to the active view, its document, the active child frame, the main frame
// and the application, in that order; the first that handles it ends the walk. The update
// pass asks the same chain, so an entry is enabled exactly when someone would handle it.
#pragma once

#include "platform/wintypes.h"

#include <optional>
#include <string>

// What an update handler says about one command; unset parts stay as they are.
struct CCmdUI {
    UINT id = 0;
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<std::string> text;

    void Enable(bool on = true) { enabled = on; }
    void SetCheck(bool on = true) { checked = on; }
    void SetText(const std::string& t) { text = t; }
};

class CCmdTarget {
public:
    virtual ~CCmdTarget() = default;
    // TRUE when the command was handled here.
    virtual bool OnCommand(UINT id) {
        (void)id;
        return false;
    }
    // TRUE when this target handles the command; it then fills in its state.
    virtual bool OnUpdateCommand(CCmdUI& ui) {
        (void)ui;
        return false;
    }
};

// Command ids the operator windows share.
inline constexpr UINT ID_FILE_OPEN = 57601;
inline constexpr UINT ID_FILE_SAVE = 57603;
inline constexpr UINT ID_FILE_PRINT = 57607;
inline constexpr UINT ID_FILE_PRINT_PREVIEW = 57608;
inline constexpr UINT ID_EDIT_COPY = 57634;
inline constexpr UINT ID_EDIT_DELETE = 57635;
inline constexpr UINT ID_EDIT_PASTE = 57637;
inline constexpr UINT ID_EDIT_UNDO = 57643;
inline constexpr UINT ID_WINDOW_ARRANGE = 57649;
inline constexpr UINT ID_WINDOW_CASCADE = 57650;
inline constexpr UINT ID_WINDOW_TILE_HORZ = 57651;
inline constexpr UINT ID_APP_ABOUT = 57664;
inline constexpr UINT ID_APP_EXIT = 57665;
inline constexpr UINT ID_HELP_INDEX = 57666;
inline constexpr UINT ID_HELP_USING = 57667;
inline constexpr UINT ID_CONTEXT_HELP = 57668;
inline constexpr UINT ID_HELP = 57669;
inline constexpr UINT ID_NEXT_PANE = 57680;
inline constexpr UINT ID_PREV_PANE = 57681;
inline constexpr UINT ID_VIEW_TOOLBAR = 59392;
inline constexpr UINT ID_VIEW_STATUS_BAR = 59393;
inline constexpr UINT ID_VIEW_QUEUESTATUS = 32771;
inline constexpr UINT ID_VIEW_PRINTSTATUS = 32772;
inline constexpr UINT ID_VIEW_LOG = 32773;
inline constexpr UINT ID_EDIT_QUEUES = 32774;
inline constexpr UINT ID_QUEUE_ENABLED = 32775;
inline constexpr UINT ID_QUEUE_PROCESSING = 32778;
inline constexpr UINT ID_NEW_QUEUE = 32779;
inline constexpr UINT ID_PRINT_JOBS = 32780;
inline constexpr UINT ID_OPTIONS_LPDSECURITY = 32781;
inline constexpr UINT ID_QUEUE_RENAME = 32782;
inline constexpr UINT ID_OPTIONS_LOG = 32783;
inline constexpr UINT ID_OPTIONS_SETTINGS = 32784;
inline constexpr UINT ID_OPTIONS_PROTOCOLS = 32785;
inline constexpr UINT ID_QUEUE_HOLDING = 32786;
inline constexpr UINT ID_QUEUE_OPERATOR = 32787;
inline constexpr UINT ID_TRANSLATION_TABLES = 32789;
inline constexpr UINT ID_TRANSLATION_CONTENTS = 32790;
inline constexpr UINT ID_OPTIONS_HOSTACCESS = 32791;
inline constexpr UINT ID_MANAGE_STYLES = 32792;
inline constexpr UINT ID_USE_STYLES = 32793;
