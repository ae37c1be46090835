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
// The same with these bytes on standard input.
ToolRun runToolWithInput(const QStringList& args, const QByteArray& input,
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
// Any program, with input; the process is killed after the limit.
ToolRun runProgram(const QString& program, const QStringList& args, const QByteArray& input,
                   const QProcessEnvironment& env, int limitMs = 240000);

// A value read from a database through a fresh embedded or server connection, "" for NULL.
QString scalar(const QString& connection, const QString& sql);

// Drops a database, ignoring one that is already gone.
void dropDatabase(const QString& connection);

// Writes an executable shell script.
void writeScript(const QString& path, const QString& body);

} // namespace tooltest
