// Type 1 font programs for the PDF writer.
//
// Design notes. A program is clear text up to "eexec", then a part encrypted with the
// eexec cipher (key 55665), then 512 zeros and "cleartomark". The decrypted part holds the
// Private dictionary and the CharStrings dictionary: entries "/name length RD <bytes> ND",
// the bytes each encrypted again (key 4330). FreeType numbers the glyphs in the order of
// those entries, with .notdef swapped to number 0; Qt's glyph indexes are those numbers.
// A subset keeps the entries of the glyphs used and everything else (the Subrs among
// it), and is encrypted again; PDF does not need the zeros at the end.
#include "platform/type1font.h"

#include <QFile>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr std::uint16_t kEexecKey = 55665;
constexpr std::uint16_t kCharStringKey = 4330;

std::string Decrypt(const std::string& in, std::uint16_t r) {
    std::string out(in.size(), '\0');
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        out[i] = static_cast<char>(c ^ (r >> 8));
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    }
    return out;
}

std::string Encrypt(const std::string& in, std::uint16_t r) {
    std::string out(in.size(), '\0');
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(static_cast<unsigned char>(in[i]) ^ (r >> 8));
        out[i] = static_cast<char>(c);
        r = static_cast<std::uint16_t>((c + r) * 52845u + 22719u);
    }
    return out;
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Splits a file into its clear text and its encrypted part (binary); FALSE when it is not
// a Type 1 program.
bool SplitProgram(const std::string& file, std::string& clear, std::string& encrypted) {
    if (file.size() > 6 && static_cast<unsigned char>(file[0]) == 0x80) {
        // PFB: segments of type 1 (text), 2 (binary) and 3 (end), each with its length.
        std::size_t at = 0;
        bool binarySeen = false;
        while (at + 2 <= file.size() && static_cast<unsigned char>(file[at]) == 0x80) {
            const int type = file[at + 1];
            if (type == 3 || at + 6 > file.size())
                break;
            std::size_t length = 0;
            for (int k = 3; k >= 0; --k)
                length = (length << 8) | static_cast<unsigned char>(file[at + 2 + k]);
            at += 6;
            if (length > file.size() - at)
                return false;
            if (type == 1 && !binarySeen)
                clear.append(file, at, length);
            else if (type == 2)
                encrypted.append(file, at, length);
            binarySeen = binarySeen || type == 2;
            at += length;
        }
        return !clear.empty() && !encrypted.empty();
    }
    if (file.rfind("%!", 0) != 0)
        return false;
    std::size_t at = file.find("eexec");
    if (at == std::string::npos)
        return false;
    at += 5;
    // The trailer: 512 zeros (in lines) before cleartomark.
    std::size_t end = file.rfind("cleartomark");
    if (end == std::string::npos || end < at)
        end = file.size();
    for (int zeros = 0; end > at && zeros < 512;) {
        const char c = file[end - 1];
        if (c == '0')
            ++zeros;
        else if (!IsSpace(c))
            break;
        --end;
    }
    // Hexadecimal (PFA) or binary after the line end.
    std::size_t start = at;
    while (start < end && IsSpace(file[start]))
        ++start;
    bool hex = end - start >= 4;
    for (std::size_t i = start; hex && i < start + 4; ++i)
        hex = HexDigit(file[i]) >= 0;
    if (hex) {
        int high = -1;
        for (std::size_t i = start; i < end; ++i) {
            const int d = HexDigit(file[i]);
            if (d < 0)
                continue;
            if (high < 0) {
                high = d;
            } else {
                encrypted += static_cast<char>(high * 16 + d);
                high = -1;
            }
        }
    } else {
        // One line end (CR, LF or CR LF) or blank: the binary may begin with such bytes.
        start = at;
        if (start + 1 < end && file[start] == '\r' && file[start + 1] == '\n')
            start += 2;
        else if (start < end && IsSpace(file[start]))
            ++start;
        encrypted.assign(file, start, end - start);
    }
    clear.assign(file, 0, at);
    clear += '\n';
    return encrypted.size() > 4;
}

// Reads the CharStrings dictionary: the glyph names and where their entries lie.
bool ReadCharStrings(Type1Font& font) {
    const std::string& p = font.decrypted;
    int lenIV = 4;
    if (const std::size_t at = p.find("/lenIV"); at != std::string::npos)
        lenIV = std::atoi(p.c_str() + at + 6);
    std::size_t at = p.find("/CharStrings");
    if (at == std::string::npos)
        return false;
    at += 12;
    while (at < p.size() && IsSpace(p[at]))
        ++at;
    font.countAt = at;
    while (at < p.size() && p[at] >= '0' && p[at] <= '9')
        ++at;
    font.countLen = at - font.countAt;
    at = p.find("begin", at);
    if (at == std::string::npos || font.countLen == 0)
        return false;
    at += 5;
    const auto skipSpace = [&] {
        while (at < p.size() && IsSpace(p[at]))
            ++at;
    };
    const auto token = [&] {
        skipSpace();
        const std::size_t from = at;
        while (at < p.size() && !IsSpace(p[at]))
            ++at;
        return p.substr(from, at - from);
    };
    for (;;) {
        skipSpace();
        if (at >= p.size() || p[at] != '/')
            break;
        const std::size_t from = at;
        const std::string name = token().substr(1);
        const std::string length = token();
        token(); // RD or -|
        const long n = std::strtol(length.c_str(), nullptr, 10);
        if (n < 0 || at + 1 + static_cast<std::size_t>(n) > p.size())
            return false;
        const std::string charString =
            Decrypt(p.substr(at + 1, static_cast<std::size_t>(n)), kCharStringKey);
        at += 1 + static_cast<std::size_t>(n);
        if (token() == "noaccess") // ND, |- or "noaccess def"
            token();
        // seac (escape 12, 6) draws a glyph from two others by their standard codes.
        for (std::size_t i = lenIV < 0 ? 0 : static_cast<std::size_t>(lenIV);
             i < charString.size();) {
            const auto v = static_cast<unsigned char>(charString[i]);
            if (v >= 32) {
                i += v <= 246 ? 1 : v <= 254 ? 2 : 5;
            } else if (v == 12) {
                font.composites =
                    font.composites || (i + 1 < charString.size() && charString[i + 1] == 6);
                i += 2;
            } else {
                ++i;
            }
        }
        font.glyphNames.push_back(name);
        font.entries.emplace_back(from, at);
    }
    // FreeType's glyph 0 is .notdef.
    for (std::size_t i = 1; i < font.glyphNames.size(); ++i) {
        if (font.glyphNames[i] == ".notdef") {
            std::swap(font.glyphNames[0], font.glyphNames[i]);
            std::swap(font.entries[0], font.entries[i]);
            break;
        }
    }
    return !font.glyphNames.empty() && font.glyphNames[0] == ".notdef";
}

