/*
 * Splits a script into statements in a single character scan, then runs them in order.
 * runScriptFile first reads the script from the file as UTF-8.
 */
#include "platform/SqlScript.h"

#include "platform/FbDatabase.h"
#include "platform/FbError.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

#include <QFile>

namespace fb {

QStringList splitScript(const QString& script) {
    QStringList out;
    QString current;
    const qsizetype n = script.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = script[i];
        if (c == u'\'' || c == u'"') {
            // A literal is copied up to the next matching quote. A doubled quote simply closes and
            // reopens it, and an unterminated one takes the rest of the script.
            qsizetype j = script.indexOf(c, i + 1);
            j = j < 0 ? n - 1 : j;
            current += script.mid(i, j - i + 1);
            i = j;
        } else if (c == u'-' && i + 1 < n && script[i + 1] == u'-') {
            qsizetype j = script.indexOf(u'\n', i);
            i = j < 0 ? n : j;
            // The comment text is dropped and only a newline is kept, so a ';' inside a comment
            // does not split. For example "A; -- x; y\nB" gives "A" and "B".
            current += u'\n';
        } else if (c == u';') {
            // Statements are trimmed, and blank ones, such as those from ";;", are dropped.
            if (!current.trimmed().isEmpty())
                out.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        out.append(current.trimmed());
    return out;
}

void runScript(Database& db, const QString& script) {
    for (const QString& sql : splitScript(script)) {
        // When a statement throws, the exception leaves runScript, and the statements already
        // committed stay in the database.
        Transaction tr(db);
        tr.start();
        Statement st(db, tr);
        st.prepare(sql);
        st.execute();
        st.close();
        tr.commit();
    }
}

void runScriptFile(Database& db, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("File %1 non trovato").arg(path));
    runScript(db, QString::fromUtf8(f.readAll()));
}

} // namespace fb
