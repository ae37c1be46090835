// check: every condition the viewer's start-up checks, and more, one line each, on an
// installation folder (--dir) or on the installation the tool itself belongs to (a package
// installation: /opt/zolscanviewer).  It only reads: it creates nothing and draws no session.
// The order is the viewer's start-up order; a condition that depends on a failed one is shown
// as not checked.
#include "CheckReport.h"
#include "CommandLine.h"
#include "Commands.h"
#include "Databases.h"
#include "SchemaReference.h"
#include "ServerProbe.h"

#include "app/Parametri.h"
#include "external/DatiRicerca.h"
#include "platform/AttachFailure.h"
#include "platform/AttachedEngine.h"
#include "platform/EmbeddedEngine.h"
#include "platform/Credentials.h"
#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/IniFile.h"
#include "platform/LockDirectory.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "platform/TextCodec.h"
#include "qks/QKSDBUtility.h"
#include "qks/QKSUser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <memory>
#include <optional>

#include <unistd.h>

namespace zsctl {

namespace {

const QString kIni = QStringLiteral("ParametriZolScan.ini");
const QString kConfig = QStringLiteral("CONFIG");
const QString kSkipIni = QStringLiteral("dipende dal file dei parametri");
const QString kSkipUser = QStringLiteral("dipende dal database utente");
// Below this the viewer still starts, but thumbnails and moved photos soon find no room.
constexpr qint64 kLowSpace = 100LL * 1024 * 1024;

// Flattens an exception's text to a single line, so each report entry and its message stay on one
// printed line.
QString message(const std::exception& e) {
    return oneLine(zsv::messageOf(e));
}

// A word as a POSIX shell reads it: remedies print commands that run as written.
QString shellWord(const QString& word) {
    // A word made only of these characters prints unquoted. Anything else, including the empty
    // string (the + needs at least one character), is wrapped in single quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    // Each embedded quote becomes '\'' (close the quote, an escaped quote, reopen). For example,
    // it's prints as 'it'\''s', which a POSIX shell reads back as the original word.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// Attaches as ApriDatabase does; a failure comes back diagnosed, with the client's text.
std::optional<fb::AttachFailure> attachDiagnosed(fb::Database& db, const QString& name) {
    // An already attached object is detached first, so the attach below starts from no connection
    // whatever the object was used for before.
    if (db.connected())
        db.detach();
    db.useConfiguredCredentials();
    db.setDatabaseName(name);
    // The time the attach took is handed to diagnose together with the configured connect timeout
    // and the attach string the client saw.
    QElapsedTimer took;
    took.start();
    try {
        db.attach();
    } catch (const fb::Error& e) {
        return fb::AttachFailure::diagnose(e, fb::Database::attachString(name), db.connectTimeout(),
                                           took.elapsed());
    }
    // No value means the attach succeeded, and the caller's database object is left connected for
    // the queries that follow.
    return std::nullopt;
}

// What to do about a failed attach, from the client's words.
QString attachRemedy(const QString& error, bool embedded, const QString& what) {
    // The client's text is lowercased, and the tests run in order. A login or credentials message
    // wins even for a local file. Lock and engine words count only for the embedded engine. For
    // example, "I/O error ... No such file" gives "controllare il percorso di <what>", and
    // anything unmatched falls to the generic server remedy.
    const QString e = error.toLower();
    if (e.contains(QLatin1String("user name and password")) || e.contains(QLatin1String("login")))
        return QStringLiteral("impostare ISC_USER e ISC_PASSWORD con un utente del server");
    if (embedded && (e.contains(QLatin1String("already opened")) ||
                     e.contains(QLatin1String("lock")) || e.contains(QLatin1String("in use"))))
        return QStringLiteral(
            "il file è aperto da un altro processo (motore embedded: un solo "
            "processo alla volta); chiudere il viewer o usare un server Firebird");
    if (embedded &&
        (e.contains(QLatin1String("engine1")) || e.contains(QLatin1String("provider"))))
        return QStringLiteral("installare %1 (motore embedded)")
            .arg(fb::EmbeddedEngine::forClient().package());
    if (e.contains(QLatin1String("no such file")) || e.contains(QLatin1String("i/o error")))
        return QStringLiteral("controllare il percorso di %1").arg(what);
    return QStringLiteral("controllare %1 e il server").arg(what);
}

// Runs the checks in order and shares what each one learns through its fields. The parameters,
// charset, user code and company come from the parameter file. The user database connection comes
// from checkUserDatabase. The archive connection is used by checkLookup. Every result goes into
// report_.
class InstallationCheck {
public:
    explicit InstallationCheck(QString dir) : dir_(std::move(dir)) {}

    // Order matters. checkFolder always runs. The rest needs the parameter file. The command
    // channel needs the user database open, but not a valid user. The archive needs the user. The
    // lookup needs the archive. The photo folder needs only the parameter file. The return value
    // is what report_.finish() gives.
    int run() {
        printLine(QStringLiteral("Controllo dell'installazione %1 (zolscanctl %2)")
                      .arg(dir_, QStringLiteral(ZSV_VERSION)));
        checkFolder();
        if (checkParameters()) {
            checkCredentials();
            if (checkUserDatabase()) {
                const bool user = checkUser();
                checkCommandChannel();
                if (!user)
                    report_.skipped(QStringLiteral("database archivio"),
                                    QStringLiteral("dipende dall'utente"));
                else if (checkArchive())
                    checkLookup();
            } else {
                // Without an open user database there is no user_ object, so the three checks that
                // query it are listed as skipped instead of run.
                for (const char* skipped : {"utente", "canale dei comandi", "database archivio"})
                    report_.skipped(QString::fromLatin1(skipped), kSkipUser);
            }
            checkPhotoFolder();
        }
        return report_.finish();
    }

private:
    // Resolves a name inside dir_, which runCheck passes as a cleaned absolute path.
    QString path(const QString& name) const { return QDir(dir_).filePath(name); }

    void checkFolder() {
        // The viewer binary must be a regular file that the running user may execute; a directory
        // or a non-executable file both fail.
        const QFileInfo viewer(path(QStringLiteral("zolscanviewer")));
        if (viewer.isFile() && viewer.isExecutable())
            report_.ok(QStringLiteral("eseguibile"), viewer.filePath());
        else
            report_.failure(
                QStringLiteral("eseguibile"),
                QStringLiteral("%1 non trovato o non eseguibile").arg(viewer.filePath()),
                QStringLiteral("installare il pacchetto zolscanviewer o copiare "
                               "l'eseguibile nella cartella"));
    }

    // The parameter file and its entries, as the viewer fills its table from it.
    bool checkParameters() {
        // A missing parameter file is the one failure that stops the rest of run. It reports its
        // own dependent items as skipped and returns false.
        const QString item = QStringLiteral("file dei parametri");
        const zsv::IniFile ini(path(kIni));
        if (!ini.exists()) {
            // When the packaged example sits beside the expected file, the remedy is a ready cp
            // command with both paths shell-quoted. Otherwise it describes the file to write.
            const QString example = path(kIni + QStringLiteral(".esempio"));
            const QString remedy =
                QFileInfo::exists(example)
                    ? QStringLiteral("copiare l'esempio e correggervi UTENTE e DITTA: cp %1 %2")
                          .arg(shellWord(example), shellWord(path(kIni)))
                    : QStringLiteral("scrivere %1 accanto all'eseguibile, con UTENTE e DITTA "
                                     "nella sezione [CONFIG]")
                          .arg(kIni);
            report_.failure(item, QStringLiteral("File %1 non trovato (%2)").arg(kIni, path(kIni)),
                            remedy);
            for (const char* skipped : {"utente e ditta", "database utente", "cartella foto"})
                report_.skipped(QString::fromLatin1(skipped), kSkipIni);
            return false;
        }
        // Each [CONFIG] entry is rebuilt as key=value and split by DividiParametro. Entries it
        // refuses are ignored. Aggiungi returning false marks a key already present, and only the
        // first such key is kept for the message.
        QString duplicate;
        QString key, value;
        for (const zsv::IniEntry& e : ini.entries(kConfig))
            if (DividiParametro(e.key + u'=' + e.value, key, value) &&
                !params_.Aggiungi(key, value) && duplicate.isEmpty())
                duplicate = key;
        // A duplicate is reported ahead of an empty section. Either way the function goes on,
        // because the file exists.
        if (!duplicate.isEmpty())
            report_.failure(
                item, QStringLiteral("Parametro \"%1\" specificato più volte").arg(duplicate),
                QStringLiteral("lasciare una sola riga %1= in [CONFIG]").arg(duplicate));
        else if (params_.IsEmpty())
            report_.failure(
                item, QStringLiteral("%1: sezione [CONFIG] vuota o mancante").arg(path(kIni)),
                QStringLiteral("scrivere almeno UTENTE e DITTA nella sezione [CONFIG]"));
        else
            report_.ok(item, path(kIni));
        // The charset chosen here is set on both database objects before they attach; an absent or
        // unknown name yields whatever charsetFromName returns.
        charset_ = zsv::TextCodec::charsetFromName(ini.value(kConfig, QStringLiteral("Charset")));

        try {
            // Failure here does not stop the run. haveUser_ stays false, and checkUser later
            // reports the user as skipped instead of querying with a bad code.
            LeggiUtenteDitta(params_, utente_, ditta_);
            report_.ok(QStringLiteral("utente e ditta"),
                       QStringLiteral("UTENTE=%1, DITTA=%2").arg(utente_).arg(ditta_));
            haveUser_ = true;
        } catch (const std::exception& e) {
            report_.failure(QStringLiteral("utente e ditta"), message(e),
                            QStringLiteral("scrivere UTENTE=<codice> e DITTA=<ditta> in [CONFIG] "
                                           "(o passarli al viewer sulla riga di comando)"));
        }
        // Any charset other than Utf8 is shown as WIN1252.
        report_.ok(QStringLiteral("codifica dei testi"), charset_ == zsv::Charset::Utf8
                                                             ? QStringLiteral("UTF8")
                                                             : QStringLiteral("WIN1252"));
        // True even after failures above: the file exists, so the database and folder checks still
        // run.
        return true;
    }

    void checkCredentials() {
        // Only the presence of the two variables is reported, never their values. All four
        // combinations give an ok line, since the client falls back to defaults.
        const auto env = QProcessEnvironment::systemEnvironment();
        const bool user = !env.value(QStringLiteral("ISC_USER")).isEmpty();
        const bool password = !env.value(QStringLiteral("ISC_PASSWORD")).isEmpty();
        QString source;
        if (user && password)
            source = QStringLiteral("ISC_USER e ISC_PASSWORD dall'ambiente");
        else if (user || password)
            source = QStringLiteral("%1 dall'ambiente, %2 predefinito")
                         .arg(user ? QStringLiteral("ISC_USER") : QStringLiteral("ISC_PASSWORD"),
                              user ? QStringLiteral("la password") : QStringLiteral("l'utente"));
        else
            source = QStringLiteral("predefinite delle installazioni (ISC_USER e ISC_PASSWORD non "
                                    "impostate)");
        report_.ok(QStringLiteral("credenziali dei database"), source);
    }

    // Where the embedded engine keeps its lock files, once, before the first embedded database.
    void checkLockDirectory() {
        // Both the user database and the archive may be local. The flag makes the lock folder
        // appear once per run, before the first of them.
        if (lockReported_)
            return;
        lockReported_ = true;
        const QString item = QStringLiteral("cartella dei lock");
        const fb::LockDirectory dir = fb::LockDirectory::current();
        const QFileInfo info(dir.path());
        // The engine's own test: a missing directory it makes itself.
        const bool usable = !info.exists() || ::access(QFile::encodeName(dir.path()).constData(),
                                                       R_OK | W_OK | X_OK) == 0;
        if (usable)
            report_.ok(item, dir.describe());
        else
            report_.failure(item,
                            dir.describe() + QStringLiteral(": il motore embedded non può usarla"),
                            dir.remedy());
    }

    // The embedded engine this client can load, once, before the first local database: without
    // it a local path cannot be opened at all (and is never handed to a server instead).
    bool checkEmbeddedEngine() {
        // The first call reports and caches the result. Later calls, such as for a local archive
        // after a local user database, return the cached answer without a second report line.
        if (!engineChecked_) {
            engineChecked_ = true;
            const fb::EmbeddedEngine engine = fb::EmbeddedEngine::forClient();
            engineInstalled_ = engine.loadable();
            const QString item = QStringLiteral("motore embedded");
            if (engineInstalled_)
                report_.ok(item, QStringLiteral("Firebird %1 (%2, %3)")
                                     .arg(engine.series(), engine.provider(), engine.library()));
            else
                report_.failure(item, engine.missingReason(), engine.missingRemedy());
        }
        return engineInstalled_;
    }

    // A local database file the user cannot open: missing (a wrong path) or forbidden (rights).
    // True when there is such a problem, which is then reported.
    bool localFileFails(const QString& item, const QString& shown, const QString& file,
                        const QString& createRemedy) {
        // Only a missing file and a permission problem are reported here. Every other kind returns
        // false, and the attach that follows decides.
        switch (fb::AttachFailure::localFileProblem(file)) {
        case fb::AttachFailure::Kind::NotFound:
            report_.failure(item,
                            QStringLiteral("%1 (motore embedded): file non trovato").arg(shown),
                            createRemedy);
            return true;
        case fb::AttachFailure::Kind::Permission:
            report_.failure(
                item,
                QStringLiteral("%1 (motore embedded): l'utente non ha il permesso di aprirlo "
                               "(il file c'è)")
                    .arg(shown),
                QStringLiteral("dare all'utente lettura e scrittura sul file e accesso alle sue "
                               "cartelle (per esempio con un gruppo: chgrp, chmod g+rw)"));
            return true;
        default:
            return false;
        }
    }

    // What actually opened the database, from the database's own answer.
    QString openedBy(fb::Database& db) {
        // If the attached engine cannot be described, the exception text is shown instead, so the
        // archive's ok line is still printed.
        try {
            return fb::AttachedEngine::of(db).describe();
        } catch (const std::exception& e) {
            return message(e);
        }
    }

    // Reachability first: the client's own error for a host that does not answer comes late.
    bool checkServer(const QString& connection) {
        // A connection with no server part needs no probe. A server already probed in this run is
        // neither probed nor reported again.
        const auto server = serverOf(connection);
        if (!server || probed_.contains(server->text()))
            return true;
        probed_.append(server->text());
        const QString item = QStringLiteral("server %1").arg(server->text());
        // An empty reason from probeServer means the port answered.
        const QString reason = probeServer(*server);
        if (reason.isEmpty()) {
            report_.ok(item, QStringLiteral("raggiungibile sulla porta %1").arg(server->port));
            return true;
        }
        // The remedy names the server package for the same Firebird series as the embedded engine
        // this client would load.
        report_.failure(
            item, QStringLiteral("non raggiungibile sulla porta %1: %2").arg(server->port, reason),
            QStringLiteral("avviare Firebird su %1 (pacchetto firebird%2-server) o "
                           "correggere \"Nome Server\"")
                .arg(server->host, fb::EmbeddedEngine::forClient().series()));
        return false;
    }

    // One failed attach: the reason in the user's terms when there is one, the client's text
    // after it.
    void failAttach(const QString& item, const QString& what, const fb::AttachFailure& failed,
                    bool embedded, const QString& which) {
        // An undiagnosed failure gets a remedy guessed from the client's words by attachRemedy. A
        // diagnosed one gets its own reason and remedy, with the client's text in parentheses.
        if (failed.kind() == fb::AttachFailure::Kind::Other) {
            report_.failure(item, what + QStringLiteral(": ") + oneLine(failed.message()),
                            attachRemedy(failed.message(), embedded, which));
            return;
        }
        const QString client = oneLine(failed.clientText());
        report_.failure(item,
                        what + QStringLiteral(": ") + failed.reason() +
                            QStringLiteral(" (%1)").arg(client),
                        failed.remedy());
    }

    // Checks the user database from the cheapest diagnosis to the costliest: connection keys,
    // server reachability, embedded engine, lock folder, file problems, the attach, and finally
    // the two tables the viewer relies on. Each failure reports and returns false.
    bool checkUserDatabase() {
        const QString item = QStringLiteral("database utente");
        TDBConnectionInfo info;
        // As the viewer: the installation's own user/user.fdb unless the file names a server.
        info.FileName = path(QStringLiteral("user/user.fdb"));
        info.LoadFromIniFile(path(kIni), kConfig);
        try {
            // GetIBFileName throws when the connection keys are incomplete. That is reported as a
            // failed connection, with a remedy pointing at the parameter file.
            userDb_ = info.GetIBFileName();
        } catch (const std::exception& e) {
            report_.failure(item, QStringLiteral("Fallita connessione USER.FDB: ") + message(e),
                            QStringLiteral("completare le chiavi di connessione in %1").arg(kIni));
            return false;
        }
        // Local means the connection string has no server part. Only then do the engine, lock
        // folder and file checks apply.
        const bool embedded = !serverOf(userDb_).has_value();
        // As the client is given it (a named-pipe form reads as host:path here).
        const QString shown = fb::Database::attachString(userDb_);
        if (!checkServer(userDb_)) {
            report_.skipped(item, QStringLiteral("%1: server non raggiungibile").arg(shown));
            return false;
        }
        if (embedded && !checkEmbeddedEngine()) {
            report_.skipped(item, QStringLiteral("%1: manca il motore embedded").arg(shown));
            return false;
        }
        if (embedded)
            checkLockDirectory();
        if (embedded &&
            localFileFails(item, shown, userDb_,
                           QStringLiteral("indicare \"Nome Server\" e \"PercorsoDatabase\" in %1, "
                                          "oppure crearlo: zolscanctl create-user %2")
                               .arg(kIni, shellWord(shown))))
            return false;
        // user_ exists only from here on and is reset on a failed attach. checkUser,
        // checkCommandChannel and checkArchive run only after this function returns true, so they
        // find it set.
        user_ = std::make_unique<TQKSUser>();
        user_->DBUser().setCharset(charset_);
        if (const auto failed = attachDiagnosed(user_->DBUser(), userDb_)) {
            failAttach(item, QStringLiteral("Fallita connessione USER.FDB %1").arg(shown), *failed,
                       embedded, QStringLiteral("database utente"));
            user_.reset();
            return false;
        }
        // Said from what opened it, not from the shape of the path.
        try {
            // Embedded or server is read from the attached connection itself. If that query fails,
            // the database line is still ok and only the version becomes a warning.
            const fb::AttachedEngine engine = fb::AttachedEngine::of(user_->DBUser());
            report_.ok(item, QStringLiteral("%1 (%2)").arg(
                                 shown, engine.embedded() ? QStringLiteral("motore embedded")
                                                          : QStringLiteral("tramite server")));
            report_.ok(QStringLiteral("versione Firebird"), engine.describe());
        } catch (const std::exception& e) {
            report_.ok(item, shown);
            report_.warning(QStringLiteral("versione Firebird"), message(e), QString());
        }
        // Of the whole user schema, only UTENTI and TABXELVAMO are required; a database lacking
        // either is not treated as a user database.
        const SchemaReference schema = SchemaReference::load(Schema::User);
        QList<TableReference> relied;
        for (const TableReference& t : schema.tables)
            if (t.name == QLatin1String("UTENTI") || t.name == QLatin1String("TABXELVAMO"))
                relied.append(t);
        const QStringList missing = missingObjects(user_->DBUser(), relied);
        if (!missing.isEmpty()) {
            report_.failure(QStringLiteral("tabelle del database utente"),
                            QStringLiteral("mancano %1").arg(missing.join(QStringLiteral(", "))),
                            QStringLiteral("il database non è un database utente: crearlo con "
                                           "zolscanctl create-user"));
            return false;
        }
        report_.ok(QStringLiteral("tabelle del database utente"),
                   QStringLiteral("UTENTI, TABXELVAMO"));
        return true;
    }

    // Looks the configured user up in the open user database, fixes the company on it, and reports
    // where the photo-deletion password comes from.
    bool checkUser() {
        const QString item = QStringLiteral("utente");
        if (!haveUser_) {
            report_.skipped(item, QStringLiteral("UTENTE o DITTA non validi"));
            return false;
        }
        try {
            // SetCodiceUtente throws when the code is not in the database.
            user_->SetCodiceUtente(utente_);
        } catch (const std::exception&) {
            // The remedy prints a complete add-user command. The archive parameter's name comes
            // from GetParametroArchivio, and its value from suggestedArchive.
            const QString name = GetParametroArchivio(TParametri(), &params_);
            report_.failure(
                item,
                QStringLiteral("Utente %1 non trovato nello USER.FDB (\"%2\")")
                    .arg(utente_)
                    .arg(userDb_),
                QStringLiteral("correggere UTENTE in %1, oppure aggiungerlo: zolscanctl add-user "
                               "%2 --code %3 --name Utente%3 --company %4 --param %5")
                    .arg(kIni, shellWord(fb::Database::attachString(userDb_)))
                    .arg(utente_)
                    .arg(shellWord(ditta_), shellWord(name + u'=' + suggestedArchive())));
            return false;
        }
        user_->SetDittaUtente(ditta_);
        report_.ok(
            item,
            QStringLiteral("%1 (%2), ditta %3").arg(utente_).arg(user_->NomeUtente(), ditta_));
        // Only where it comes from: the password itself is a secret.
        const QString passwordItem = QStringLiteral("password per eliminare le foto");
        // Priority: the user's own parameter, then the environment variable, else a warning about
        // the factory password. The password value itself is never printed.
        if (!user_->GetParamXelvamo(QStringLiteral("PasswordEliminaFotoSuViewer")).isEmpty())
            report_.ok(passwordItem,
                       QStringLiteral("parametro PasswordEliminaFotoSuViewer dell'utente"));
        else if (!qEnvironmentVariableIsEmpty("ZSV_PASSWORD_ELIMINAZIONE"))
            report_.ok(passwordItem,
                       QStringLiteral("predefinita, da ZSV_PASSWORD_ELIMINAZIONE dell'ambiente"));
        else
            report_.warning(passwordItem,
                            QStringLiteral("quella di fabbrica, di un carattere (l'utente non ha "
                                           "PasswordEliminaFotoSuViewer)"),
                            QStringLiteral("impostarne una: zolscanctl delete-password --dir %1")
                                .arg(shellWord(dir_)));
        return true;
    }

    // The archive path is the value, in the user's XelvamoIni, of the parameter named by
    // GetParametroArchivio. From there it follows the same server, engine, file and attach steps
    // as the user database, then checks the schema.
    bool checkArchive() {
        const QString name = GetParametroArchivio(TParametri(), &params_);
        const QString file = user_->GetParamXelvamo(name);
        if (file.isEmpty()) {
            // The default remedy is a set-param command with the suggested archive. It is
            // shell-quoted as one word, so name=value survives spaces.
            QString remedy = QStringLiteral("impostarlo: zolscanctl set-param --dir %1 %2")
                                 .arg(shellWord(dir_), shellWord(name + u'=' + suggestedArchive()));
            // An empty parameter may come from a wrong company rather than a missing row. When
            // CheckUtenteDitta throws, its message is put before the remedy to point at DITTA.
            try {
                user_->CheckUtenteDitta(utente_, ditta_);
            } catch (const std::exception& e) {
                remedy =
                    message(e) + QStringLiteral(": controllare DITTA in %1, o ").arg(kIni) + remedy;
            }
            report_.failure(
                QStringLiteral("parametro archivio"),
                QStringLiteral("Parametro \"%1\" non trovato o non valorizzato nel XelvamoIni "
                               "dell'utente")
                    .arg(name),
                remedy);
            report_.skipped(QStringLiteral("database archivio"),
                            QStringLiteral("manca il parametro"));
            return false;
        }
        report_.ok(QStringLiteral("parametro archivio"), QStringLiteral("%1=%2").arg(name, file));

        const QString item = QStringLiteral("database archivio");
        // Reachability is tested on the parameter's own value, before any dati.ini settings are
        // applied.
        if (!checkServer(file)) {
            report_.skipped(item, QStringLiteral("%1: server non raggiungibile").arg(file));
            return false;
        }
        // As ConnettiDatabase: the settings of a dati.ini beside the file.
        TDBConnectionInfo info;
        info.FileName = file;
        // A dati.ini in the archive's folder supplies the connection keys. Without one, the file
        // name alone is turned into the connection string.
        const QString datiIni = zsv::path::folderPart(file) + QStringLiteral("dati.ini");
        if (QFileInfo::exists(datiIni))
            info.LoadFromIniFile(datiIni, kConfig);
        QString connection;
        try {
            connection = info.GetIBFileName();
        } catch (const std::exception& e) {
            report_.failure(
                item, QStringLiteral("Fallita connessione DB Archivio: ") + message(e),
                QStringLiteral("completare le chiavi di connessione in %1").arg(datiIni));
            return false;
        }
        // Here local is judged on the final connection string, which is also the one used for the
        // file checks and the attach.
        const bool local = !serverOf(connection).has_value();
        if (local && !checkEmbeddedEngine()) {
            report_.skipped(item, QStringLiteral("%1: manca il motore embedded").arg(file));
            return false;
        }
        if (local)
            checkLockDirectory();
        if (local && localFileFails(item, file, connection,
                                    QStringLiteral("correggere il parametro %1 dell'utente, "
                                                   "oppure crearlo: zolscanctl create-archive %2")
                                        .arg(name, shellWord(connection))))
            return false;
        archive_.setCharset(charset_);
        if (const auto failed = attachDiagnosed(archive_, connection)) {
            failAttach(item, QStringLiteral("Fallita connessione DB Archivio (%1)").arg(file),
                       *failed, local, QStringLiteral("parametro %1").arg(name));
            return false;
        }
        report_.ok(item, QStringLiteral("%1 (%2)").arg(file, openedBy(archive_)));
        const SchemaReference schema = SchemaReference::load(Schema::Archive);
        // Unlike the user database, every table of the archive schema is required, and the ok line
        // lists them all.
        const QStringList missing = missingObjects(archive_, schema.tables);
        QStringList names;
        for (const TableReference& t : schema.tables)
            names.append(t.name);
        if (!missing.isEmpty()) {
            report_.failure(
                QStringLiteral("tabelle dell'archivio"),
                QStringLiteral("mancano %1").arg(missing.join(QStringLiteral(", "))),
                QStringLiteral("aggiornare l'archivio con le tabelle di sql/archive.sql "
                               "(zolscanctl create-archive crea un archivio nuovo)"));
            return false;
        }
        report_.ok(QStringLiteral("tabelle dell'archivio"), names.join(QStringLiteral(", ")));
        // The settings store draws its keys from this one; the others serve writers of rows.
        const QStringList generators = missingGenerators(archive_, schema.generators);
        if (generators.contains(QLatin1String("CODICETABXCOUNTER")))
            report_.failure(QStringLiteral("generatori dell'archivio"),
                            QStringLiteral("manca CODICETABXCOUNTER"),
                            QStringLiteral("CREATE GENERATOR CODICETABXCOUNTER"));
        else if (!generators.isEmpty())
            report_.warning(
                QStringLiteral("generatori dell'archivio"),
                QStringLiteral("mancano %1").arg(generators.join(QStringLiteral(", "))),
                QStringLiteral(
                    "servono a chi scrive foto e chiamate: crearli con CREATE GENERATOR"));
        else
            report_.ok(QStringLiteral("generatori dell'archivio"),
                       schema.generators.join(QStringLiteral(", ")));
        // The photo count comes straight from ZOLITEMPHOTO through queryInteger.
        report_.ok(QStringLiteral("foto in archivio"),
                   QString::number(queryInteger(
                       archive_, QStringLiteral("SELECT COUNT(*) FROM ZOLITEMPHOTO"))));
        return true;
    }

    // The viewer makes the command table and its generators when they are missing; a check
    // only says so.
    void checkCommandChannel() {
        // Reports on the command table and its two generators in the user database. A missing
        // table is only a warning, because the viewer makes it. A table missing columns is a
        // failure. The index is checked only when the table is complete.
        fb::Database& db = user_->DBUser();
        const QString item = QStringLiteral("canale dei comandi");
        const QList<TableReference> table{
            {QStringLiteral("COMANDIVIEWER"),
             {"ID", "CERTIFICATOINVIANTE", "DATAORA", "IDSESSIONEDESTINAZIONE", "COMANDO",
              "ESECUZIONECOMANDOAVVENUTA", "CODICEITEM", "ESTENSIONECODICE"}}};
        // Holds the generators not found; it is merged into the message when the table is absent
        // too.
        QStringList missing = missingGenerators(
            db, {QStringLiteral("IDSESSIONEVIEWER"), QStringLiteral("IDCOMANDIVIEWER")});
        const QStringList objects = missingObjects(db, table);
        // The table's own name in the result means the table is absent. Any other names are
        // columns the existing table lacks.
        if (objects.contains(QLatin1String("COMANDIVIEWER"))) {
            report_.warning(
                item,
                QStringLiteral("mancano %1").arg((missing + objects).join(QStringLiteral(", "))),
                QStringLiteral("il viewer li crea al primo avvio (serve il diritto di "
                               "creare tabelle nel database utente)"));
            return;
        }
        if (!objects.isEmpty()) {
            report_.failure(
                item,
                QStringLiteral("COMANDIVIEWER senza %1").arg(objects.join(QStringLiteral(", "))),
                QStringLiteral(
                    "la tabella non è quella del viewer: rinominarla o aggiungere le colonne"));
            return;
        }
        // GEN_ID(name, 0) reads a generator's current value without incrementing it. The query
        // runs only when both generators exist.
        if (!missing.isEmpty())
            report_.warning(item,
                            QStringLiteral("mancano %1").arg(missing.join(QStringLiteral(", "))),
                            QStringLiteral("il viewer li crea al primo avvio"));
        else
            report_.ok(item,
                       QStringLiteral("COMANDIVIEWER, IDSESSIONEVIEWER, IDCOMANDIVIEWER; ultima "
                                      "sessione %1")
                           .arg(queryInteger(db, QStringLiteral("SELECT GEN_ID(IDSESSIONEVIEWER,0) "
                                                                "FROM RDB$DATABASE"))));
        checkCommandIndex(db);
    }

    // The poll looks for the oldest pending row of one session: an index that starts with
    // these two columns serves it.
    void checkCommandIndex(fb::Database& db) {
        const QString item = QStringLiteral("indice dei comandi");
        // A short transaction just for reading the system tables.
        fb::Transaction tr(db);
        tr.start();
        fb::Statement st(db, tr);
        // Matches an active index whose first segment is IDSESSIONEDESTINAZIONE and second
        // DATAORA; a null RDB$INDEX_INACTIVE counts as active. Further segments do not matter.
        st.prepare(QStringList{
            "SELECT I.RDB$INDEX_NAME", "FROM RDB$INDICES I",
            "JOIN RDB$INDEX_SEGMENTS S1 ON S1.RDB$INDEX_NAME=I.RDB$INDEX_NAME",
            "  AND S1.RDB$FIELD_POSITION=0 AND S1.RDB$FIELD_NAME='IDSESSIONEDESTINAZIONE'",
            "JOIN RDB$INDEX_SEGMENTS S2 ON S2.RDB$INDEX_NAME=I.RDB$INDEX_NAME",
            "  AND S2.RDB$FIELD_POSITION=1 AND S2.RDB$FIELD_NAME='DATAORA'",
            "WHERE I.RDB$RELATION_NAME='COMANDIVIEWER'",
            "  AND COALESCE(I.RDB$INDEX_INACTIVE,0)=0"});
        st.execute();
        // The index name is trimmed because Firebird system tables store names padded with blanks.
        if (!st.eof())
            report_.ok(
                item,
                QStringLiteral("%1 (IDSESSIONEDESTINAZIONE, DATAORA)").arg(st.asText(0).trimmed()));
        else
            report_.warning(
                item,
                QStringLiteral("nessun indice su COMANDIVIEWER (IDSESSIONEDESTINAZIONE, DATAORA)"),
                QStringLiteral(
                    "ogni lettura dei comandi scorre tutta la tabella: CREATE INDEX "
                    "COMANDIVIEWER_SESSIONE ON COMANDIVIEWER (IDSESSIONEDESTINAZIONE, DATAORA)"));
    }

    // The lookup is optional: without both CERCAVIEWER_ keys it is reported ok as switched off.
    void checkLookup() {
        const QString item = QStringLiteral("ricerca articoli");
        const QString keySituation = QStringLiteral("CERCAVIEWER_CODICESITUAZIONE");
        const QString keyControl = QStringLiteral("CERCAVIEWER_CONTROLLOCODICE");
        // Otherwise the row of ZOLSCANCONTROL for that situation and control must be complete, its
        // names must pass VerificaNomi, and its table and columns must exist in the archive. Each
        // shortfall is only a warning.
        if (!params_.Contiene(keySituation) || !params_.Contiene(keyControl)) {
            report_.ok(item, QStringLiteral("non configurata (%1 e %2 assenti): pulsante spento")
                                 .arg(keySituation, keyControl));
            return;
        }
        // A value that does not read as an integer becomes situation 0.
        const int situation = LeggiIntero(params_.Valore(keySituation)).value_or(0);
        fb::Transaction tr(archive_);
        tr.start();
        fb::Statement st(archive_, tr);
        st.prepare(
            QStringList{"SELECT TABELLARICERCA, CAMPORICERCA, CAMPORITORNO, PREFISSORITORNO",
                        "FROM ZOLSCANCONTROL WHERE CODICESITUAZIONE=:S AND CONTROLLOCODICE=:C"},
            fb::ParamParsing::Named);
        st.bind(QStringLiteral("S"), qint64(situation));
        st.bind(QStringLiteral("C"), params_.Valore(keyControl));
        st.execute();
        // Shown as situation/control; for example, situation 3 and control ABC print as 3/ABC.
        const QString key = QStringLiteral("%1/%2").arg(situation).arg(params_.Valore(keyControl));
        if (st.eof()) {
            report_.warning(
                item, QStringLiteral("nessuna riga di ZOLSCANCONTROL per %1").arg(key),
                QStringLiteral("il pulsante di ricerca resta spento: aggiungere la riga o "
                               "correggere le chiavi CERCAVIEWER_ in %1")
                    .arg(kIni));
            return;
        }
        TDatiRicerca dati;
        dati.TabellaRicerca = st.asText(0);
        dati.CampoRicerca = st.asText(1);
        dati.CampoRitorno = st.asText(2);
        dati.PrefissoRitorno = st.asText(3);
        const QString value =
            QStringLiteral("%1: %2.%3 -> %4")
                .arg(key, dati.TabellaRicerca, dati.CampoRicerca, dati.CampoRitorno);
        if (!dati.IsCompilato()) {
            report_.warning(
                item, value + QStringLiteral(" incompleta"),
                QStringLiteral("compilare TABELLARICERCA, CAMPORICERCA e CAMPORITORNO"));
            return;
        }
        if (const QString error = dati.VerificaNomi(); !error.isEmpty()) {
            report_.warning(item, value + QStringLiteral(": ") + error,
                            QStringLiteral("correggere la riga di ZOLSCANCONTROL"));
            return;
        }
        // Names are upper-cased before the lookup, as Firebird stores unquoted identifiers.
        const QStringList missing = missingObjects(
            archive_, {{dati.TabellaRicerca.toUpper(),
                        {dati.CampoRicerca.toUpper(), dati.CampoRitorno.toUpper()}}});
        if (!missing.isEmpty())
            report_.warning(
                item,
                value + QStringLiteral(": mancano %1").arg(missing.join(QStringLiteral(", "))),
                QStringLiteral("la ricerca fallirà: correggere la riga di ZOLSCANCONTROL"));
        else
            report_.ok(item, value);
    }

    // IMAGEPATH, when present, names the folder, and its errors are failures. Without it the
    // default dir_/scan/ is used, and its absence is only a warning, because the viewer still
    // starts.
    void checkPhotoFolder() {
        const QString item = QStringLiteral("cartella foto");
        QString folder;
        if (params_.Contiene(QStringLiteral("IMAGEPATH"))) {
            try {
                folder = LeggiImagePathParametro(params_);
            } catch (const std::exception& e) {
                const QString wanted = params_.Valore(QStringLiteral("IMAGEPATH"));
                // When IMAGEPATH is empty, the remedy suggests filling it in or removing it.
                // Otherwise it suggests creating the named folder.
                report_.failure(
                    item, QStringLiteral("Errore nei parametri di %1: %2").arg(kIni, message(e)),
                    wanted.isEmpty()
                        ? QStringLiteral("indicare la cartella in IMAGEPATH o togliere la chiave")
                        : QStringLiteral("correggere IMAGEPATH, oppure crearla: mkdir -p %1")
                              .arg(shellWord(wanted)));
                return;
            }
        } else {
            folder = path(QStringLiteral("scan")) + u'/';
            if (!QFileInfo(folder).isDir()) {
                report_.warning(
                    item, QStringLiteral("%1 (predefinita) non esiste").arg(folder),
                    QStringLiteral("senza, il viewer parte ma non trova le foto: indicare "
                                   "IMAGEPATH in %1, oppure crearla: mkdir -p %2")
                        .arg(kIni, shellWord(folder)));
                return;
            }
        }
        if (!QDir(folder).isReadable()) {
            report_.failure(item, QStringLiteral("%1 non leggibile").arg(folder),
                            QStringLiteral("dare il permesso di lettura a chi usa il viewer"));
            return;
        }
        // Writing is tried for real: a permission test says nothing on a read-only file system,
        // and root passes every permission test.
        const auto writable = [](const QString& dir) {
            QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".zolscanctl-XXXXXX")));
            return probe.open();
        };
        if (!writable(folder)) {
            report_.failure(
                item, QStringLiteral("%1 non scrivibile").arg(folder),
                QStringLiteral("dare il permesso di scrittura a chi usa il viewer: vi crea "
                               "miniature/ e immagini_del/, e vi ruota le foto"));
            return;
        }
        // The viewer's subfolders are tested only if they already exist. The first one that cannot
        // be written ends the check.
        for (const char* sub : {"miniature", "immagini_del"}) {
            const QString subfolder = QDir(folder).filePath(QLatin1String(sub));
            if (QFileInfo(subfolder).isDir() && !writable(subfolder)) {
                report_.failure(
                    item, QStringLiteral("%1 non scrivibile").arg(subfolder),
                    QStringLiteral("dare il permesso di scrittura a chi usa il viewer"));
                return;
            }
        }
        const QStorageInfo storage(folder);
        // With kLowSpace at 100 MiB (104,857,600 bytes), for example 50 MB free gives a warning
        // and 2 GB an ok. The size is written with Italian formatting.
        const qint64 free = storage.bytesAvailable();
        const QString value = QStringLiteral("%1 (leggibile, scrivibile, liberi %2)")
                                  .arg(folder, QLocale(QLocale::Italian).formattedDataSize(free));
        if (free < kLowSpace)
            report_.warning(item, value,
                            QStringLiteral("liberare spazio per miniature/ e immagini_del/"));
        else
            report_.ok(item, value);
    }

