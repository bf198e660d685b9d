// The DDE conversation with Program Manager: one conversation per command.
#include "setup/ddeclient.h"

#include <algorithm>

using namespace platform;

namespace {

// InitDdeClient sets this, DoneDdeClient clears it, and commands are sent between those two calls.
DWORD gDdeInst = 0; // the client instance, 0 when none

} // namespace

HDDEDATA DDECALLBACK(UINT /*type*/, UINT /*format*/, HCONV /*conv*/, HSZ /*hsz1*/, HSZ /*hsz2*/,
                     HDDEDATA /*data*/, DWORD /*data1*/, DWORD /*data2*/) {
    return 0;
}

BOOL InitDdeClient() {
    gDdeInst = 0;
    if (DdeInitialize(&gDdeInst, DDECALLBACK, APPCMD_CLIENTONLY, 0) != DMLERR_NO_ERROR) {
        // Back to 0 after a failure, so a later DoneDdeClient has nothing to uninitialize.
        gDdeInst = 0;
        return FALSE;
    }
    return TRUE;
}

void DoneDdeClient() {
    if (gDdeInst != 0)
        DdeUninitialize(gDdeInst);
    gDdeInst = 0;
}

BOOL ProgmanExecute(const std::string& command) {
    // One handle names both the service and the topic; it is freed below whether or not the
    // connection succeeds.
    const HSZ progman = DdeCreateStringHandle(gDdeInst, "PROGMAN", CP_WINANSI);
    BOOL result = FALSE;
    if (const HCONV conv = DdeConnect(gDdeInst, progman, progman, nullptr); conv != 0) {
        // The command goes with its terminating NUL.
        const auto* data = reinterpret_cast<const BYTE*>(command.c_str());
        // The call is synchronous and waits up to 1000 ms for the answer. An execute command has
        // no item name, hence the 0 before the format.
        result = DdeClientTransaction(data, static_cast<DWORD>(command.size() + 1), conv, 0,
                                      CF_TEXT, XTYP_EXECUTE, 1000, nullptr) != 0
                     ? TRUE
                     : FALSE;
        DdeDisconnect(conv);
    }
    DdeFreeStringHandle(gDdeInst, progman);
    return result;
}

bool QuoteProgmanArg(const std::string& text, std::string& arg) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return c == '"' || static_cast<unsigned char>(c) < 0x20; }))
        return false;
    const bool blankEnds = !text.empty() && (text.front() == ' ' || text.back() == ' ');
    // A bare comma or closing parenthesis would end the argument early: Tools, Extra goes out as
    // "Tools, Extra", while Tools stays unquoted.
    const bool quote = blankEnds || text.find_first_of(",)") != std::string::npos;
    arg = quote ? "\"" + text + "\"" : text;
    return true;
}

void ProgmanCreateGroup(const std::string& group) {
    std::string name;
    if (!QuoteProgmanArg(group, name))
        return;
    ProgmanExecute("[CreateGroup(" + name + ")]");
    ProgmanExecute("[ShowGroup(" + name + ",1)]");
}

BOOL ProgmanAddItem(const std::string& path, const std::string& title) {
    std::string program, name;
    if (!QuoteProgmanArg(path, program) || !QuoteProgmanArg(title, name))
        return FALSE;
    // The path goes in twice, as the command to run and as the source of the icon.
    return ProgmanExecute("[AddItem(" + program + "," + name + "," + program + ")]");
}
