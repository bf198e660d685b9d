// The clipboard for text (CF_TEXT), with the steps that can fail on Windows.
//
// Stands in for OpenClipboard, EmptyClipboard, SetClipboardData(CF_TEXT), CloseClipboard,
// GetClipboardData(CF_TEXT) and the GlobalAlloc block handed to the clipboard.
// Built on: QClipboard (QGuiApplication::clipboard), which itself cannot fail.
// Differences:
// - the clipboard is "open" only inside this program: an owner opens it and the others
//   are refused until it is closed, which is what callers see of another program holding it;
// - a global memory block is a std::string owned by the caller until SetClipboardData takes
//   it; its bytes up to the first zero are the text, crossing to Qt as UTF-8 (Windows-1252
//   for bytes that are not UTF-8);
// - tests can make one step fail (SetClipboardFault) to reach every failure path.
#pragma once

#include "platform/wintypes.h"

#include <memory>
#include <string>

namespace platform {

inline constexpr UINT CF_TEXT = 1;

// A movable global memory block.
using HGLOBAL = std::unique_ptr<std::string>;

// A zero-filled block of size bytes; null when the memory cannot be had.
HGLOBAL GlobalAlloc(std::size_t size);

// Opens the clipboard for owner (any non-null tag). FALSE while it is open for another owner.
BOOL OpenClipboard(const void* owner);
// Clears the clipboard; FALSE unless it is open.
BOOL EmptyClipboard();
// Puts the block on the clipboard as format (CF_TEXT only); the clipboard owns it afterwards.
// FALSE (block freed) unless the clipboard is open and the format is CF_TEXT.
BOOL SetClipboardData(UINT format, HGLOBAL data);
// Closes the clipboard; FALSE when it was not open.
BOOL CloseClipboard();
// The clipboard's text as bytes ("" when none).
std::string GetClipboardText();

// Test hook: the step that fails, every time, until reset to None.
enum class ClipboardFault { None, Alloc, Open, Empty, SetData, Close };
void SetClipboardFault(ClipboardFault fault);

} // namespace platform
