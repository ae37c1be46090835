// The start-up, in the designed order: parameters, the two databases, the external call, the
// photo folder, the command channel's objects and the session, the browser's table, the
// settings store, the lookup configuration and the mode.  Everything here runs before the
// window shows.
#include "app/FormMain.h"
#include "browser/BrowserFoto.h"
#include "browser/AzioniFoto.h"
#include "browser/CartellaFoto.h"
#include "commands/SessioneViewer.h"
#include "external/DatiRicerca.h"
#include "external/ZolViewerCall.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "qks/QKSDBUtility.h"
#include "qks/QKSTabX.h"
#include "qks/QKSUser.h"
#include "qks/QKSUtility.h"

#include <QToolButton>

using zsv::Error;

namespace {
const QString kFileParametri = QStringLiteral("ParametriZolScan.ini");
const QString kPrefissoCmd = QStringLiteral("Errore nei parametri CMD");

QString prefissoIni() {
    return QStringLiteral("Errore nei parametri di %1").arg(kFileParametri);
}

Error nonValido(const QString& chiave, const QString& valore) {
    return Error(QStringLiteral("Parametro \"%1\" con valore \"%2\" non valido").arg(chiave, valore));
}

// Runs a step and, on failure, raises a new error: the context line, then the first message.
template <typename Step>
void conContesto(const QString& contesto, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        throw Error::withContext(contesto, zsv::messageOf(e));
    }
}

// Used whenever the user's own delete password is missing or empty.  The installation may set
// another one in the environment; it is never shown or logged.
QString passwordEliminazionePredefinita() {
    const QByteArray env = qgetenv("ZSV_PASSWORD_ELIMINAZIONE");
    return env.isEmpty() ? QStringLiteral("*") : QString::fromUtf8(env);
}
} // namespace

QString TFormMain::GetFileParametri() {
    return zsv::programFolder() + kFileParametri;
}

TFonteParametri TFormMain::GetFonteParametri() const {
    return FCmdParams.Contiene(QStringLiteral("UTENTE")) && FCmdParams.Contiene(QStringLiteral("DITTA"))
               ? TFonteParametri::fpCmd
               : TFonteParametri::fpIni;
}

void TFormMain::CheckInit() {
    if (!FIniParams)
        throw Error(QStringLiteral("File %1 non trovato").arg(kFileParametri));
    if (!FErroreParametri.isEmpty())
        throw Error(FErroreParametri);
    bool external = false;
    const bool daCmd = GetFonteParametri() == TFonteParametri::fpCmd;
    conContesto(daCmd ? kPrefissoCmd : prefissoIni(), [&] {
        ::LeggiUtenteDitta(daCmd ? FCmdParams : *FIniParams, FUtente, FDitta);
        ConnettiUtente();
        ConnettiArchivio();
        if (!daCmd || !FCmdParams.Contiene(QStringLiteral("ZOLVIEWERCALL")))
            return;
        const auto id = LeggiIntero(FCmdParams.Valore(QStringLiteral("ZOLVIEWERCALL")));
        auto chiamata = std::make_unique<TZolViewerCall>();
        if (id && TZolViewerCall::Leggi(DBArchivio, *id, *chiamata)) {
            FZolViewerCall = std::move(chiamata);
            external = true;
        }
    });
    ImpostaImagePath();
    AggiornaTracciatiComandi(FQKSUser->DBUser());
    FIdSessione = DisegnaSessione(FQKSUser->DBUser());
    FBrowser->Collega(DBArchivio, FImagePath);
    FBrowser->CaricaClassificazioni();
    FBrowser->PreparaTabellaFoto(DBArchivio);
    FBrowser->LeggiLimitiFiltri();
    FBrowser->SorvegliaArchivio();
    FQKSTabX = new TQKSTabX(this);
    FQKSTabX->SetDatabase(&DBArchivio);
    // The stored choices are read now, so that the window, once shown, waits for none of them.
    FBrowser->LeggiImpostazioni(*FQKSTabX, FUtente);
    CaricaDatiRicerca();
    ImpostaModalita(external);
}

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
    QString password = FQKSUser->GetParamXelvamo(QStringLiteral("PasswordEliminaFotoSuViewer"));
    if (password.isEmpty())
        password = passwordEliminazionePredefinita();
    FAzioni->SetPasswordEliminazione(password);
}

void TFormMain::ConnettiArchivio() {
    const QString nome = ::GetParametroArchivio(FCmdParams, FIniParams ? &*FIniParams : nullptr);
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

void TFormMain::ImpostaImagePath() {
    if (FCmdParams.Contiene(QStringLiteral("CODICESITUAZIONE"))) {
        const QString chiave = QStringLiteral("CODICESITUAZIONE");
        const QString valore = FCmdParams.Valore(chiave);
        const auto codice = LeggiIntero(valore);
        if (!codice)
            throw nonValido(chiave, valore);
        FImagePath = LeggiCartellaSituazione(DBArchivio, *codice);
    } else if (FCmdParams.Contiene(QStringLiteral("IMAGEPATH"))) {
        conContesto(kPrefissoCmd, [&] { FImagePath = ::LeggiImagePathParametro(FCmdParams); });
    } else if (FIniParams && FIniParams->Contiene(QStringLiteral("IMAGEPATH"))) {
        conContesto(prefissoIni(), [&] { FImagePath = ::LeggiImagePathParametro(*FIniParams); });
    }
}

void TFormMain::CaricaDatiRicerca() {
    if (!FIniParams)
        return;
    const QString chiaveSituazione = QStringLiteral("CERCAVIEWER_CODICESITUAZIONE");
    const QString chiaveControllo = QStringLiteral("CERCAVIEWER_CONTROLLOCODICE");
    if (!FIniParams->Contiene(chiaveSituazione) || !FIniParams->Contiene(chiaveControllo))
        return;
    const int situazione = LeggiIntero(FIniParams->Valore(chiaveSituazione)).value_or(0);
    std::unique_ptr<TDatiRicerca> dati =
        TDatiRicerca::Leggi(DBArchivio, situazione, FIniParams->Valore(chiaveControllo));
    if (!dati)
        return;
    FDatiRicerca.reset();
    FErroreRicerca.clear();
    if (dati->IsCompilato()) {
        // Names go into the lookup statement as written: only identifiers are taken.
        FErroreRicerca = dati->VerificaNomi();
        if (FErroreRicerca.isEmpty())
            FDatiRicerca = std::move(dati);
        ButtonSearch->setEnabled(true);
    } else {
        ButtonSearch->setEnabled(false);
    }
}
