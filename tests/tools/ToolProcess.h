#pragma once
// Runs zolscanctl as a separate process and keeps what it printed.
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tooltest {

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun runTool(const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// A value read from a database through a fresh embedded or server connection, "" for NULL.
QString scalar(const QString& connection, const QString& sql);

// Drops a database, ignoring one that is already gone.
void dropDatabase(const QString& connection);

// Writes an executable shell script.
void writeScript(const QString& path, const QString& body);

} // namespace tooltest
