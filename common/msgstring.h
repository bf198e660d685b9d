// CMsgString: a string that printf-style text is appended to, from a literal format or
// from a string-table entry.
#pragma once

#include "platform/wintypes.h"

#include <cstdarg>
#include <string>

class CMsgString : public std::string {
public:
    CMsgString() = default;
    CMsgString(const std::string& s) : std::string(s) {}
    CMsgString(const char* s) : std::string(s ? s : "") {}
    CMsgString& operator=(const char* s) {
        assign(s ? s : "");
        return *this;
    }
    CMsgString& operator=(const std::string& s) {
        assign(s);
        return *this;
    }

    // Appends the formatted text (at most 2047 characters, cut beyond) and returns the
    // length of the piece appended.
    int AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same with the text of string-table entry id as the format; an id without text
    // appends nothing and returns 0.
    int AppendFormatId(UINT id, ...);

    int AppendFormatV(const char* format, va_list args);
};

// The size of the buffer a single formatting call writes into.
inline constexpr int kMsgBufferSize = 2048;
