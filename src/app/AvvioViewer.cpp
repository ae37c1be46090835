// The start-up's own work: parameters, databases, session, settings store, lookup configuration.
#include "app/AvvioViewer.h"
#include "browser/CartellaFoto.h"
#include "browser/EliminazioneFoto.h"
#include "commands/SessioneViewer.h"
#include "external/DatiRicerca.h"
#include "external/ZolViewerCall.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "qks/QKSDBUtility.h"
#include "qks/QKSTabX.h"
#include "qks/QKSUser.h"
#include "qks/QKSUtility.h"

using zsv::Error;

namespace {
const QString kFileParametri = QStringLiteral("ParametriZolScan.ini");
const QString kPrefissoCmd = QStringLiteral("Errore nei parametri CMD");

// Used as the context line for every error that comes from the ini's parameters, with the file
// name taken from kFileParametri.
QString prefissoIni() {
    return QStringLiteral("Errore nei parametri di %1").arg(kFileParametri);
}

// For example, CODICESITUAZIONE=12x gives: Parametro "CODICESITUAZIONE" con valore "12x" non
// valido.
Error nonValido(const QString& chiave, const QString& valore) {
    return Error(QStringLiteral("Parametro \"%1\" con valore \"%2\" non valido").arg(chiave, valore));
}

// Runs a step and, on failure, raises a new error: the context line, then the first message.
template <typename Step>
void conContesto(const QString& contesto, Step step) {
    try {
        step();
    } catch (const std::exception& e) {
        // Any std::exception is caught, so callers see the source's heading (CMD or ini) above the
        // step's own message.
        throw Error::withContext(contesto, zsv::messageOf(e));
    }
}

// Used whenever the user's own delete password is missing or empty.  The installation may set
// another one in the environment; it is never shown or logged.
QString passwordEliminazionePredefinita() {
    const QByteArray env = qgetenv("ZSV_PASSWORD_ELIMINAZIONE");
    // qgetenv returns an empty array both when the variable is unset and when it is set empty, so
    // both fall back to the literal.
    return env.isEmpty() ? QStringLiteral("*") : QString::fromUtf8(env);
}

// Values of keys that name a password are never shown in the clear.
bool chiaveSegreta(const QString& chiave) {
    // Matching is by case-sensitive substring of the key as stored, so PASSWORDDB or DBPWD are
    // masked.
    return chiave.contains(QLatin1String("PASSWORD")) || chiave.contains(QLatin1String("PWD"));
}

void elenca(QStringList& righe, const TParametri* params) {
    // A null pointer (no ini file) and an empty set both print the single line "- NESSUNO".
    if (!params || params->IsEmpty()) {
        righe << QStringLiteral("- NESSUNO");
        return;
    }
    // A secret key with an empty value is printed empty, so it still shows that nothing was set.
    for (const auto& [chiave, valore] : params->Voci())
        righe << QStringLiteral("- %1 = %2")
                     .arg(chiave, chiaveSegreta(chiave) && !valore.isEmpty() ? QStringLiteral("********")
                                                                             : valore);
}
} // namespace

// Nothing throws here: only the first duplicate key, from either source, is kept in
// FErroreParametri for Verifica, and later ones are ignored. The photo folder starts as the
// program folder's scan subfolder.
TAvvioViewer::TAvvioViewer(const QStringList& arguments)
    : FImagePath(zsv::programFolder() + QStringLiteral("scan") +
                 zsv::path::separatorOf(zsv::programFolder())) {
    // Reused for every argument and ini entry; entries that DividiParametro rejects are skipped
    // without an error.
    QString chiave, valore;
    for (const QString& arg : arguments)
        if (DividiParametro(arg, chiave, valore) && !FCmdParams.Aggiungi(chiave, valore) &&
            FErroreParametri.isEmpty())
            FErroreParametri = QStringLiteral("Errore nei parametri CMD\r\nParametro \"%1\" "
                                              "specificato più volte")
                                   .arg(chiave);
    // FIniParams is engaged whenever the file exists, even with an empty CONFIG section.
    const zsv::IniFile ini(GetFileParametri());
    if (ini.exists()) {
        FIniParams.emplace();
        // Each entry is rejoined as key=value so the same splitting rule as the command line
        // applies.
        for (const zsv::IniEntry& e : ini.entries(QStringLiteral("CONFIG")))
            if (DividiParametro(e.key + u'=' + e.value, chiave, valore) &&
                !FIniParams->Aggiungi(chiave, valore) && FErroreParametri.isEmpty())
                FErroreParametri = QStringLiteral("Errore nei parametri di ParametriZolScan.ini\r\n"
                                                  "Parametro \"%1\" specificato più volte")
                                       .arg(chiave);
        // The charset comes only from the ini; without the file the Win1252 default stays. It is
        // applied to each database before it connects.
        FCharset = zsv::TextCodec::charsetFromName(ini.value(QStringLiteral("CONFIG"), QStringLiteral("Charset")));
    }
}

