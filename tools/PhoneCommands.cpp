// send, current-session: what the phone app does to a viewer through the user database.
#include "CommandLine.h"
#include "Commands.h"
#include "Databases.h"
#include "Installation.h"

#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"

using zsv::Error;

namespace zsctl {

namespace {
const QString kDir = QStringLiteral("dir");
const QString kUserDb = QStringLiteral("user-db");

// --dir reads the installation's ini as the viewer does; --user-db names the database itself.
fb::Database openUserDatabase(const CommandLine& cl) {
    if (cl.has(kDir) == cl.has(kUserDb))
        throw Error(QStringLiteral("indicare --dir oppure --user-db"));
    if (cl.has(kUserDb))
        return openDatabase(cl.value(kUserDb));
    const Installation inst(cl.value(kDir));
    return openDatabase(inst.userDatabase(), inst.charset());
}
} // namespace

int runSend(const QStringList& args) {
    const CommandLine cl(args,
                         {{kDir, OptionKind::Value},
                          {kUserDb, OptionKind::Value},
                          {QStringLiteral("session"), OptionKind::Value},
                          {QStringLiteral("command"), OptionKind::Value},
                          {QStringLiteral("item"), OptionKind::Value},
                          {QStringLiteral("ext"), OptionKind::Value}},
                         0);
    const auto session = cl.integer(QStringLiteral("session"));
    if (!session)
        throw Error(QStringLiteral("manca l'opzione --session"));
    const QString command = cl.required(QStringLiteral("command"));
    if (command.isEmpty())
        throw Error(QStringLiteral("--command non può essere vuoto"));

    fb::Database db = openUserDatabase(cl);
    ensureCommandTable(db);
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
    printLine(QString::number(id));
    return 0;
}

int runCurrentSession(const QStringList& args) {
    const CommandLine cl(args, {{kDir, OptionKind::Value}, {kUserDb, OptionKind::Value}}, 0);
    fb::Database db = openUserDatabase(cl);
    // Before the first viewer start the generator does not exist; its value would be 0.
    const bool exists =
        queryInteger(db, QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS "
                                        "WHERE RDB$GENERATOR_NAME='IDSESSIONEVIEWER'")) > 0;
    const qint64 current =
        exists ? queryInteger(db,
                              QStringLiteral("SELECT GEN_ID(IDSESSIONEVIEWER,0) FROM RDB$DATABASE"))
               : 0;
    printLine(QString::number(current));
    return 0;
}

} // namespace zsctl
