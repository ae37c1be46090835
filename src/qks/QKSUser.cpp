/*
 * Holds the current user's connection, identity and per-company parameters. SetCodiceUtente loads
 * the UTENTI row whose code and company key every parameter read and write, so it must come first.
 * Each write runs in its own short transaction through eseguiScrittura. After it, the XELVAMO text
 * is rebuilt from all of the user's TABXELVAMO rows unless a BeginUpdate is pending. BeginUpdate
 * sets a flag rather than a count, so an inner EndUpdate also ends batching for an outer one.
 */
#include "qks/QKSUser.h"

#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "qks/QKSDBUtility.h"
#include "qks/QKSUtility.h"

using zsv::Error;

namespace {
const QString kTwoQuotes = QStringLiteral("''");

// Runs one statement in its own no-wait transaction, committed whether it succeeded or not.
template <typename Bind>
void eseguiScrittura(fb::Database& db, const QStringList& lines, fb::ParamParsing parsing,
                     Bind bind) {
    fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    try {
        fb::Statement st(db, tr);
        st.prepare(lines, parsing);
        bind(st);
        st.execute();
    } catch (...) {
        // The statement is destroyed when the try scope ends, before this commit; if the commit
        // itself throws, its exception replaces the one being rethrown.
        tr.commit();
        throw;
    }
    tr.commit();
}
} // namespace

TQKSUser::TQKSUser(QObject* AOwner) : QObject(AOwner) {}

TQKSUser::~TQKSUser() = default;

void TQKSUser::ConnettiDB() {
    // Default database: user/user.fdb under the program folder.
    const QString folder = zsv::path::join(zsv::programFolder(), QStringLiteral("user"));
    ConnettiDB(zsv::path::join(folder, QStringLiteral("user.fdb")));
}

void TQKSUser::ConnettiDB(const QString& FileName) {
    ConnettiDatabase(FDBUser, FileName);
}

void TQKSUser::ConnettiDB(const TDBConnectionInfo& DBConnectionInfo) {
    ApriDatabase(FDBUser, DBConnectionInfo);
}

void TQKSUser::SetCodiceUtente(int Valore) {
    fb::Transaction tr(FDBUser);
    tr.start();
    fb::Statement st(FDBUser, tr);
    st.prepare(QStringLiteral("SELECT * FROM UTENTI WHERE CODICE=") + QString::number(Valore));
    st.execute();
    // Fields change only after the row is found, so an unknown code leaves the previous user
    // loaded.
    if (st.eof())
        throw Error(QStringLiteral("Utente %1 non trovato").arg(Valore));
    FCodiceUtente = static_cast<int>(st.asInteger(QStringLiteral("CODICE")));
    FNomeUtente = st.asText(QStringLiteral("NOMEUTENTE"));
    FDittaUtente = st.asText(QStringLiteral("DITTA"));
    FPasswordUtente = st.asText(QStringLiteral("PWDUTENTE"));
    FInfo2 = st.asText(QStringLiteral("INFO2"));
    FProfiloSicurezza = static_cast<qint16>(st.asInteger(QStringLiteral("PROFILOSICUREZZA")));
}

void TQKSUser::CheckPassword(const QString& Valore) const {
    // Compares with PWDUTENTE as loaded by SetCodiceUtente.
    if (Valore != FPasswordUtente)
        throw Error(QStringLiteral("Password errata"));
}

QString TQKSUser::GetParamXelvamo(const QString& Nome) {
    fb::Transaction tr(FDBUser);
    tr.start();
    fb::Statement st(FDBUser, tr);
    // Company and name go inside quoted literals, so their apostrophes are doubled: L'Aquila
    // becomes 'L''Aquila'.
    st.prepare(QStringList{
        QStringLiteral("SELECT"), QStringLiteral("  VALORE"), QStringLiteral("FROM"),
        QStringLiteral("  TABXELVAMO"), QStringLiteral("WHERE"),
        QStringLiteral("  UTENTE=") + QString::number(FCodiceUtente), QStringLiteral("  AND"),
        QStringLiteral("  INTESTAZIONE='") + SostituisciApici(FDittaUtente, kTwoQuotes) + u'\'',
        QStringLiteral("  AND"),
        QStringLiteral("  PARAMETRO='") + SostituisciApici(Nome, kTwoQuotes) + u'\''});
    st.execute();
    // A missing parameter gives a null QString.
    return st.eof() ? QString() : st.asText(0);
}

