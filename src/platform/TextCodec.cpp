/*
 * Converts between QString and bytes in either UTF-8 or Windows-1252. Windows-1252 is done by
 * hand: bytes 0x80 to 0x9F go through the 32-entry table, and every other byte maps to the code
 * point of the same value.
 */
#include "platform/TextCodec.h"

#include <array>

namespace zsv {

namespace {
// Code points of bytes 0x80..0x9F in Windows-1252; 0 marks the five unassigned bytes,
// which map to the C1 control of the same value (as Windows itself does).
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

QByteArray TextCodec::toWin1252(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        // These code units have the same byte value in Windows-1252.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.append(static_cast<char>(c));
            continue;
        }
        char mapped = '?';
        // Any other UTF-16 unit is searched for in the table. A zero entry matches the C1 control
        // of its own byte value, so those bytes survive a trip through fromWin1252 and back.
        for (int i = 0; i < 32; ++i) {
            if (kHigh[i] == c || (kHigh[i] == 0 && c == 0x80 + i)) {
                mapped = static_cast<char>(0x80 + i);
                break;
            }
        }
        // Unmappable units, including each half of a surrogate pair, become '?'.
        out.append(mapped);
    }
    return out;
}

QString TextCodec::fromWin1252(const char* data, qsizetype size) {
    QString out;
    out.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        // A zero table entry decodes to the byte's own value, as do all bytes outside 0x80..0x9F.
        if (b >= 0x80 && b < 0xA0)
            out.append(QChar(kHigh[b - 0x80] ? kHigh[b - 0x80] : char16_t(b)));
        else
            out.append(QChar(char16_t(b)));
    }
    return out;
}

QByteArray TextCodec::encode(const QString& text) const {
    return charset_ == Charset::Utf8 ? text.toUtf8() : toWin1252(text);
}

QString TextCodec::decode(const char* data, qsizetype size) const {
    return charset_ == Charset::Utf8 ? QString::fromUtf8(data, size) : fromWin1252(data, size);
}

Charset TextCodec::charsetFromName(const QString& name) {
    // The name is trimmed and upper-cased first, so " utf-8" selects UTF-8 while "UTF16" falls
    // back to Windows-1252.
    const QString n = name.trimmed().toUpper();
    return (n == QLatin1String("UTF8") || n == QLatin1String("UTF-8")) ? Charset::Utf8
                                                                        : Charset::Win1252;
}

} // namespace zsv
