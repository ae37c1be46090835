/*
 * Splits a subcommand's words into positional words and named options checked against a list of
 * definitions, all inside the constructor, so every accessor afterwards reads finished data. Each
 * option name maps to the list of its values in order. A flag stores one empty string per
 * occurrence, so has() alone tells whether it was given.
 */
#include "CommandLine.h"

#include "platform/Error.h"

#include <algorithm>

using zsv::Error;

namespace zsctl {

CommandLine::CommandLine(const QStringList& args, const QList<OptionDef>& defs, int positionals) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // Anything not starting with "--", and a bare "--", is positional; so "-x" counts as a
        // word.
        if (!arg.startsWith(QLatin1String("--")) || arg.size() == 2) {
            positionals_.append(arg);
            continue;
        }
        QString name = arg.mid(2);
        std::optional<QString> inlineValue;
        // Splits at the first '=', so "--param=a=b" gives name "param" and value "a=b".
        if (const qsizetype eq = name.indexOf(u'='); eq >= 0) {
            inlineValue = name.mid(eq + 1);
            name.truncate(eq);
        }
        const auto def = std::find_if(defs.begin(), defs.end(),
                                      [&](const OptionDef& s) { return s.name == name; });
        if (def == defs.end())
            throw Error(QStringLiteral("opzione sconosciuta: --%1").arg(name));
        if (def->kind == OptionKind::Flag) {
            if (inlineValue)
                throw Error(QStringLiteral("l'opzione --%1 non vuole un valore").arg(name));
            values_[name].append(QString());
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size())
                throw Error(QStringLiteral("manca il valore di --%1").arg(name));
            // Takes the next word whatever it is, so "--dir --force" makes "--force" the value of
            // --dir.
            inlineValue = args[++i];
        }
        if (def->kind == OptionKind::Value && values_.contains(name))
            throw Error(QStringLiteral("opzione --%1 ripetuta").arg(name));
        values_[name].append(*inlineValue);
    }
    if (positionals_.size() < positionals)
        throw Error(QStringLiteral("argomenti mancanti (vedere zolscanctl help)"));
    if (positionals_.size() > positionals)
        throw Error(QStringLiteral("argomento inatteso: %1").arg(positionals_[positionals]));
}

QString CommandLine::value(const QString& name) const {
    const QStringList v = values_.value(name);
    return v.isEmpty() ? QString() : v.first();
}

QString CommandLine::required(const QString& name) const {
    if (!has(name))
        throw Error(QStringLiteral("manca l'opzione --%1").arg(name));
    return value(name);
}

std::optional<int> CommandLine::integer(const QString& name) const {
    if (!has(name))
        return std::nullopt;
    bool ok = false;
    // A flag's stored empty string also fails here and throws.
    const int n = value(name).toInt(&ok, 10);
    if (!ok)
        throw Error(QStringLiteral("valore di --%1 non valido: \"%2\"").arg(name, value(name)));
    return n;
}

} // namespace zsctl
