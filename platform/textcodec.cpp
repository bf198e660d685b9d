// Text bytes as characters: UTF-8 when valid, else Windows-1252.
#include "platform/textcodec.h"

#include <algorithm>
#include <cstddef>

namespace platform {

namespace {

bool IsContinuation(char c);
QString FromWindows1252(std::string_view bytes);

// The characters of Windows-1252 bytes 0x80-0x9F; the rest equal their code points.
// The five bytes the code page leaves out keep their C1 code points.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The second to fourth bytes of a UTF-8 sequence.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

QString FromWindows1252(std::string_view bytes) {
    QString s;
    s.reserve(static_cast<qsizetype>(bytes.size()));
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        s.append(QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b)));
    }
    return s;
}

} // namespace

// Well-formed UTF-8 as RFC 3629 defines it: shortest forms only, no surrogates, nothing
// past U+10FFFF, no sequence cut short at the end.
bool IsUtf8Text(std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80; // the range of the second byte
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0)
                low = 0xA0; // overlong below U+0800
            else if (b == 0xED)
                high = 0x9F; // surrogates U+D800-U+DFFF
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90; // overlong below U+10000
            else if (b == 0xF4)
                high = 0x8F; // past U+10FFFF
        } else {
            return false; // a continuation byte first, C0, C1 or F5-FF
        }
        if (n - i < length)
            return false;
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t k = 2; k < length; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if (c < 0x80 || c > 0xBF)
                return false;
        }
        i += length;
    }
    return true;
}

QString DecodeText(std::string_view bytes) {
    if (IsUtf8Text(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return FromWindows1252(bytes);
}

std::size_t CharStart(std::string_view bytes, std::size_t pos, bool utf8) {
    pos = std::min(pos, bytes.size());
    while (utf8 && pos > 0 && pos < bytes.size() && IsContinuation(bytes[pos]))
        --pos;
    return pos;
}

std::size_t NextCharStart(std::string_view bytes, std::size_t pos, bool utf8) {
    if (pos >= bytes.size())
        return bytes.size();
    ++pos;
    while (utf8 && pos < bytes.size() && IsContinuation(bytes[pos]))
        ++pos;
    return pos;
}

} // namespace platform
