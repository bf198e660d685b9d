// Byte strings in INI values.
#include "common/inibytes.h"

#include "common/inifile.h"

#include <algorithm>

// Turns byte strings into hexadecimal text and back, so that an INI value, which is text, can hold
// them. Reading and writing a key are each one such conversion around a CIniFile made for that
// single call.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string HexToBytes(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() / 2 + 1);
    // Two characters make one byte, the first its high half: "4a7" gives 0x4a and then 0x70.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // Any other character counts as 0.
        int b = std::max(0, HexDigitValue(text[i])) << 4;
        if (i + 1 < text.size())
            b |= std::max(0, HexDigitValue(text[i + 1]));
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

std::string BytesToHex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // Where char is signed, a byte from 0x80 up is negative, and its shifted value would index
        // before kDigits.
        const auto b = static_cast<unsigned char>(c);
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0x0F]);
    }
    return text;
}

void GetIniBytes(const std::string& path, const char* section, const char* key,
                 std::string& bytes) {
    bytes = HexToBytes(CIniFile(path).GetString(section, key));
}

void PutIniBytes(const std::string& path, const char* section, const char* key,
                 const std::string& bytes) {
    CIniFile(path).WriteString(section, key, BytesToHex(bytes).c_str());
}
