/*
 * Starts programs for the tool tests and collects their exit code and output, and does small
 * database and file chores. runTool and runToolWithInput both pass the ZSV_TOOL path to
 * runProgram; scalar and dropDatabase each open their own connection through attach.
 */
#include "ToolProcess.h"

#include "platform/FbDatabase.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "support/TempDatabase.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace tooltest {

ToolRun runTool(const QStringList& args, const QProcessEnvironment& env) {
    return runProgram(QStringLiteral(ZSV_TOOL), args, {}, env);
}

ToolRun runToolWithInput(const QStringList& args, const QByteArray& input,
                         const QProcessEnvironment& env) {
    return runProgram(QStringLiteral(ZSV_TOOL), args, input, env);
}

ToolRun runProgram(const QString& program, const QStringList& args, const QByteArray& input,
                   const QProcessEnvironment& env, int limitMs) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    // Input goes only to a process that started; closing the channel gives the program end of file
    // on standard input.
    if (p.waitForStarted(30000)) {
        p.write(input);
        p.closeWriteChannel();
    }
    ToolRun run;
    // On timeout the process is killed and reaped, the test is marked failed, and the returned run
    // keeps exitCode -1 and no output.
    if (!p.waitForFinished(limitMs)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString()
                      << " did not finish: " << args.join(u' ').toStdString();
        return run;
    }
    // A crash also gives -1.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

namespace {
fb::Database attach(const QString& connection) {
    fb::Database db;
    db.setDatabaseName(connection);
    db.useConfiguredCredentials();
    db.attach();
    return db;
}
} // namespace

void dropDatabase(const QString& connection) {
    try {
        // Any std::exception is swallowed, so a database that is already gone ends the call
        // quietly.
        attach(connection).drop();
    } catch (const std::exception&) {
    }
}

QString scalar(const QString& connection, const QString& sql) {
    fb::Database db = attach(connection);
    return testsupport::queryScalar(db, sql);
}

void writeScript(const QString& path, const QString& body) {
    QFile f(path);
    // ASSERT_TRUE returns from this void function on failure, leaving the script unwritten.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArrayLiteral("#!/bin/sh\n") + body.toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace tooltest
