// Copying text and lines to the clipboard, with a message box for each step that fails.
#pragma once

#include "platform/clipboard.h"
#include "platform/wintypes.h"

#include <string>
#include <vector>

// Puts the block on the clipboard as CF_TEXT; FALSE (after its message box) on failure.
BOOL PutClipboardText(platform::HGLOBAL text);
// Copies one text; FALSE on failure.
BOOL CopyTextToClipboard(const std::string& text);
// Copies the lines, each followed by CR LF; FALSE on failure.
BOOL CopyLinesToClipboard(const std::vector<std::string>& lines);
