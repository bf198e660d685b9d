// Byte strings in INI values: two hexadecimal digits per byte.
#pragma once

#include <string>

// Reads section/key of the INI file at path as hexadecimal bytes into bytes. Digits are
// read in either case; any other character counts as 0; an odd last digit is the high
// half of the last byte. A missing key gives an empty byte string.
void GetIniBytes(const std::string& path, const char* section, const char* key, std::string& bytes);

// Writes bytes as lower-case hexadecimal digits (an empty string writes an empty value).
void PutIniBytes(const std::string& path, const char* section, const char* key,
                 const std::string& bytes);

// The value of a hexadecimal digit in either case, or -1 for any other character.
int HexDigitValue(char c);

// The conversions themselves, for callers that hold the text already.
std::string HexToBytes(const std::string& text);
std::string BytesToHex(const std::string& bytes);