TAvvioViewer::~TAvvioViewer() = default;

QString TAvvioViewer::GetFileParametri() {
    return zsv::programFolder() + kFileParametri;
}

TFonteParametri TAvvioViewer::GetFonteParametri() const {
    // Command-line mode needs both UTENTE and DITTA there; with either missing the ini is the
    // source, whatever other command-line keys are given.
    return FCmdParams.Contiene(QStringLiteral("UTENTE")) && FCmdParams.Contiene(QStringLiteral("DITTA"))
               ? TFonteParametri::fpCmd
               : TFonteParametri::fpIni;
}

void TAvvioViewer::Verifica() {
    // A missing ini is fatal even in command-line mode, since ConnettiUtente loads the user
    // database's connection keys from that file.
    if (!FIniParams)
        throw Error(QStringLiteral("File %1 non trovato").arg(kFileParametri));
    // Duplicate keys stop the start before any connection is attempted.
    if (!FErroreParametri.isEmpty())
        throw Error(FErroreParametri);
    const bool daCmd = GetFonteParametri() == TFonteParametri::fpCmd;
    conContesto(daCmd ? kPrefissoCmd : prefissoIni(), [&] {
        ::LeggiUtenteDitta(daCmd ? FCmdParams : *FIniParams, FUtente, FDitta);
        // User before archive: the archive's file name is one of the user's settings, read in
        // ConnettiArchivio.
        ConnettiUtente();
        ConnettiArchivio();
        if (!daCmd || !FCmdParams.Contiene(QStringLiteral("ZOLVIEWERCALL")))
            return;
        const auto id = LeggiIntero(FCmdParams.Valore(QStringLiteral("ZOLVIEWERCALL")));
        auto chiamata = std::make_unique<TZolViewerCall>();
        // A non-numeric id, or a call that Leggi does not find, leaves FZolViewerCall null without
        // an error.
        if (id && TZolViewerCall::Leggi(FArchivio, *id, *chiamata))
            FZolViewerCall = std::move(chiamata);
    });
    // These steps run outside the context wrapper and carry their own messages. The folder can
    // depend on the archive (CODICESITUAZIONE), and the pending deletes need the final folder,
    // hence this order.
    ImpostaImagePath();
    CompletaEliminazioni();
    AggiornaTracciatiComandi(FQKSUser->DBUser());
    FIdSessione = DisegnaSessione(FQKSUser->DBUser());
}

void TAvvioViewer::ApriImpostazioni() {
    FQKSTabX = std::make_unique<TQKSTabX>();
    FQKSTabX->SetDatabase(&FArchivio);
}

void TAvvioViewer::ConnettiUtente() {
    FQKSUser = std::make_unique<TQKSUser>();
    FQKSUser->DBUser().setCharset(FCharset);
    TDBConnectionInfo info;
    // Without connection keys in the file the user database is the installation's own
    // user/user.fdb, as everywhere else.
    info.FileName = zsv::path::join(zsv::path::join(zsv::programFolder(), QStringLiteral("user")),
                                    QStringLiteral("user.fdb"));
    // Connection keys in CONFIG override the default file name; the file is read here again rather
    // than through FIniParams.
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
        // The file name only decorates the message; if it cannot be computed, the quotes are left
        // empty.
        try {
            nome = info.GetIBFileName();
        } catch (const std::exception&) {
        }
        throw Error(QStringLiteral("Utente %1 non trovato nello USER.FDB (\"%2\")").arg(FUtente).arg(nome));
    }
    FQKSUser->SetDittaUtente(FDitta);
    QString password = FQKSUser->GetParamXelvamo(QStringLiteral("PasswordEliminaFotoSuViewer"));
    // An absent or empty user setting falls back to the installation's default.
    if (password.isEmpty())
        password = passwordEliminazionePredefinita();
    FPasswordEliminazione = password;
}

