// send, current-session: what the phone app does to a viewer through the user database.
#include "CommandLine.h"
#include "Commands.h"
#include "Databases.h"
#include "Installation.h"

#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

#include <QDeadlineTimer>
#include <QThread>

using zsv::Error;

namespace zsctl {

namespace {
const QString kDir = QStringLiteral("dir");
const QString kUserDb = QStringLiteral("user-db");

// How long send waits for a viewer to take its command: a viewer polls every 250 ms.
constexpr int kDefaultWaitSeconds = 5;
const QStringList kViewerCommands{"APRIVIEWER", "RIDUCIVIEWER", "SETTAITEMSUVIEWER",
                                  "CHIUDIQRVIEWER", "REFRESHVIEWER"};

// --dir reads the installation's ini as the viewer does; --user-db names the database itself.
fb::Database openUserDatabase(const CommandLine& cl) {
    if (cl.has(kDir) == cl.has(kUserDb))
        throw Error(QStringLiteral("indicare --dir oppure --user-db"));
    try {
        if (cl.has(kUserDb))
            return openDatabase(cl.value(kUserDb));
        const Installation inst(cl.value(kDir));
        return openDatabase(inst.userDatabase(), inst.charset());
    } catch (const Error& e) {
        const QString hint = embeddedInUseHint(zsv::messageOf(e));
        if (hint.isEmpty())
            throw;
        throw Error::withContext(zsv::messageOf(e), hint);
    }
}

qint64 currentSession(fb::Database& db) {
    // Before the first viewer start the generator does not exist; its value would be 0.
    const bool exists =
        queryInteger(db, QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS "
                                        "WHERE RDB$GENERATOR_NAME='IDSESSIONEVIEWER'")) > 0;
    return exists ? queryInteger(
                        db, QStringLiteral("SELECT GEN_ID(IDSESSIONEVIEWER,0) FROM RDB$DATABASE"))
                  : 0;
}

bool executed(fb::Database& db, qint64 id) {
    return queryInteger(db, QStringLiteral("SELECT COUNT(*) FROM COMANDIVIEWER WHERE ID=%1 AND "
                                           "COALESCE(ESECUZIONECOMANDOAVVENUTA,0)<>0")
                                .arg(id)) > 0;
}

// Takes back a command no viewer took; false when a viewer took it after all.
bool withdraw(fb::Database& db, qint64 id) {
    try {
        fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
        tr.start();
        fb::Statement st(db, tr);
        st.prepare(QStringLiteral("DELETE FROM COMANDIVIEWER WHERE ID=%1 AND "
                                  "COALESCE(ESECUZIONECOMANDOAVVENUTA,0)=0")
                       .arg(id));
        st.execute();
        tr.commit();
    } catch (const std::exception&) {
        // A conflict: the viewer is marking it right now.
    }
    return !executed(db, id);
}
} // namespace

int runSend(const QStringList& args) {
    const CommandLine cl(args,
                         {{kDir, OptionKind::Value},
                          {kUserDb, OptionKind::Value},
                          {QStringLiteral("session"), OptionKind::Value},
                          {QStringLiteral("command"), OptionKind::Value},
                          {QStringLiteral("item"), OptionKind::Value},
                          {QStringLiteral("ext"), OptionKind::Value},
                          {QStringLiteral("wait"), OptionKind::Value}},
                         0);
    const auto session = cl.integer(QStringLiteral("session"));
    if (!session)
        throw Error(QStringLiteral("manca l'opzione --session"));
    const QString command = cl.required(QStringLiteral("command"));
    if (!kViewerCommands.contains(command))
        throw Error(QStringLiteral("comando sconosciuto al viewer: \"%1\" (comandi: %2)")
                        .arg(command, kViewerCommands.join(u' ')));
    // The viewer puts the item into its filter: without one it would clear the filter.
    if (command == QLatin1String("SETTAITEMSUVIEWER") &&
        cl.value(QStringLiteral("item")).trimmed().isEmpty())
        throw Error(QStringLiteral("SETTAITEMSUVIEWER vuole --item CODICE"));
    const int wait = cl.integer(QStringLiteral("wait")).value_or(kDefaultWaitSeconds);
    if (wait < 0)
        throw Error(QStringLiteral("--wait vuole un numero di secondi, 0 per non aspettare"));

    fb::Database db = openUserDatabase(cl);
    ensureCommandTable(db);
    // Numbers are drawn one per viewer start and never reused: one above the last drawn no
    // viewer has yet.
    const qint64 last = currentSession(db);
    if (*session < 1 || *session > last) {
        printError(QStringLiteral("zolscanctl send: nessun viewer ha la sessione %1 (l'ultima "
                                  "assegnata è %2; vedere zolscanctl current-session)")
                       .arg(*session)
                       .arg(last));
        return 1;
    }
    const qint64 id =
        queryInteger(db, QStringLiteral("SELECT GEN_ID(IDCOMANDIVIEWER,1) FROM RDB$DATABASE"));
    fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    fb::Statement st(db, tr);
    st.prepare(QStringList{"INSERT INTO COMANDIVIEWER (", "  ID, CERTIFICATOINVIANTE, DATAORA,",
                           "  IDSESSIONEDESTINAZIONE, COMANDO, ESECUZIONECOMANDOAVVENUTA,",
                           "  CODICEITEM, ESTENSIONECODICE", ") VALUES (",
                           "  :ID, 'zolscanctl', CURRENT_TIMESTAMP,",
                           "  :SESSIONE, :COMANDO, NULL,", "  :ITEM, :EXT", ")"},
               fb::ParamParsing::Named);
    st.bind(QStringLiteral("ID"), id);
    st.bind(QStringLiteral("SESSIONE"), qint64(*session));
    st.bind(QStringLiteral("COMANDO"), command);
    for (const auto& [option, param] : {std::pair{"item", "ITEM"}, std::pair{"ext", "EXT"}}) {
        if (cl.has(QLatin1String(option)))
            st.bind(QLatin1String(param), cl.value(QLatin1String(option)));
        else
            st.bindNull(QLatin1String(param));
    }
    st.execute();
    tr.commit();

    // A drawn number may belong to a viewer that has ended.  A viewer that holds the session
    // marks every command it takes, so the mark is the one sure sign.
    if (wait > 0) {
        QDeadlineTimer deadline(wait * 1000);
        while (!executed(db, id) && !deadline.hasExpired())
            QThread::msleep(100);
        if (!executed(db, id) && withdraw(db, id)) {
            printError(
                QStringLiteral("zolscanctl send: nessun viewer ha preso il comando entro %1 s: "
                               "la sessione %2 non è aperta (comando ritirato)")
                    .arg(wait)
                    .arg(*session));
            return 1;
        }
    }
    printLine(QString::number(id));
    return 0;
}

int runCurrentSession(const QStringList& args) {
    const CommandLine cl(args, {{kDir, OptionKind::Value}, {kUserDb, OptionKind::Value}}, 0);
    fb::Database db = openUserDatabase(cl);
    const qint64 current = currentSession(db);
    printLine(QString::number(current));
    return 0;
}

} // namespace zsctl
