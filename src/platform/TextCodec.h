#pragma once
// Text encoding of everything that crosses the database client boundary.
#include <QByteArray>
#include <QString>

namespace zsv {

enum class Charset { Win1252, Utf8 };

class TextCodec {
public:
    explicit TextCodec(Charset charset = Charset::Win1252) : charset_(charset) {}
    Charset charset() const { return charset_; }
    QByteArray encode(const QString& text) const;
    QString decode(const char* data, qsizetype size) const;
    QString decode(const QByteArray& bytes) const { return decode(bytes.constData(), bytes.size()); }

    // "UTF8" (any case, also "UTF-8") selects UTF-8; anything else, empty included, WIN1252.
    static Charset charsetFromName(const QString& name);

    static QByteArray toWin1252(const QString& text);
    static QString fromWin1252(const char* data, qsizetype size);

private:
    Charset charset_;
};

} // namespace zsv
