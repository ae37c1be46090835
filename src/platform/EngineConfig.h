#pragma once
// Firebird's configuration as the engine reads it: "Key = Value" lines, "#" comments, and
// "include" lines that bring in other files (a relative name is taken from the folder of the file
// that names it; "*" and "?" in the last part of a name bring in every file that matches, as
// Debian's 4.0 packages use for their port setting).  A later value of a key wins.
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace fb {

class EngineConfig {
public:
    // Reads the file and what it includes.  A file that cannot be read is noted, not fatal.
    static EngineConfig read(const QString& file);
    // The firebird.conf of the client library this process uses: the one in the folder that
    // FIREBIRD names, else the one in the client's own root folder.
    static QString clientFile();

    // The last value given to the key (compared without regard to case); none when unset.
    std::optional<QString> value(const QString& key) const;
    // Every file read, in the order read.
    const QStringList& files() const { return files_; }
    // Files that could not be read, with the reason; empty when everything was read.
    const QStringList& problems() const { return problems_; }
    bool complete() const { return problems_.isEmpty(); }

private:
    void readFile(const QString& file, int depth);
    void include(const QString& from, const QString& name, int depth);

    std::vector<std::pair<QString, QString>> values_;
    QStringList files_;
    QStringList problems_;
};

} // namespace fb
