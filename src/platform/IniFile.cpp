/*
 * Reads INI text into an ordered list of sections, each holding its entries in file order. The
 * path constructor decodes the file's bytes and fromText takes text as given; both hand it to
 * parse and set exists. The lookups all go through entries, which merges every section with a
 * matching name, so value and contains see repeated sections as one.
 */
#include "platform/IniFile.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QStringDecoder>

namespace zsv {

namespace {
// Strips one pair of matching quotes only: "'a'" gives a, while a value opening with one kind of
// quote and closing with the other stays as it is, and so does a lone quote character.
QString unquote(QString v) {
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}
} // namespace

IniFile::IniFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    exists_ = true;
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Stateless, so a single bad byte anywhere sets hasError, and the whole buffer is then read
    // again as WIN1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = TextCodec::fromWin1252(bytes.constData(), bytes.size());
    parse(text);
}

IniFile IniFile::fromText(const QString& text) {
    IniFile ini;
    ini.exists_ = true;
    ini.parse(text);
    return ini;
}

void IniFile::parse(const QString& text) {
    Section* current = nullptr;
    // Splitting on LF alone still handles CRLF files, because trimmed() drops the trailing CR.
    const auto lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        // Only ';' starts a comment: '#KEY=1' is an entry.
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            // "[ab]" has close 3, so mid(1, 2) gives "ab"; with no ']' the whole rest of the line
            // becomes the name.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            sections_.append(Section{name, {}});
            current = &sections_.last();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Lines without '=' are dropped, and so are entries that come before the first section
        // header.
        if (eq < 0 || current == nullptr)
            continue;
        // Splits at the first '=': "a=b=c" gives key a and value "b=c".
        current->entries.append(
            IniEntry{line.left(eq).trimmed(), unquote(line.mid(eq + 1).trimmed())});
    }
}

QString IniFile::value(const QString& section, const QString& key) const {
    for (const IniEntry& e : entries(section))
        if (e.key.compare(key, Qt::CaseInsensitive) == 0)
            return e.value;
    return {};
}

bool IniFile::contains(const QString& section, const QString& key) const {
    for (const IniEntry& e : entries(section))
        if (e.key.compare(key, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QList<IniEntry> IniFile::entries(const QString& section) const {
    QList<IniEntry> out;
    // A section written twice is read as one, as Windows does.
    for (const Section& s : sections_)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            out += s.entries;
    return out;
}

} // namespace zsv
