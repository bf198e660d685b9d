// The program's string table: texts keyed by their resource ids.
//
// Each program links its own table (kStringTable): the server's lives in ui/, the
// administrator's in admin/ and the setup program's in setup/.
#pragma once

#include "platform/msgbox.h"
#include "platform/wintypes.h"

#include <span>
#include <string>

struct StringEntry {
    UINT id;
    const char* text;
};

// The linked program's table, sorted by id.
extern const std::span<const StringEntry> kStringTable;

// The text of id, or "" when the table has none.
std::string LoadString(UINT id);

// A message box whose text is string-table entry id.
int AfxMessageBox(UINT id, UINT type = platform::MB_OK);
