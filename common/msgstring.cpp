// CMsgString formatting.
#include "common/msgstring.h"

#include "common/stringtable.h"

#include <cstdio>

int CMsgString::AppendFormatV(const char* format, va_list args) {
    if (!format || !*format)
        return 0;
    char buf[kMsgBufferSize];
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    // A negative result is an encoding error, zero an empty text; neither changes the string.
    if (n <= 0)
        return 0;
    // vsnprintf reports what the text would have needed; we keep what fitted.
    const int kept = n < kMsgBufferSize ? n : kMsgBufferSize - 1;
    // The buffer's last byte holds the terminator, so a text needing 3000 characters adds 2047.
    append(buf, static_cast<std::size_t>(kept));
    return kept;
}

int CMsgString::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = AppendFormatV(format, args);
    va_end(args);
    return n;
}

int CMsgString::AppendFormatId(UINT id, ...) {
    // The local string keeps the characters behind c_str() alive until AppendFormatV has read
    // them.
    const std::string format = LoadString(id);
    if (format.empty())
        return 0;
    va_list args;
    va_start(args, id);
    const int n = AppendFormatV(format.c_str(), args);
    va_end(args);
    return n;
}