void TAvvioViewer::ConnettiArchivio() {
    // GetParametroArchivio picks, from both parameter sets, which user setting holds the archive's
    // file; the ini set is passed as null when absent.
    const QString nome = ::GetParametroArchivio(FCmdParams, FIniParams ? &*FIniParams : nullptr);
    const QString file = FQKSUser->GetParamXelvamo(nome);
    if (file.isEmpty())
        throw Error(QStringLiteral("Parametro \"%1\" non trovato o non valorizzato nel XelvamoIni "
                                   "dell'utente")
                        .arg(nome));
    try {
        // Setting the charset inside the try also reports a failure there as a failed connection.
        FArchivio.setCharset(FCharset);
        ConnettiDatabase(FArchivio, file);
    } catch (const std::exception& e) {
        throw Error(QStringLiteral("Fallita connessione DB Archivio: ") + zsv::messageOf(e));
    }
}

void TAvvioViewer::ImpostaImagePath() {
    // Precedence: CODICESITUAZIONE on the command line, then IMAGEPATH on the command line, then
    // IMAGEPATH in the ini. With none of them the constructor's default folder stays.
    if (FCmdParams.Contiene(QStringLiteral("CODICESITUAZIONE"))) {
        const QString chiave = QStringLiteral("CODICESITUAZIONE");
        const QString valore = FCmdParams.Valore(chiave);
        const auto codice = LeggiIntero(valore);
        // A non-numeric code throws without the CMD heading, because this step runs outside
        // conContesto.
        if (!codice)
            throw nonValido(chiave, valore);
        FImagePath = LeggiCartellaSituazione(FArchivio, *codice);
    } else if (FCmdParams.Contiene(QStringLiteral("IMAGEPATH"))) {
        conContesto(kPrefissoCmd, [&] { FImagePath = ::LeggiImagePathParametro(FCmdParams); });
    } else if (FIniParams && FIniParams->Contiene(QStringLiteral("IMAGEPATH"))) {
        conContesto(prefissoIni(), [&] { FImagePath = ::LeggiImagePathParametro(*FIniParams); });
    }
}

void TAvvioViewer::CompletaEliminazioni() {
    // Before anything is shown, so that no photo of a delete cut short is on screen with its row
    // gone.  Never a reason not to start: what cannot be done now stays for the next time.
    try {
        RecuperaEliminazioni(FArchivio, FImagePath);
    } catch (const std::exception&) {
    }
}

std::optional<bool> TAvvioViewer::CaricaDatiRicerca() {
    if (!FIniParams)
        return std::nullopt;
    const QString chiaveSituazione = QStringLiteral("CERCAVIEWER_CODICESITUAZIONE");
    const QString chiaveControllo = QStringLiteral("CERCAVIEWER_CONTROLLOCODICE");
    if (!FIniParams->Contiene(chiaveSituazione) || !FIniParams->Contiene(chiaveControllo))
        return std::nullopt;
    // A non-numeric situation code becomes 0 and is still passed to Leggi.
    const int situazione = LeggiIntero(FIniParams->Valore(chiaveSituazione)).value_or(0);
    std::unique_ptr<TDatiRicerca> dati =
        TDatiRicerca::Leggi(FArchivio, situazione, FIniParams->Valore(chiaveControllo));
    if (!dati)
        return std::nullopt;
    // Cleared only once a configuration was found, so each such call replaces the earlier result.
    FDatiRicerca.reset();
    FErroreRicerca.clear();
    if (dati->IsCompilato()) {
        // Names go into the lookup statement as written: only identifiers are taken.
        FErroreRicerca = dati->VerificaNomi();
        // A compiled configuration whose names fail the check is refused (FDatiRicerca stays null
        // and FErroreRicerca holds why), yet true is still returned.
        if (FErroreRicerca.isEmpty())
            FDatiRicerca = std::move(dati);
        return true;
    }
    // Not compiled: the result is false, with no configuration and no error kept.
    return false;
}

QString TAvvioViewer::GetTestoSessione() const {
    // The id is zero-padded to 10 decimal digits, so id 42 gives QKSSESSVIEWER0000000042.
    return QStringLiteral("QKSSESSVIEWER") + QStringLiteral("%1").arg(FIdSessione, 10, 10, QLatin1Char('0'));
}

QString TAvvioViewer::TestoInformazioni() const {
    QStringList righe{QStringLiteral("Parametri CMD riconosciuti:")};
    elenca(righe, &FCmdParams);
    righe << QString() << QStringLiteral("Parametri INI riconosciuti:");
    elenca(righe, FIniParams ? &*FIniParams : nullptr);
    righe << QString()
          << QStringLiteral("Modalità funzionamento: %1")
                 .arg(GetFonteParametri() == TFonteParametri::fpCmd ? QStringLiteral("CMD")
                                                                    : QStringLiteral("INI"))
          << QString() << QStringLiteral("Sessione corrente: %1").arg(GetTestoSessione());
    // Lines are joined with CRLF, and a final CRLF is added after the session line.
    return righe.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}
