// set-param, delete-password: parameters of an existing user, written through TQKSUser as the
// viewer reads them (TABXELVAMO rows and the rendered block in UTENTI.XELVAMO).
#include "CommandLine.h"
#include "Commands.h"
#include "Databases.h"
#include "Installation.h"

#include "platform/Error.h"
#include "qks/QKSUser.h"

#include <cstdio>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

using zsv::Error;

namespace zsctl {

namespace {

const QString kDir = QStringLiteral("dir");
const QString kUserDb = QStringLiteral("user-db");
const QString kCode = QStringLiteral("code");
const QString kCompany = QStringLiteral("company");
// The parameter delete-password writes; set-param can also write it as a CHIAVE=VALORE word.
const QString kDeletePassword = QStringLiteral("PasswordEliminaFotoSuViewer");

// All four options take a value and are shared by set-param and delete-password.
const QList<OptionDef> kUserOptions{{kDir, OptionKind::Value},
                                    {kUserDb, OptionKind::Value},
                                    {kCode, OptionKind::Value},
                                    {kCompany, OptionKind::Value}};

// The user named by --dir (the installation's ini) or by --user-db, --code and --company.
struct UserRef {
    QString database;
    int code = 0;
    QString company;
    // Win1252 unless --dir supplies the installation's charset.
    zsv::Charset charset = zsv::Charset::Win1252;
};

UserRef userOf(const CommandLine& cl) {
    UserRef ref;
    // Exactly one of --dir and --user-db; with --dir, --code and --company are refused because the
    // ini gives both.
    if (cl.has(kDir) == cl.has(kUserDb))
        throw Error(QStringLiteral("indicare --dir oppure --user-db con --code e --company"));
    if (cl.has(kDir)) {
        if (cl.has(kCode) || cl.has(kCompany))
            throw Error(QStringLiteral("con --dir utente e ditta vengono da %1")
                            .arg(QString::fromLatin1(Installation::kIniName)));
        const Installation inst(cl.value(kDir));
        ref.database = inst.userDatabase();
        ref.code = inst.user();
        ref.company = inst.company();
        ref.charset = inst.charset();
        return ref;
    }
    ref.database = cl.value(kUserDb);
    // integer returns nothing when --code is absent, which is an error here; --company must be
    // present and non-empty.
    const auto code = cl.integer(kCode);
    if (!code)
        throw Error(QStringLiteral("manca l'opzione --code"));
    ref.code = *code;
    ref.company = cl.required(kCompany);
    if (ref.company.isEmpty())
        throw Error(QStringLiteral("--company non può essere vuoto"));
    return ref;
}

void writeParameters(const UserRef& ref, const QList<QPair<QString, QString>>& params) {
    TQKSUser user;
    // Opened as the other subcommands open it: the installation's string is a connection
    // string already (a server's as well), not a file to look up settings beside.
    user.DBUser() = openDatabase(ref.database, ref.charset);
    try {
        // A failure here is reported as an unknown user, pointing to add-user.
        user.SetCodiceUtente(ref.code);
    } catch (const std::exception&) {
        throw Error(QStringLiteral("utente %1 non trovato in %2 (aggiungerlo con zolscanctl "
                                   "add-user)")
                        .arg(ref.code)
                        .arg(ref.database));
    }
    user.SetDittaUtente(ref.company);
    // All parameters go between BeginUpdate and EndUpdate, as addUser writes them.
    user.BeginUpdate();
    for (const auto& [name, value] : params)
        user.SetParamXelvamo(name, value);
    user.EndUpdate();
}

// Echo off while a password is typed; restored on every way out.
class HiddenInput {
public:
    // tcgetattr fails when standard input is not a terminal; then nothing is changed and the
    // destructor restores nothing.
    HiddenInput() : active_(::tcgetattr(STDIN_FILENO, &saved_) == 0) {
        if (!active_)
            return;
        termios quiet = saved_;
        // Only echo is turned off; TCSAFLUSH also discards input typed before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~HiddenInput() {
        if (active_)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    termios saved_{};
    bool active_;
};

QString readLine() {
    std::string line;
    if (!std::getline(std::cin, line))
        throw Error(QStringLiteral("nessuna password sullo standard input"));
    // A CRLF line, for example from a file written on Windows, loses its carriage return.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromLocal8Bit(line);
}

QString askHidden(const char* prompt) {
    // Prompts go to standard error, leaving standard output for the tool's messages.
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    QString text;
    {
        // The scope restores echo before the newline is written; the newline stands in for the
        // Enter key the terminal did not echo.
        const HiddenInput hidden;
        text = readLine();
    }
    std::fputs("\n", stderr);
    return text;
}

// From a terminal: asked twice without echo; otherwise the first line of standard input.
QString readNewPassword() {
    QString password;
    if (::isatty(STDIN_FILENO)) {
        password = askHidden("Nuova password per eliminare le foto: ");
        if (askHidden("Ripetere la password: ") != password)
            throw Error(QStringLiteral("le due password non coincidono"));
    } else {
        // Without a terminal the first line is taken as is, with no second entry to compare.
        password = readLine();
    }
    if (password.isEmpty())
        throw Error(QStringLiteral("la password non può essere vuota"));
    return password;
}

} // namespace

int runSetParam(const QStringList& args) {
    // Any number of CHIAVE=VALORE words: counted here, checked by CommandLine for options.
    QStringList options;
    QList<QPair<QString, QString>> params;
    // Example: "--code 5 Tema=scuro" gives options "--code" and "5" and the pair (Tema, scuro); an
    // option without "=" takes the next word as its value.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args[i];
        if (word.startsWith(QLatin1String("--"))) {
            options << word;
            if (!word.contains(u'=') && i + 1 < args.size())
                options << args[++i];
            continue;
        }
        const qsizetype eq = word.indexOf(u'=');
        // eq <= 0 refuses a word without "=" and one with an empty key such as "=x"; an empty
        // value, as in "Tema=", is accepted.
        if (eq <= 0)
            throw Error(QStringLiteral("set-param vuole CHIAVE=VALORE, non \"%1\"").arg(word));
        params.append({word.left(eq), word.mid(eq + 1)});
    }
    // Zero positionals: the CHIAVE=VALORE words were taken out above.
    const CommandLine cl(options, kUserOptions, 0);
    if (params.isEmpty())
        throw Error(QStringLiteral("indicare almeno un parametro CHIAVE=VALORE"));
    const UserRef ref = userOf(cl);
    writeParameters(ref, params);
    for (const auto& [name, value] : params)
        // The delete password is a secret: never printed back.
        printLine(QStringLiteral("Parametro %1 impostato per l'utente %2, ditta %3")
                      .arg(name)
                      .arg(ref.code)
                      .arg(ref.company));
    return 0;
}

int runDeletePassword(const QStringList& args) {
    const CommandLine cl(args, kUserOptions, 0);
    const UserRef ref = userOf(cl);
    const QString password = readNewPassword();
    // Written through the same path as set-param, as a single parameter.
    writeParameters(ref, {{kDeletePassword, password}});
    printLine(QStringLiteral("Password per eliminare le foto impostata per l'utente %1, ditta %2")
                  .arg(ref.code)
                  .arg(ref.company));
    return 0;
}

} // namespace zsctl
