#pragma once
// Reader of INI files as Windows programs write them: sections and keys found without regard
// to case, blanks around keys and values dropped, a value in matching quotes loses them.
// A missing file reads as empty; a file that is not valid UTF-8 is read as WIN1252.
#include <QList>
#include <QString>

namespace zsv {

struct IniEntry {
    QString key;
    QString value;
};

class IniFile {
public:
    IniFile() = default;
    // Reads the whole file once; the file is opened for reading only and closed again.
    explicit IniFile(const QString& path);
    static IniFile fromText(const QString& text);

    bool exists() const { return exists_; }
    // Value of the first entry with that key in the section; empty when absent.
    QString value(const QString& section, const QString& key) const;
    bool contains(const QString& section, const QString& key) const;
    // Every entry of the section, in the file's order, repeated keys included.
    QList<IniEntry> entries(const QString& section) const;

private:
    struct Section {
        QString name;
        QList<IniEntry> entries;
    };
    void parse(const QString& text);

    QList<Section> sections_;
    bool exists_ = false;
};

} // namespace zsv