// The number at or after at (past blanks and brackets), whatever the locale; returns where
// it ends.
std::size_t ReadNumber(const std::string& t, std::size_t at, double& v) {
    while (at < t.size() && (IsSpace(t[at]) || t[at] == '{' || t[at] == '['))
        ++at;
    const auto [end, error] = std::from_chars(t.data() + at, t.data() + t.size(), v);
    return error == std::errc() ? static_cast<std::size_t>(end - t.data()) : at;
}

// The font's name, bounding box and italic angle from its clear text.
void ReadFontInfo(Type1Font& font) {
    const std::string& t = font.clear;
    if (std::size_t at = t.find("/FontName"); at != std::string::npos) {
        at = t.find('/', at + 9);
        if (at != std::string::npos) {
            std::size_t end = ++at;
            while (end < t.size() && !IsSpace(t[end]) && !std::strchr("/[]{}()<>%", t[end]))
                ++end;
            font.fontName = t.substr(at, end - at);
        }
    }
    if (std::size_t at = t.find("/FontBBox"); at != std::string::npos) {
        at += 9;
        for (double& v : font.bbox)
            at = ReadNumber(t, at, v);
    }
    if (const std::size_t at = t.find("/ItalicAngle"); at != std::string::npos)
        ReadNumber(t, at + 12, font.italicAngle);
    if (const std::size_t at = t.find("/isFixedPitch"); at != std::string::npos)
        font.fixedPitch = t.compare(at + 13, 5, " true") == 0;
}

// Whether the program's glyphs are the face's: the letters sit at the indexes Qt gives.
bool SameGlyphs(const Type1Font& font, const QRawFont& raw) {
    int letters = 0;
    for (char c = 'A'; c <= 'z'; ++c) {
        if (c > 'Z' && c < 'a')
            continue;
        const QList<quint32> g = raw.glyphIndexesForString(QString(QLatin1Char(c)));
        if (g.size() != 1 || g[0] == 0)
            continue;
        if (g[0] >= font.glyphNames.size() || font.glyphNames[g[0]] != std::string(1, c))
            return false;
        ++letters;
    }
    return letters > 0;
}

} // namespace

std::optional<Type1Font> ReadType1Font(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly) || file.size() > (16 << 20))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    Type1Font font;
    std::string encrypted;
    if (!SplitProgram(bytes.toStdString(), font.clear, encrypted))
        return std::nullopt;
    font.decrypted = Decrypt(encrypted, kEexecKey);
    if (!ReadCharStrings(font))
        return std::nullopt;
    ReadFontInfo(font);
    return font;
}

std::optional<Type1Font> FindType1Font(const QRawFont& raw) {
    const QByteArray family = raw.familyName().toUtf8();
    const QByteArray style = raw.styleName().toUtf8();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    if (!style.isEmpty())
        FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>(style.constData()));
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("Type 1"));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    std::optional<Type1Font> found;
    for (int i = 0; fonts && i < fonts->nfont && !found; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        found = ReadType1Font(reinterpret_cast<const char*>(file));
        if (found && !SameGlyphs(*found, raw))
            found.reset();
    }
    if (fonts)
        FcFontSetDestroy(fonts);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

std::string Type1Program(const Type1Font& font, const std::vector<bool>& keep, std::size_t& length1,
                         std::size_t& length2) {
    std::string plain;
    if (font.composites) {
        plain = font.decrypted;
    } else {
        const std::string& p = font.decrypted;
        std::vector<std::size_t> kept;
        for (std::size_t g = 0; g < font.entries.size(); ++g) {
            if (g == 0 || (g < keep.size() && keep[g]))
                kept.push_back(g);
        }
        // The dictionary's count, what lies between it and the first entry, the entries
        // kept, and all after the last entry.
        std::size_t first = p.size();
        std::size_t last = 0;
        for (const auto& [from, to] : font.entries) {
            first = std::min(first, from);
            last = std::max(last, to);
        }
        plain.assign(p, 0, font.countAt);
        plain += std::to_string(kept.size());
        plain.append(p, font.countAt + font.countLen, first - font.countAt - font.countLen);
        for (const std::size_t g : kept) {
            plain.append(p, font.entries[g].first, font.entries[g].second - font.entries[g].first);
            plain += '\n';
        }
        plain.append(p, last, std::string::npos);
    }
    const std::string encrypted = Encrypt(plain, kEexecKey);
    length1 = font.clear.size();
    length2 = encrypted.size();
    return font.clear + encrypted;
}

} // namespace platform
