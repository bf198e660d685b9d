// CFF font programs cut down for the PDF writer: a CID-keyed CFF holding given glyphs of a
// face's CFF table, the glyph at position i under CID i.
//
// PDF embeds such a program (FontFile3, CIDFontType0C) for one encoding of a face, so the
// one-byte codes are the CIDs themselves and the document carries only the glyphs used.
// The global and local subroutines go in whole, so the glyph programs need no rewriting;
// a name-keyed face becomes a CID-keyed one with one font dictionary.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The program for glyphs (glyph numbers of cff; glyph 0, .notdef, where a number is out of
// range); nullopt when the table cannot be read.
std::optional<std::string> SubsetCff(const QByteArray& cff, const std::string& name,
                                     const std::vector<std::uint32_t>& glyphs);

} // namespace platform
