#pragma once
// Arguments of one subcommand: positional words and "--name value" / "--name=value" options.
// Every mistake (unknown option, missing value, missing or extra word) throws zsv::Error with
// a one-line message.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace zsctl {

enum class OptionKind {
    Flag,    // --force
    Value,   // --dir DIR, at most once
    Repeated // --param K=V, any number of times
};

struct OptionDef {
    QString name; // without the leading "--"
    OptionKind kind;
};

class CommandLine {
public:
    CommandLine(const QStringList& args, const QList<OptionDef>& defs, int positionals);

    const QStringList& positionals() const { return positionals_; }
    bool has(const QString& name) const { return values_.contains(name); }
    QString value(const QString& name) const;
    QStringList values(const QString& name) const { return values_.value(name); }
    // The value, or an error naming the missing option.
    QString required(const QString& name) const;
    // The value as a decimal integer; nothing when the option is absent, an error when invalid.
    std::optional<int> integer(const QString& name) const;

private:
    QStringList positionals_;
    QMap<QString, QStringList> values_;
};

} // namespace zsctl
