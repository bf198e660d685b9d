// Text between byte strings and Qt.
#include "ui/uitext.h"

#include <QByteArray>

QString ToQt(const std::string& bytes) {
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const QString utf8 = QString::fromUtf8(raw);
    if (utf8.toUtf8() == raw)
        return utf8;
    // Windows-1252 gives 0x80-0x9F printable characters; the rest equal their code points.
    static const char16_t k80[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (const unsigned char c : bytes)
        out += QChar(c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : char16_t(c));
    return out;
}

std::string FromQt(const QString& text) {
    return text.toUtf8().toStdString();
}