    // Where a new archive goes: beside the user/ folder of the user database, through the same
    // server when there is one.
    QString suggestedArchive() const {
        // Traces the user database's connection to a sibling archive. For example,
        // srv:/data/user/user.fdb with server text srv finds the colon at index 3. The file is
        // /data/user/user.fdb and its folder /data/user, named user, so the folder becomes /data.
        // The result is srv:/data/archivio.fdb. A local /opt/z/user/user.fdb gives
        // /opt/z/archivio.fdb.
        const QString connection = fb::Database::attachString(userDb_);
        const auto server = serverOf(connection);
        // The search for the colon starts after the server text, so a colon inside that text is
        // never taken for the separator.
        QString file = server ? connection.mid(connection.indexOf(u':', server->text().size()) + 1)
                              : connection;
        QString folder = QFileInfo(file).path();
        if (QFileInfo(folder).fileName() == QLatin1String("user"))
            folder = QFileInfo(folder).path();
        file = QDir(folder).filePath(QStringLiteral("archivio.fdb"));
        return server ? server->text() + u':' + file : file;
    }

    QString dir_;
    CheckReport report_;
    // Once-per-run guards and the cached engine answer, read by checkLockDirectory and
    // checkEmbeddedEngine.
    bool lockReported_ = false;
    bool engineChecked_ = false;
    bool engineInstalled_ = false;
    TParametri params_;
    // Stays Win1252 until checkParameters reads the Charset key.
    zsv::Charset charset_ = zsv::Charset::Win1252;
    qint32 utente_ = 0;
    QString ditta_;
    // Set only when LeggiUtenteDitta succeeded; until then utente_ and ditta_ are not to be used.
    bool haveUser_ = false;
    // The connection string of the user database, as GetIBFileName produced it. suggestedArchive
    // and the add-user remedy both derive from it.
    QString userDb_;
    // Server texts already probed in this run, so each server gets one report line.
    QStringList probed_;
    // Null until the user database attaches; it then keeps that connection open for the later
    // checks.
    std::unique_ptr<TQKSUser> user_;
    // Attached by checkArchive, then queried by checkLookup in the same run.
    fb::Database archive_;
};

} // namespace

int runCheck(const QStringList& args) {
    // The only option is dir, which takes a value.
    const CommandLine cl(args, {{QStringLiteral("dir"), OptionKind::Value}}, 0);
    // Without --dir: the installation this tool came with (the package's program folder).
    const QString dir =
        cl.has(QStringLiteral("dir")) ? cl.value(QStringLiteral("dir")) : zsv::programFolder();
    const QFileInfo info(dir);
    // A path that is missing or is not a folder stops the command with an error before any check
    // is printed.
    if (!info.isDir())
        throw zsv::Error(QStringLiteral("cartella %1 non trovata").arg(dir));
    // The folder is made absolute and cleaned, so every message and printed remedy shows a full
    // path that works from any working directory.
    return InstallationCheck(QDir::cleanPath(info.absoluteFilePath())).run();
}

} // namespace zsctl
