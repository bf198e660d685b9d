// The clipboard for text on QClipboard.
#include "platform/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cstring>
#include <new>

namespace platform {

namespace {

const void* g_owner = nullptr;
ClipboardFault g_fault = ClipboardFault::None;

bool Fails(ClipboardFault step) {
    return g_fault == step;
}

// Bytes as UTF-8 when they are valid UTF-8, else each byte as its Windows-1252 character.
QString TextFromBytes(const std::string& bytes) {
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const QString utf8 = QString::fromUtf8(raw);
    if (utf8.toUtf8() == raw)
        return utf8;
    static const char16_t k80[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (const unsigned char c : bytes)
        out += QChar(c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : char16_t(c));
    return out;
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
    const std::string& block = *data;
    clip->setText(TextFromBytes(block.substr(0, std::strlen(block.c_str()))));
    return TRUE;
}

BOOL CloseClipboard() {
    if (!g_owner)
        return FALSE;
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
