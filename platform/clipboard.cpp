// The clipboard for text on QClipboard.
#include "platform/clipboard.h"

#include "platform/textcodec.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstring>
#include <new>

namespace platform {

namespace {

// Passes text to the Qt clipboard under an open and close protocol. OpenClipboard records the
// owner's tag, emptying and setting work only while a tag is recorded, and CloseClipboard drops
// it; reading the text needs no open. All of this is plain global state without a lock.
const void* g_owner = nullptr;
ClipboardFault g_fault = ClipboardFault::None;

bool Fails(ClipboardFault step) {
    return g_fault == step;
}

QString TextFromBytes(const std::string& bytes) {
    return DecodeText(bytes);
}

} // namespace

HGLOBAL GlobalAlloc(std::size_t size) {
    if (Fails(ClipboardFault::Alloc))
        return nullptr;
    try {
        return std::make_unique<std::string>(size, '\0');
    } catch (const std::bad_alloc&) {
        return nullptr;
    } catch (const std::length_error&) {
        return nullptr;
    }
}

BOOL OpenClipboard(const void* owner) {
    // A null tag is refused because null marks the closed state. The same owner may open again,
    // but opens are not counted: one close ends them all.
    if (Fails(ClipboardFault::Open) || !owner || (g_owner && g_owner != owner))
        return FALSE;
    g_owner = owner;
    return TRUE;
}

BOOL EmptyClipboard() {
    if (Fails(ClipboardFault::Empty) || !g_owner)
        return FALSE;
    if (QClipboard* clip = QGuiApplication::clipboard())
        clip->clear();
    return TRUE;
}

BOOL SetClipboardData(UINT format, HGLOBAL data) {
    if (Fails(ClipboardFault::SetData) || !g_owner || format != CF_TEXT || !data)
        return FALSE;
    QClipboard* clip = QGuiApplication::clipboard();
    if (!clip)
        return FALSE;
    // A block of five bytes holding "abc" and two zeros yields "abc".
    const std::string& block = *data;
    clip->setText(TextFromBytes(block.substr(0, std::strlen(block.c_str()))));
    return TRUE;
}

BOOL CloseClipboard() {
    if (!g_owner)
        return FALSE;
    // The owner is dropped before the fault is tested, so a simulated close failure still lets
    // others open.
    g_owner = nullptr;
    return Fails(ClipboardFault::Close) ? FALSE : TRUE;
}

std::string GetClipboardText() {
    const QClipboard* clip = QGuiApplication::clipboard();
    return clip ? clip->text().toUtf8().toStdString() : std::string();
}

void SetClipboardFault(ClipboardFault fault) {
    g_fault = fault;
}

} // namespace platform
