#pragma once
// The subcommands.  Each takes the words after its name, prints its result on standard output
// and returns the process exit code; a failure throws zsv::Error, which main turns into one
// line on standard error and exit code 2.
#include <QStringList>

namespace zsctl {

int runDemo(const QStringList& args);
int runCreateUser(const QStringList& args);
int runCreateArchive(const QStringList& args);
int runAddUser(const QStringList& args);
int runSetParam(const QStringList& args);
int runDeletePassword(const QStringList& args);
int runSend(const QStringList& args);
int runCurrentSession(const QStringList& args);
int runSession(const QStringList& args);
int runPick(const QStringList& args);
int runCheck(const QStringList& args);
int runThumbs(const QStringList& args);

// Writes a line to standard output / standard error at once (the viewer may be started next).
void printLine(const QString& text);
void printError(const QString& text);

} // namespace zsctl
