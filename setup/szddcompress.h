// SZDD compression of distribution files, the format the installer expands.
//
// The format: an 8-byte signature, the mode 'A', the last character of the file name that
// the compressed name lacks (0 when none), the expanded length in 32 bits little-endian,
// then LZSS data over a 4096-byte window of blanks whose first byte lands at 4080: a flag
// byte per 8 tokens (bit set: a literal byte), a match being 12 bits of window position
// and 4 bits of length - 3.
#pragma once

#include <string>

// The SZDD form of data; missing is the name character the compressed name replaces.
// Data of 4 GiB or more cannot be described by the header and gives "".
std::string SzddCompress(const std::string& data, char missing);

// The name a compressed file gets: the last character of an extension replaced by '_'
// ("license.txt" gives "license.tx_"), or "._" appended to a name without an extension.
// missing gets the replaced character, or 0.
std::string SzddCompressedName(const std::string& name, char& missing);
