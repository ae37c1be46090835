/*
 * Reads a Firebird configuration file the way the engine does, following include lines recursively
 * and keeping every key/value pair in the order read, so that value() can return the last one.
 * Files it cannot read and nesting that is too deep are recorded as problems rather than thrown.
 * The caller can then tell from complete() whether the whole configuration was seen.
 */
#include "platform/EngineConfig.h"

#include "platform/FbClient.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace fb {

namespace {
// Deeper than any real configuration; stops a file that includes itself.
constexpr int kMaxDepth = 8;
} // namespace

QString EngineConfig::clientFile() {
    // The FIREBIRD variable, when set, wins over the client's compiled-in root.
    const QString root = qEnvironmentVariable("FIREBIRD");
    if (!root.isEmpty())
        return QDir(root).filePath(QStringLiteral("firebird.conf"));
    // The client's compiled-in root (Debian: its series' folder under the library folder, whose
    // firebird.conf is the one in /etc/firebird/<series>/).  Asking for it reads no setting
    // that a later FIREBIRD_LOCK would miss.
    return QDir(QString::fromLocal8Bit(master()->getConfigManager()->getRootDirectory()))
        .filePath(QStringLiteral("firebird.conf"));
}

EngineConfig EngineConfig::read(const QString& file) {
    EngineConfig c;
    c.readFile(file, 0);
    return c;
}

std::optional<QString> EngineConfig::value(const QString& key) const {
    // The scan runs backwards so that a later assignment wins. For example, "RemoteServicePort =
    // 3050" followed by an included "RemoteServicePort = 3051" yields 3051.
    for (auto it = values_.rbegin(); it != values_.rend(); ++it)
        if (it->first.compare(key, Qt::CaseInsensitive) == 0)
            return it->second;
    return std::nullopt;
}

void EngineConfig::readFile(const QString& file, int depth) {
    // read() starts at depth 0 and each include adds 1, so nesting up to depth 8 is read. A file
    // that includes itself then stops with a problem instead of recursing for ever.
    if (depth > kMaxDepth) {
        problems_ << QStringLiteral("%1: troppi include annidati").arg(file);
        return;
    }
    QFile conf(file);
    if (!conf.open(QIODevice::ReadOnly | QIODevice::Text)) {
        problems_ << QStringLiteral("%1 non leggibile (%2)").arg(file, conf.errorString());
        return;
    }
    files_ << file;
    QTextStream in(&conf);
    static const QRegularExpression includeLine(QStringLiteral("^include\\s+(.+)$"),
                                                QRegularExpression::CaseInsensitiveOption);
    while (!in.atEnd()) {
        QString line = in.readLine();
        // Everything after the first "#" is dropped, even a "#" inside a value.
        if (const qsizetype hash = line.indexOf(u'#'); hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (const auto m = includeLine.match(line); m.hasMatch()) {
            QString name = m.captured(1).trimmed();
            // The quotes are stripped only when both ends are quoted, so a lone '"' is kept as the
            // name.
            if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
                name = name.mid(1, name.size() - 2);
            include(file, name, depth + 1);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // The line is skipped both when it has no "=" and when it starts with "=", which would
        // give an empty key.
        if (eq <= 0)
            continue;
        values_.emplace_back(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
}

void EngineConfig::include(const QString& from, const QString& name, int depth) {
    // A relative name is resolved from the including file's folder; an absolute name is kept as
    // given.
    const QFileInfo target(QDir(QFileInfo(from).absolutePath()), name);
    const QString pattern = target.fileName();
    // Without a wildcard, a missing file goes to readFile and is recorded as a problem.
    if (!pattern.contains(u'*') && !pattern.contains(u'?')) {
        readFile(target.filePath(), depth);
        return;
    }
    // A pattern that matches nothing is no error for the engine either.
    const QDir folder(target.absolutePath());
    // Only readable regular files are taken, read in name order, each at the same depth.
    const QStringList matches =
        folder.entryList({pattern}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& m : matches)
        readFile(folder.filePath(m), depth);
}

} // namespace fb
