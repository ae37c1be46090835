// create-user, create-archive, add-user.
#include "CommandLine.h"
#include "Commands.h"
#include "Databases.h"
#include "UserAccount.h"

#include "platform/Error.h"

#include <cstdio>

using zsv::Error;

namespace zsctl {

void printLine(const QString& text) {
    // qPrintable converts through the local 8-bit encoding; the flush sends the line out now
    // rather than at process exit.
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

void printError(const QString& text) {
    std::fputs(qPrintable(text + u'\n'), stderr);
    std::fflush(stderr);
}

namespace {
// Shared by create-user and create-archive: no options and exactly one word, the connection
// string, which is echoed on success.
int create(const QStringList& args, Schema schema) {
    const CommandLine cl(args, {}, 1);
    const QString connection = cl.positionals().first();
    createDatabase(connection, schema);
    printLine(connection);
    return 0;
}
} // namespace

int runCreateUser(const QStringList& args) {
    return create(args, Schema::User);
}

int runCreateArchive(const QStringList& args) {
    return create(args, Schema::Archive);
}

int runAddUser(const QStringList& args) {
    const CommandLine cl(args,
                         {{QStringLiteral("code"), OptionKind::Value},
                          {QStringLiteral("name"), OptionKind::Value},
                          {QStringLiteral("company"), OptionKind::Value},
                          {QStringLiteral("password"), OptionKind::Value},
                          {QStringLiteral("param"), OptionKind::Repeated}},
                         1);
    UserAccount account;
    const auto code = cl.integer(QStringLiteral("code"));
    // integer() returns nothing only when --code is absent; a non-numeric value has already thrown
    // there.
    if (!code)
        throw Error(QStringLiteral("manca l'opzione --code"));
    account.code = *code;
    account.name = cl.required(QStringLiteral("name"));
    account.company = cl.required(QStringLiteral("company"));
    // The user's own password; the viewer never asks for it (the delete password is a parameter).
    account.password = cl.value(QStringLiteral("password"));
    // required() accepts a present but empty value, so "--company=" needs this separate check.
    if (account.company.isEmpty())
        throw Error(QStringLiteral("--company non può essere vuoto"));
    for (const QString& param : cl.values(QStringLiteral("param"))) {
        const qsizetype eq = param.indexOf(u'=');
        // Rejects a missing '=' (-1) and an empty key (0); the value may be empty or hold more
        // '=': "a=b=c" gives key "a" and value "b=c".
        if (eq <= 0)
            throw Error(QStringLiteral("--param vuole CHIAVE=VALORE, non \"%1\"").arg(param));
        account.params.append({param.left(eq), param.mid(eq + 1)});
    }
    // The account is written only after every option has passed its checks, so a bad --param adds
    // nothing to the database.
    addUser(cl.positionals().first(), account);
    printLine(QStringLiteral("Utente %1 aggiunto").arg(account.code));
    return 0;
}

} // namespace zsctl
