// CFF font programs cut down for the PDF writer.
//
// Design notes. A CFF table is a header and four INDEXes (names, Top DICTs, strings,
// global subroutines), then what the Top DICT points to by offset: the CharStrings INDEX,
// the Private DICT and its local subroutines, and for a CID-keyed face the font DICTs
// (FDArray) and the glyphs' choice among them (FDSelect). The subset is written as a
// CID-keyed font: registry Adobe, ordering Identity, the glyphs in the order asked for
// under CIDs 0, 1, ... (charset), each with its source's font DICT. Every offset is
// written as a five-byte number, so the DICTs' sizes are known before the offsets are.
// A name-keyed face keeps its FontMatrix in the Top DICT, which its one font DICT, having
// none, takes (MuPDF measures the glyphs by the Top DICT's matrix).
// Not handled: Type 2 glyphs that end by drawing two standard-encoded glyphs (endchar
// with four operands) need a name-keyed font; such a glyph loses its parts.
#include "platform/cffsubset.h"

#include <algorithm>
#include <array>

namespace platform {

namespace {

struct Span {
    std::size_t from = 0;
    std::size_t to = 0;
};

// An operator of a DICT with its operands: the bytes as they stand, and the integers.
struct DictEntry {
    int op = 0; // 1200 + b for the two-byte operators 12 b
    std::string bytes;
    std::vector<std::int32_t> values;
};

// The private dictionary and local subroutines of a font DICT.
struct SubFont {
    std::vector<DictEntry> fontDict;
    std::vector<DictEntry> privateDict;
    std::string subrs; // the INDEX as it stands, or empty
};

enum Op {
    kCharset = 15,
    kEncoding = 16,
    kCharStrings = 17,
    kPrivate = 18,
    kSubrs = 19,
    kUniqueId = 13,
    kXuid = 14,
    kCharstringType = 1206,
    kFontMatrix = 1207,
    kRos = 1230,
    kCidCount = 1234,
    kFdArray = 1236,
    kFdSelect = 1237,
};

unsigned Byte(const std::string& d, std::size_t at) {
    return static_cast<unsigned char>(d[at]);
}

// An INDEX at at: its items, and where it ends. FALSE when it does not fit in d.
bool ReadIndex(const std::string& d, std::size_t at, std::vector<Span>& items, std::size_t& end) {
    items.clear();
    if (at + 2 > d.size())
        return false;
    const std::size_t count = Byte(d, at) << 8 | Byte(d, at + 1);
    if (count == 0) {
        end = at + 2;
        return true;
    }
    if (at + 3 > d.size())
        return false;
    const unsigned offSize = Byte(d, at + 2);
    if (offSize < 1 || offSize > 4 || at + 3 + (count + 1) * offSize > d.size())
        return false;
    const std::size_t base = at + 3 + (count + 1) * offSize - 1;
    std::vector<std::size_t> offsets(count + 1);
    for (std::size_t i = 0; i <= count; ++i) {
        std::size_t v = 0;
        for (unsigned k = 0; k < offSize; ++k)
            v = v << 8 | Byte(d, at + 3 + i * offSize + k);
        if (v < 1 || (i > 0 && v < offsets[i - 1]) || base + v > d.size())
            return false;
        offsets[i] = v;
    }
    for (std::size_t i = 0; i < count; ++i)
        items.push_back({base + offsets[i], base + offsets[i + 1]});
    end = base + offsets[count];
    return true;
}

std::string WriteIndex(const std::vector<std::string>& items) {
    std::string out;
    out += static_cast<char>(items.size() >> 8);
    out += static_cast<char>(items.size() & 0xFF);
    if (items.empty())
        return out;
    std::size_t total = 1;
    for (const std::string& item : items)
        total += item.size();
    const unsigned offSize = total < 0x100 ? 1 : total < 0x10000 ? 2 : total < 0x1000000 ? 3 : 4;
    out += static_cast<char>(offSize);
    std::size_t offset = 1;
    const auto put = [&](std::size_t v) {
        for (int k = static_cast<int>(offSize) - 1; k >= 0; --k)
            out += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    put(offset);
    for (const std::string& item : items) {
        offset += item.size();
        put(offset);
    }
    for (const std::string& item : items)
        out += item;
    return out;
}

// The operators of a DICT; FALSE when its bytes are not one.
bool ReadDict(const std::string& d, Span s, std::vector<DictEntry>& out) {
    out.clear();
    std::size_t start = s.from;
    std::vector<std::int32_t> values;
    for (std::size_t i = s.from; i < s.to;) {
        const unsigned b = Byte(d, i);
        const auto need = [&](std::size_t n) { return i + n <= s.to; };
        if (b <= 21) {
            int op = static_cast<int>(b);
            ++i;
            if (b == 12) {
                if (!need(1))
                    return false;
                op = 1200 + static_cast<int>(Byte(d, i++));
            }
            out.push_back({op, d.substr(start, i - start), std::move(values)});
            values.clear();
            start = i;
        } else if (b == 28) {
            if (!need(3))
                return false;
            values.push_back(static_cast<std::int16_t>(Byte(d, i + 1) << 8 | Byte(d, i + 2)));
            i += 3;
        } else if (b == 29) {
            if (!need(5))
                return false;
            values.push_back(static_cast<std::int32_t>(Byte(d, i + 1) << 24 | Byte(d, i + 2) << 16 |
                                                       Byte(d, i + 3) << 8 | Byte(d, i + 4)));
            i += 5;
        } else if (b == 30) { // a real: nibbles up to an 0xF one
            values.push_back(0);
            for (++i;; ++i) {
                if (!need(1))
                    return false;
                const unsigned v = Byte(d, i);
                if ((v >> 4) == 0xF || (v & 0xF) == 0xF) {
                    ++i;
                    break;
                }
            }
        } else if (b >= 32 && b <= 246) {
            values.push_back(static_cast<std::int32_t>(b) - 139);
            ++i;
        } else if (b >= 247 && b <= 254) {
            if (!need(2))
                return false;
            const auto w = static_cast<std::int32_t>((b <= 250 ? b - 247 : b - 251) * 256 +
                                                     Byte(d, i + 1) + 108);
            values.push_back(b <= 250 ? w : -w);
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

const DictEntry* Find(const std::vector<DictEntry>& dict, int op) {
    for (const DictEntry& e : dict) {
        if (e.op == op)
            return &e;
    }
    return nullptr;
}

void PutNumber(std::string& s, std::int32_t v) {
    s += static_cast<char>(29);
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((static_cast<std::uint32_t>(v) >> shift) & 0xFF);
}

void PutOp(std::string& s, int op) {
    if (op >= 1200) {
        s += static_cast<char>(12);
        s += static_cast<char>(op - 1200);
    } else {
        s += static_cast<char>(op);
    }
}

// The Private DICT at span of d and the local subroutines it points to.
bool ReadPrivate(const std::string& d, const DictEntry* entry, SubFont& font) {
    if (!entry || entry->values.size() != 2 || entry->values[0] < 0 || entry->values[1] < 0)
        return false;
    const auto size = static_cast<std::size_t>(entry->values[0]);
    const auto at = static_cast<std::size_t>(entry->values[1]);
    if (at + size > d.size() || !ReadDict(d, {at, at + size}, font.privateDict))
        return false;
    if (const DictEntry* subrs = Find(font.privateDict, kSubrs)) {
        std::vector<Span> items;
        std::size_t end = 0;
        if (subrs->values.size() != 1 || subrs->values[0] < 0 ||
            !ReadIndex(d, at + static_cast<std::size_t>(subrs->values[0]), items, end))
            return false;
        font.subrs = d.substr(at + static_cast<std::size_t>(subrs->values[0]),
                              end - at - static_cast<std::size_t>(subrs->values[0]));
    }
    return true;
}

// The font DICT of each glyph of a CID-keyed face.
bool ReadFdSelect(const std::string& d, std::size_t at, std::size_t glyphs,
                  std::vector<unsigned>& fdOf) {
    fdOf.assign(glyphs, 0);
    if (at >= d.size())
        return false;
    if (Byte(d, at) == 0) {
        if (at + 1 + glyphs > d.size())
            return false;
        for (std::size_t g = 0; g < glyphs; ++g)
            fdOf[g] = Byte(d, at + 1 + g);
        return true;
    }
    if (Byte(d, at) != 3 || at + 3 > d.size())
        return false;
    const std::size_t ranges = Byte(d, at + 1) << 8 | Byte(d, at + 2);
    if (at + 3 + ranges * 3 + 2 > d.size())
        return false;
    for (std::size_t r = 0; r < ranges; ++r) {
        const std::size_t p = at + 3 + r * 3;
        const std::size_t first = Byte(d, p) << 8 | Byte(d, p + 1);
        const std::size_t next = Byte(d, p + 3) << 8 | Byte(d, p + 4);
        for (std::size_t g = first; g < next && g < glyphs; ++g)
            fdOf[g] = Byte(d, p + 2);
    }
    return true;
}

// A DICT's operators but those left out, as they stand.
std::string CopyDict(const std::vector<DictEntry>& dict, std::initializer_list<int> leftOut) {
    std::string out;
    for (const DictEntry& e : dict) {
        if (std::find(leftOut.begin(), leftOut.end(), e.op) == leftOut.end())
            out += e.bytes;
    }
    return out;
}

} // namespace

std::optional<std::string> SubsetCff(const QByteArray& table, const std::string& name,
                                     const std::vector<std::uint32_t>& glyphs) {
    // The source: header, INDEXes, Top DICT, glyphs and font DICTs.
    const std::string d(table.constData(), static_cast<std::size_t>(table.size()));
    if (d.size() < 4 || Byte(d, 0) != 1)
        return std::nullopt;
    std::vector<Span> names;
    std::vector<Span> tops;
    std::vector<Span> strings;
    std::vector<Span> gsubrs;
    std::size_t at = Byte(d, 2);
    std::size_t gsubrsAt = 0;
    if (!ReadIndex(d, at, names, at) || !ReadIndex(d, at, tops, at) || tops.empty() ||
        !ReadIndex(d, at, strings, gsubrsAt) || !ReadIndex(d, gsubrsAt, gsubrs, at))
        return std::nullopt;
    const std::string globalSubrs = d.substr(gsubrsAt, at - gsubrsAt);
    std::vector<DictEntry> top;
    if (!ReadDict(d, tops[0], top))
        return std::nullopt;
    const DictEntry* charStrings = Find(top, kCharStrings);
    const DictEntry* type = Find(top, kCharstringType);
    std::vector<Span> sourceGlyphs;
    std::size_t end = 0;
    if (!charStrings || charStrings->values.size() != 1 || charStrings->values[0] < 0 ||
        (type && (type->values.size() != 1 || type->values[0] != 2)) ||
        !ReadIndex(d, static_cast<std::size_t>(charStrings->values[0]), sourceGlyphs, end) ||
        sourceGlyphs.empty())
        return std::nullopt;
    const bool cidKeyed = Find(top, kRos) != nullptr;
    std::vector<SubFont> subFonts;
    std::vector<unsigned> fdOf(sourceGlyphs.size(), 0);
    if (cidKeyed) {
        const DictEntry* fdArray = Find(top, kFdArray);
        const DictEntry* fdSelect = Find(top, kFdSelect);
        std::vector<Span> fds;
        if (!fdArray || !fdSelect || fdArray->values.size() != 1 || fdSelect->values.size() != 1 ||
            fdArray->values[0] < 0 || fdSelect->values[0] < 0 ||
            !ReadIndex(d, static_cast<std::size_t>(fdArray->values[0]), fds, end) ||
            !ReadFdSelect(d, static_cast<std::size_t>(fdSelect->values[0]), sourceGlyphs.size(),
                          fdOf))
            return std::nullopt;
        for (const Span& fd : fds) {
            SubFont font;
            if (!ReadDict(d, fd, font.fontDict) ||
                !ReadPrivate(d, Find(font.fontDict, kPrivate), font))
                return std::nullopt;
            subFonts.push_back(std::move(font));
        }
        for (const unsigned fd : fdOf) {
            if (fd >= subFonts.size())
                return std::nullopt;
        }
    } else {
        SubFont font;
        if (!ReadPrivate(d, Find(top, kPrivate), font))
            return std::nullopt;
        subFonts.push_back(std::move(font));
    }

    // The parts of the subset that need no offsets.
    const auto n = static_cast<std::int32_t>(glyphs.size());
    std::vector<std::string> charStringItems;
    std::string fdSelect(1, '\0');
    for (const std::uint32_t glyph : glyphs) {
        const std::size_t g = glyph < sourceGlyphs.size() ? glyph : 0;
        charStringItems.push_back(
            d.substr(sourceGlyphs[g].from, sourceGlyphs[g].to - sourceGlyphs[g].from));
        fdSelect += static_cast<char>(fdOf[g]);
    }
    const std::string charStringIndex = WriteIndex(charStringItems);
    // CIDs 1 .. n-1 for glyphs 1 .. n-1: one range.
    std::string charset(1, '\0');
    if (n > 1)
        charset = std::string{'\x02', '\0', '\x01', static_cast<char>((n - 2) >> 8),
                              static_cast<char>((n - 2) & 0xFF)};
    const std::string nameIndex = WriteIndex({name});
    const std::string stringIndex = WriteIndex({"Adobe", "Identity"});
    std::vector<std::string> privates;
    for (const SubFont& font : subFonts) {
        std::string p = CopyDict(font.privateDict, {kSubrs});
        if (!font.subrs.empty()) {
            PutNumber(p, static_cast<std::int32_t>(p.size() + 6));
            PutOp(p, kSubrs);
        }
        privates.push_back(p);
    }

    // The Top DICT and the font DICTs: their sizes do not depend on the offsets in them.
    const auto buildTop = [&](std::int32_t charsetAt, std::int32_t charStringsAt,
                              std::int32_t fdArrayAt, std::int32_t fdSelectAt) {
        std::string t;
        PutNumber(t, 391); // "Adobe", the first string of the String INDEX
        PutNumber(t, 392); // "Identity"
        PutNumber(t, 0);
        PutOp(t, kRos);
        t += CopyDict(top, {0,         1,        2,         3,         4,
                            kUniqueId, kXuid,    kCharset,  kEncoding, kCharStrings,
                            kPrivate,  1200,     1220,      1221,      1222,
                            kRos,      1231,     1232,      1233,      kCidCount,
                            1235,      kFdArray, kFdSelect, 1238});
        PutNumber(t, n);
        PutOp(t, kCidCount);
        PutNumber(t, charsetAt);
        PutOp(t, kCharset);
        PutNumber(t, charStringsAt);
        PutOp(t, kCharStrings);
        PutNumber(t, fdArrayAt);
        PutOp(t, kFdArray);
        PutNumber(t, fdSelectAt);
        PutOp(t, kFdSelect);
        return WriteIndex({t});
    };
    const auto buildFdArray = [&](std::size_t privatesAt) {
        std::vector<std::string> dicts;
        for (std::size_t i = 0; i < subFonts.size(); ++i) {
            std::string f = CopyDict(subFonts[i].fontDict, {kPrivate, 1238});
            PutNumber(f, static_cast<std::int32_t>(privates[i].size()));
            PutNumber(f, static_cast<std::int32_t>(privatesAt));
            PutOp(f, kPrivate);
            dicts.push_back(f);
            privatesAt += privates[i].size() + subFonts[i].subrs.size();
        }
        return WriteIndex(dicts);
    };

    // Layout: header, INDEXes, charset, FDSelect, CharStrings, FDArray, the privates.
    const std::string header("\x01\x00\x04\x04", 4);
    const std::size_t topSize = buildTop(0, 0, 0, 0).size();
    const std::size_t charsetAt =
        header.size() + nameIndex.size() + topSize + stringIndex.size() + globalSubrs.size();
    const std::size_t fdSelectAt = charsetAt + charset.size();
    const std::size_t charStringsAt = fdSelectAt + fdSelect.size();
    const std::size_t fdArrayAt = charStringsAt + charStringIndex.size();
    const std::size_t privatesAt = fdArrayAt + buildFdArray(0).size();
    std::string out =
        header + nameIndex +
        buildTop(static_cast<std::int32_t>(charsetAt), static_cast<std::int32_t>(charStringsAt),
                 static_cast<std::int32_t>(fdArrayAt), static_cast<std::int32_t>(fdSelectAt)) +
        stringIndex + globalSubrs + charset + fdSelect + charStringIndex + buildFdArray(privatesAt);
    for (std::size_t i = 0; i < subFonts.size(); ++i)
        out += privates[i] + subFonts[i].subrs;
    return out;
}

} // namespace platform