void TQKSUser::SetParamXelvamo(const QString& ANome, const QString& AValore) {
    static const QStringList kMerge{
        "MERGE INTO TABXELVAMO A", "USING(", "  SELECT",
        "    CAST(:PARAMETRO AS VARCHAR(64)) AS PARAMETRO", "  FROM", "    RDB$DATABASE",
        ") B ON", "A.PARAMETRO=B.PARAMETRO", "AND", "A.UTENTE=:UTENTE", "AND",
        "A.INTESTAZIONE=:INTESTAZIONE", "WHEN MATCHED THEN UPDATE SET", "  A.VALORE=:VALORE",
        "WHEN NOT MATCHED THEN INSERT(", "  UTENTE,", "  INTESTAZIONE,", "  PARAMETRO,",
        "  VALORE,", "  PROGRESSIVO", ")", "VALUES(", "  :UTENTE,", "  :INTESTAZIONE,",
        "  :PARAMETRO,", "  :VALORE,", "  (", "    SELECT", "      COALESCE(MAX(PROGRESSIVO),0)+1",
        "    FROM", "      TABXELVAMO", "    WHERE", "      UTENTE=:UTENTE", "  )", ")"};
    // The MERGE keys on parameter, user and company. A new row takes PROGRESSIVO one past the
    // user's highest across all companies: with a highest of 7 it gets 8, and a user with no rows
    // gets 1. PROGRESSIVO sets the line order in XELVAMO.
    eseguiScrittura(FDBUser, kMerge, fb::ParamParsing::Named, [&](fb::Statement& st) {
        st.bind(QStringLiteral("UTENTE"), qint64(FCodiceUtente));
        st.bind(QStringLiteral("INTESTAZIONE"), FDittaUtente);
        st.bind(QStringLiteral("PARAMETRO"), ANome);
        st.bind(QStringLiteral("VALORE"), SostituisciApici(AValore, kTwoQuotes));
    });
    // Inside BeginUpdate the rebuild waits for EndUpdate, so a batch of writes is rendered once.
    if (!FUpdating)
        RicostruisciXelvamo();
}

void TQKSUser::BeginUpdate() {
    FUpdating = true;
}

void TQKSUser::EndUpdate() {
    FUpdating = false;
    // Rebuilds even when no BeginUpdate came first.
    RicostruisciXelvamo();
}

