// Copying text and lines to the clipboard.
#include "ui/clipboard.h"

#include "common/stringtable.h"
#include "server/mainframe.h"
#include "server/stringids.h"

#include <cstdint>
#include <cstring>

namespace {

// Copies text to the clipboard as one CF_TEXT block. Both copy functions build the block and pass
// it to PutClipboardText, which opens, empties, fills and closes the clipboard. Each failing step
// shows its own message box and turns the result to FALSE.
void ClipboardError(UINT id) {
    AfxMessageBox(id, platform::MB_ICONEXCLAMATION);
}

// The owner the clipboard is opened for: the main frame, or this module without one.
const void* ClipboardOwner() {
    static const char self = 0;
    CMainFrame* frame = GetMainFrame();
    return frame ? static_cast<const void*>(frame) : &self;
}

} // namespace

BOOL PutClipboardText(platform::HGLOBAL text) {
    if (!platform::OpenClipboard(ClipboardOwner())) {
        ClipboardError(IDS_CLIPBOARD_CANT_OPEN);
        return FALSE;
    }
    BOOL ok = TRUE;
    // From here on a failure only clears ok, because the opened clipboard must still be closed
    // below.
    if (!platform::EmptyClipboard()) {
        ClipboardError(IDS_CLIPBOARD_NO_CONTROL);
        ok = FALSE;
    } else if (!platform::SetClipboardData(platform::CF_TEXT, std::move(text))) {
        ClipboardError(IDS_CLIPBOARD_CANT_STORE);
        ok = FALSE;
    }
    if (!platform::CloseClipboard()) {
        ClipboardError(IDS_CLIPBOARD_CANT_COMPLETE);
        return FALSE;
    }
    return ok;
}

BOOL CopyTextToClipboard(const std::string& text) {
    // The extra byte is room for the NUL that ends CF_TEXT.
    platform::HGLOBAL block = platform::GlobalAlloc(text.size() + 1);
    if (!block) {
        ClipboardError(IDS_CLIPBOARD_NO_MEMORY);
        return FALSE;
    }
    std::memcpy(block->data(), text.data(), text.size());
    return PutClipboardText(std::move(block));
}

BOOL CopyLinesToClipboard(const std::vector<std::string>& lines) {
    // Counted in 64 bits: the block may be far larger than one segment.
    std::uint64_t size = 1;
    // Each line adds two bytes for CR LF to the one reserved for the terminator: "ab" and "c" need
    // 1 + 4 + 3 = 8 bytes, and the copy loop below fills the first 7.
    for (const std::string& line : lines)
        size += line.size() + 2;
    platform::HGLOBAL block = platform::GlobalAlloc(static_cast<std::size_t>(size));
    if (!block) {
        ClipboardError(IDS_CLIPBOARD_NO_MEMORY);
        return FALSE;
    }
    std::size_t at = 0;
    for (const std::string& line : lines) {
        std::memcpy(block->data() + at, line.data(), line.size());
        at += line.size();
        (*block)[at++] = '\r';
        (*block)[at++] = '\n';
    }
    return PutClipboardText(std::move(block));
}
