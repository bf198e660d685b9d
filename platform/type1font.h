// Type 1 font programs for the PDF writer: the file of a face, its glyph names, and the
// program cut down to the glyphs a document uses.
//
// Qt draws Type 1 faces (the .t1 and .pfb files fontconfig offers for "Courier New" and
// other usual names on Debian) through FreeType but gives neither their file nor their
// glyph names. The file is found through fontconfig by family and style, and taken only
// when its glyphs, in FreeType's order, are the ones Qt laid out.
// Read: PFB (segmented), PFA (hexadecimal) and binary (.t1) files.
#pragma once

#include <QRawFont>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Type1Font {
    std::string fontName;                // its /FontName
    double bbox[4] = {0, 0, 1000, 1000}; // /FontBBox, in glyph units (thousandths of the em)
    double italicAngle = 0;
    bool fixedPitch = false;
    std::string clear;                   // the clear text, up to "eexec" and its line end
    std::string decrypted;               // the eexec part, decrypted
    std::vector<std::string> glyphNames; // by glyph index, as FreeType numbers them
    // Where each glyph's CharStrings entry lies in decrypted (from, to), by glyph index.
    std::vector<std::pair<std::size_t, std::size_t>> entries;
    std::size_t countAt = 0; // the CharStrings count in decrypted, and its length
    std::size_t countLen = 0;
    bool composites = false; // a glyph is built of others (seac): the program stays whole
};

// The Type 1 program of a face Qt drew without font tables, if it can be found and read.
std::optional<Type1Font> FindType1Font(const QRawFont& raw);

// A Type 1 program read from a file; nullopt when the file is not one.
std::optional<Type1Font> ReadType1Font(const std::string& path);

// The program with only the glyphs keep marks (and .notdef), encrypted again, as PDF's
// FontFile holds it: clear text (length1 bytes), then the encrypted part (length2).
std::string Type1Program(const Type1Font& font, const std::vector<bool>& keep, std::size_t& length1,
                         std::size_t& length2);

} // namespace platform