void TQKSUser::RicostruisciXelvamo() {
    // ParamParsing::None leaves :UTENTE and the other names to the block as its own variables
    // rather than client parameters. XELVAMO is first set to NULL. Then each company, sorted and
    // with NULL skipped, gets a [company] header before its first line and one name=value line per
    // parameter in PROGRESSIVO order, with NULL values shown empty. For company A with p1=x and p2
    // NULL the lines are [A], p1=x and p2=, each ending in a line feed. A user without rows keeps
    // XELVAMO NULL.
    const QStringList block{
        "EXECUTE BLOCK",
        "AS",
        "  DECLARE VARIABLE UTENTE Integer = " + QString::number(FCodiceUtente) + ";",
        "  DECLARE VARIABLE INTESTAZIONE VarChar(64);",
        "  DECLARE VARIABLE PARAMETRO VarChar(64);",
        "  DECLARE VARIABLE VALORE VarChar(256);",
        "  DECLARE VARIABLE SCRITTURA Smallint;",
        "BEGIN",
        "  UPDATE UTENTI SET",
        "    XELVAMO=NULL",
        "  WHERE",
        "    CODICE=:UTENTE;",
        "  FOR",
        "    SELECT DISTINCT",
        "      INTESTAZIONE",
        "    FROM",
        "      TABXELVAMO",
        "    WHERE",
        "      UTENTE=:UTENTE",
        "      AND",
        "      INTESTAZIONE IS NOT NULL",
        "    ORDER BY",
        "      1",
        "    INTO",
        "      :INTESTAZIONE",
        "  DO",
        "  BEGIN",
        "    SCRITTURA=0;",
        "    FOR",
        "      SELECT",
        "        PARAMETRO,",
        "        VALORE",
        "      FROM",
        "        TABXELVAMO",
        "      WHERE",
        "        UTENTE=:UTENTE",
        "        AND",
        "        INTESTAZIONE=:INTESTAZIONE",
        "      ORDER BY",
        "        INTESTAZIONE,",
        "        PROGRESSIVO",
        "      INTO",
        "        :PARAMETRO,",
        "        :VALORE",
        "    DO",
        "    BEGIN",
        "      IF (:SCRITTURA=0) THEN",
        "      BEGIN",
        "        UPDATE UTENTI SET",
        "          XELVAMO=COALESCE(XELVAMO,'')||'['||:INTESTAZIONE||']'||ASCII_CHAR(10)",
        "        WHERE",
        "          CODICE=:UTENTE;",
        "        SCRITTURA=1;",
        "      END",
        "      UPDATE UTENTI SET",
        "        XELVAMO=XELVAMO||:PARAMETRO||'='||COALESCE(:VALORE,'')||ASCII_CHAR(10)",
        "      WHERE",
        "        CODICE=:UTENTE;",
        "    END--FOR PARAMETRO",
        "  END--FOR INTESTAZIONE",
        "END"};
    eseguiScrittura(FDBUser, block, fb::ParamParsing::None, [](fb::Statement&) {});
}

void TQKSUser::ScritturaHandleDiApertura(int IdFinestra, quint32 Handle) {
    // An IDFINESTRA with no row updates nothing and raises no error.
    const QStringList lines{QStringLiteral("UPDATE VOSKALOGFUNZ SET"),
                            QStringLiteral("HANDLEFINESTRA=") + QString::number(Handle),
                            QStringLiteral("WHERE"),
                            QStringLiteral("  IDFINESTRA=") + QString::number(IdFinestra)};
    eseguiScrittura(FDBUser, lines, fb::ParamParsing::None, [](fb::Statement&) {});
}

void TQKSUser::CheckUtenteDitta(int AUtente, const QString& ADitta) {
    fb::Transaction tr(FDBUser, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    fb::Statement st(FDBUser, tr);
    st.prepare(QStringLiteral(
                   "SELECT COUNT(*) FROM TABXELVAMO WHERE UTENTE=:UTENTE AND INTESTAZIONE=:INTESTAZIONE"),
               fb::ParamParsing::Named);
    // Parameters are bound by position: 0 is UTENTE and 1 is INTESTAZIONE.
    st.bind(0, qint64(AUtente));
    st.bind(1, ADitta);
    st.execute();
    // Any row for this user and company passes.
    if (st.asInteger(0) > 0)
        return;
    // The same statement is prepared again to tell the two failures apart. A user with rows for
    // other companies lacks only this company; a user with none is reported as not found. Only
    // TABXELVAMO is consulted, not UTENTI.
    st.prepare(QStringLiteral("SELECT COUNT(*) FROM TABXELVAMO WHERE UTENTE=:UTENTE"),
               fb::ParamParsing::Named);
    st.bind(0, qint64(AUtente));
    st.execute();
    if (st.asInteger(0) > 0)
        throw Error(QStringLiteral("Ditta \"%1\" non trovata nell'utente %2").arg(ADitta, QString::number(AUtente)));
    throw Error(QStringLiteral("Utente %1 non trovato").arg(AUtente));
}
