// Program Manager groups and items as freedesktop menu files, reached as over DDEML.
//
// Stands in for Program Manager's DDE commands CreateGroup, ShowGroup and AddItem, and for
// the DDEML client calls DdeInitialize, DdeCreateStringHandle, DdeFreeStringHandle,
// DdeConnect, DdeClientTransaction (XTYP_EXECUTE), DdeDisconnect and DdeUninitialize.
// Built on: the XDG menu and desktop entry files: a group is
// $XDG_DATA_HOME/desktop-directories/volen-<group>.directory with a merged menu
// $XDG_CONFIG_HOME/menus/applications-merged/volen-<group>.menu, an item is
// $XDG_DATA_HOME/applications/volen-<group>_<item>.desktop (names reduced to a-z, 0-9, '-').
// Differences:
// - only the service and topic "PROGMAN" connect, and only execute transactions are taken;
//   they run at once, there is no other process and no callback is ever called;
// - the show command of ShowGroup and the icon index, position, hot key and minimize
//   arguments of AddItem have no counterpart and are ignored; an icon is kept only when it
//   is a PNG, SVG or XPM file, else (a program's own icon, which these programs do not
//   carry) the item takes the icon theme's "printer";
// - every item has Categories=Settings;HardwareSettings;Printing;, which desktop menus file
//   it by (Program Manager has no categories);
// - an item added again under the same name replaces the earlier one;
// - texts that are not UTF-8 are taken as Windows-1252; files are written atomically,
//   mode 0644; the file a failed write was for is kept for ProgmanWriteFailure.
#pragma once

#include "platform/wintypes.h"

#include <string>
#include <vector>

namespace platform {

// Carries out Program Manager command strings such as "[CreateGroup(Volen)]".
class ProgmanExecutor {
public:
    // Runs the commands of text in order, stopping at the first that fails; TRUE when all
    // succeeded (an unknown or malformed command fails).
    BOOL Execute(const std::string& text);

private:
    BOOL CreateGroup(const std::vector<std::string>& args);
    BOOL ShowGroup(const std::vector<std::string>& args);
    BOOL AddItem(const std::vector<std::string>& args);
    BOOL WriteGroupMenu(const std::string& group);

    std::string m_group; // the group AddItem adds to, set by CreateGroup and ShowGroup
};

// The menu file (or its directory) that a command last failed to write and why, as two
// lines; "" when none failed since DdeInitialize. DDE itself has no word for this.
std::string ProgmanWriteFailure();

// ---- DDEML ----

using HSZ = DWORD;
using HCONV = DWORD;
using HDDEDATA = DWORD;
using PFNCALLBACK = HDDEDATA (*)(UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2,
                                 HDDEDATA data, DWORD data1, DWORD data2);

inline constexpr DWORD APPCMD_CLIENTONLY = 0x00000010;
inline constexpr int CP_WINANSI = 1004;
inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT XTYP_EXECUTE = 0x4050;
inline constexpr UINT DMLERR_NO_ERROR = 0;
inline constexpr UINT DMLERR_INVALIDPARAMETER = 0x4006;
inline constexpr DWORD DDE_FACK = 0x8000;

// Makes a client instance in *idInst; DMLERR_NO_ERROR.
UINT DdeInitialize(DWORD* idInst, PFNCALLBACK callback, DWORD afCmd, DWORD ulRes);
// A handle for text, 0 for an unknown instance.
HSZ DdeCreateStringHandle(DWORD idInst, const std::string& text, int codePage);
BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz);
// A conversation with Program Manager when service and topic are both "PROGMAN", else 0.
HCONV DdeConnect(DWORD idInst, HSZ service, HSZ topic, const void* context);
// XTYP_EXECUTE with CF_TEXT: runs the NUL-terminated commands in data (at most size bytes).
// Non-zero when they all succeeded; *result gets DDE_FACK then, else 0.
HDDEDATA DdeClientTransaction(const BYTE* data, DWORD size, HCONV conv, HSZ item, UINT format,
                              UINT type, DWORD timeout, DWORD* result);
BOOL DdeDisconnect(HCONV conv);
BOOL DdeUninitialize(DWORD idInst);

} // namespace platform
