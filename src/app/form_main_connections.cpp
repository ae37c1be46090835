// The two database connections, the schema upkeep of the user database and the session number.
#include "app/FormMain.h"
#include "commands/SchemaComandi.h"
#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "qks/QKSDBUtility.h"
#include "qks/QKSTabX.h"
#include "qks/QKSUser.h"

#include <QThread>

#include <optional>

using zsv::Error;

namespace {
// Used whenever the user's own delete password is missing or empty.  The installation may set
// another one in the environment; it is never shown or logged.
QString passwordEliminazionePredefinita() {
    const QByteArray env = qgetenv("ZSV_PASSWORD_ELIMINAZIONE");
    return env.isEmpty() ? QStringLiteral("*") : QString::fromUtf8(env);
}
} // namespace

void TFormMain::ConnettiUtente() {
    delete FQKSUser;
    FQKSUser = new TQKSUser(this);
    FQKSUser->DBUser().setCharset(FCharset);
    TDBConnectionInfo info;
    // Without connection keys in the file the user database is the installation's own
    // user/user.fdb, as everywhere else.
    info.FileName = zsv::path::join(zsv::path::join(zsv::programFolder(), QStringLiteral("user")),
                                    QStringLiteral("user.fdb"));
    info.LoadFromIniFile(GetFileParametri(), QStringLiteral("CONFIG"));
    try {
        FQKSUser->ConnettiDB(info);
    } catch (const std::exception& e) {
        throw Error::withContext(QStringLiteral("Fallita connessione USER.FDB"), zsv::messageOf(e));
    }
    try {
        FQKSUser->SetCodiceUtente(FUtente);
    } catch (const std::exception&) {
        QString nome;
        try {
            nome = info.GetIBFileName();
        } catch (const std::exception&) {
        }
        throw Error(QStringLiteral("Utente %1 non trovato nello USER.FDB (\"%2\")").arg(FUtente).arg(nome));
    }
    FQKSUser->SetDittaUtente(FDitta);
    FPasswordEliminazione =
        FQKSUser->GetParamXelvamo(QStringLiteral("PasswordEliminaFotoSuViewer"));
    if (FPasswordEliminazione.isEmpty())
        FPasswordEliminazione = passwordEliminazionePredefinita();
}

QString TFormMain::GetParametroArchivio() const {
    return ::GetParametroArchivio(FCmdParams, FIniParams ? &*FIniParams : nullptr);
}

void TFormMain::ConnettiArchivio() {
    const QString nome = GetParametroArchivio();
    const QString file = FQKSUser->GetParamXelvamo(nome);
    if (file.isEmpty())
        throw Error(QStringLiteral("Parametro \"%1\" non trovato o non valorizzato nel XelvamoIni "
                                   "dell'utente")
                        .arg(nome));
    try {
        DBArchivio.setCharset(FCharset);
        ConnettiDatabase(DBArchivio, file);
    } catch (const std::exception& e) {
        throw Error(QStringLiteral("Fallita connessione DB Archivio: ") + zsv::messageOf(e));
    }
}

void TFormMain::AggiornaTracciatiDB() {
    fb::Database& db = FQKSUser->DBUser();
    std::optional<Error> errore;
    {
        fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
        tr.start();
        try {
            CreaOggettiComandi(db, tr, IndiceComandi::Escluso);
        } catch (const std::exception& e) {
            errore = Error::withContext(QStringLiteral("Fallito aggiornamento tracciati DB User"),
                                        zsv::messageOf(e));
        }
        try {
            tr.commit();  // also after a failed step: what was created before it stays
        } catch (const std::exception& e) {
            if (!errore)
                errore = Error(zsv::messageOf(e));
        }
    }
    // Another viewer starting at the same moment may have made the same objects: the one that
    // loses finds them made, once the other's commit is through, and goes on.
    if (errore) {
        bool presenti = false;
        for (int prova = 0; prova < 20 && !presenti; ++prova) {
            if (prova)
                QThread::msleep(100);
            try {
                fb::Transaction tr(db);
                tr.start();
                presenti = OggettiComandiPresenti(db, tr);
            } catch (const std::exception&) {
            }
        }
        if (!presenti)
            throw *errore;
    }
    // The poll's index; a database that cannot take it still runs, only slower.
    CreaIndiceComandi(db);
    CreaTriggerComandi(db);
}

void TFormMain::InizializzaSessione() {
    fb::Database& db = FQKSUser->DBUser();
    try {
        fb::Transaction tr(db);
        tr.start();
        fb::Statement st(db, tr);
        st.prepare(QStringLiteral("SELECT GEN_ID(IDSESSIONEVIEWER,1) FROM RDB$DATABASE"));
        st.execute();
        FIdSessione = static_cast<qint32>(st.asInteger(0));
    } catch (const std::exception& e) {
        throw Error::withContext(QStringLiteral("Fallita inizializzazione sessione"), zsv::messageOf(e));
    }
}

void TFormMain::CreaTabX() {
    FQKSTabX = new TQKSTabX(this);
    FQKSTabX->SetDatabase(&DBArchivio);
}
