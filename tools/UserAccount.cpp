/*
 * Adds a user to a user database in two steps: a plain insert of the UTENTI row, committed in its
 * own transaction, then the parameters written through TQKSUser after it is set to the new code
 * and company. A count query first refuses a code already present, so the insert never meets an
 * existing row.
 */
#include "UserAccount.h"

#include "Databases.h"

#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "qks/QKSUser.h"

using zsv::Error;

namespace zsctl {

void addUser(const QString& userDatabase, const UserAccount& account) {
    TQKSUser user;
    try {
        user.ConnettiDB(userDatabase);
    } catch (const std::exception& e) {
        throw Error::withContext(QStringLiteral("connessione fallita a %1").arg(userDatabase),
                                 zsv::messageOf(e));
    }
    fb::Database& db = user.DBUser();
    if (queryInteger(
            db, QStringLiteral("SELECT COUNT(*) FROM UTENTI WHERE CODICE=%1").arg(account.code)) >
        0)
        throw Error(QStringLiteral("l'utente %1 esiste già").arg(account.code));
    {
        fb::Transaction tr(db);
        tr.start();
        fb::Statement st(db, tr);
        st.prepare(QStringLiteral("INSERT INTO UTENTI (CODICE, NOMEUTENTE, DITTA, PWDUTENTE) "
                                  "VALUES (:CODICE, :NOME, :DITTA, :PWD)"),
                   fb::ParamParsing::Named);
        st.bind(QStringLiteral("CODICE"), qint64(account.code));
        st.bind(QStringLiteral("NOME"), account.name);
        st.bind(QStringLiteral("DITTA"), account.company);
        // An empty password is stored as NULL, not as an empty string.
        if (account.password.isEmpty())
            st.bindNull(QStringLiteral("PWD"));
        else
            st.bind(QStringLiteral("PWD"), account.password);
        st.execute();
        // Committed before the parameters are written, so the row exists when SetCodiceUtente
        // names its code.
        tr.commit();
    }
    user.SetCodiceUtente(account.code);
    user.SetDittaUtente(account.company);
    user.BeginUpdate();
    for (const auto& [name, value] : account.params)
        user.SetParamXelvamo(name, value);
    user.EndUpdate();
}

} // namespace zsctl
