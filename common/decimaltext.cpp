// Decimal text through the C locale.
#include "common/decimaltext.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace {

// The C locale, made once: strtod_l reads through it without touching the process locale,
// which other code (and Qt) set from the environment.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

} // namespace

std::string FormatDecimal(double value) {
    // to_chars with a precision is "%g" in the C locale.
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, result.ptr);
}

double ReadDecimal(const std::string& text) {
    return strtod_l(text.c_str(), nullptr, CLocale());
}

bool ParseDecimal(const std::string& text, double& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const double v = strtod_l(text.c_str(), &end, CLocale());
    if (end == text.c_str() || *end != '\0' || errno != 0 || !std::isfinite(v))
        return false;
    out = v;
    return true;
}
