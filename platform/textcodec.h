// Text bytes as characters: how byte strings cross to Qt for showing or drawing, and
// where they may be cut without splitting a character.
//
// Stands in for: the ANSI code page (Windows-1252) in which the byte-string calls of GDI
// and USER read their text.
// Built on: QString (UTF-16) and a Windows-1252 table of our own.
// Differences:
// - bytes that form valid UTF-8 are read as UTF-8, since Linux clients send UTF-8; any
//   other bytes are read as Windows-1252, one byte one character, so no byte is lost;
// - the choice is made for the whole string: a string cut inside a UTF-8 sequence is not
//   valid UTF-8 and shows all of its bytes as Windows-1252.
#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

namespace platform {

// The characters of bytes: UTF-8 when the bytes are valid UTF-8 (no overlong forms,
// surrogates or code points past U+10FFFF), else each byte as its Windows-1252 character.
QString DecodeText(std::string_view bytes);

// Whether DecodeText reads the bytes as UTF-8.
bool IsUtf8Text(std::string_view bytes);

// Character boundaries as DecodeText sees them: utf8 is IsUtf8Text of the whole string
// (its UTF-8 sequences are the characters), else every byte is one character. The start
// of the character holding pos, and the start of the character after it (at most the
// size).
std::size_t CharStart(std::string_view bytes, std::size_t pos, bool utf8);
std::size_t NextCharStart(std::string_view bytes, std::size_t pos, bool utf8);

} // namespace platform
