// Start-up parameters, the photo folder and the initial check.
#include "app/FormMain.h"
#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "platform/IniFile.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

using zsv::Error;

namespace {
// GetFileParametri appends this name directly to the program folder, with no separator added.
const QString kFileParametri = QStringLiteral("ParametriZolScan.ini");
const QString kPrefissoCmd = QStringLiteral("Errore nei parametri CMD");

QString prefissoIni() {
    return QStringLiteral("Errore nei parametri di %1").arg(kFileParametri);
}

Error nonValido(const QString& chiave, const QString& valore) {
    return Error(QStringLiteral("Parametro \"%1\" con valore \"%2\" non valido").arg(chiave, valore));
}

bool cartellaEsiste(const QString& cartella) {
    return QFileInfo(cartella).isDir();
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
} // namespace

QString TFormMain::GetFileParametri() {
    return zsv::programFolder() + kFileParametri;
}

// Both UTENTE and DITTA must be on the command line for CMD mode; one alone still means INI.
TFonteParametri TFormMain::GetFonteParametri() const {
    return FCmdParams.Contiene(QStringLiteral("UTENTE")) && FCmdParams.Contiene(QStringLiteral("DITTA"))
               ? TFonteParametri::fpCmd
               : TFonteParametri::fpIni;
}

void TFormMain::LeggiUtenteDitta(const TParametri& params) {
    ::LeggiUtenteDitta(params, FUtente, FDitta);
}

// The precedence is CODICESITUAZIONE on the command line, then IMAGEPATH on the command line, then
// IMAGEPATH in the INI. With none of them FImagePath is left unchanged. Errors from the situazione
// lookup get no CMD prefix.
void TFormMain::ImpostaImagePath() {
    if (FCmdParams.Contiene(QStringLiteral("CODICESITUAZIONE"))) {
        LeggiImagePathSituazione();
    } else if (FCmdParams.Contiene(QStringLiteral("IMAGEPATH"))) {
        conContesto(kPrefissoCmd, [&] { LeggiImagePathParametro(FCmdParams); });
    } else if (FIniParams && FIniParams->Contiene(QStringLiteral("IMAGEPATH"))) {
        conContesto(prefissoIni(), [&] { LeggiImagePathParametro(*FIniParams); });
    }
}

void TFormMain::LeggiImagePathSituazione() {
    const QString chiave = QStringLiteral("CODICESITUAZIONE");
    const QString valore = FCmdParams.Valore(chiave);
    // A value that does not parse as an integer is reported with its raw text.
    const auto codice = LeggiIntero(valore);
    if (!codice)
        throw nonValido(chiave, valore);
    QString cartella;
    {
        fb::Transaction tr(DBArchivio);
        tr.start();
        fb::Statement st(DBArchivio, tr);
        // The SQL gets the parsed integer formatted back to text, never the raw parameter.
        st.prepare(QStringLiteral("SELECT IMAGEPATH FROM ZOLSCANCONTROL WHERE CODICESITUAZIONE=") +
                   QString::number(*codice));
        st.execute();
        if (st.eof())
            throw Error(QStringLiteral("Codice situazione %1 non trovata in ZOLSCANCONTROL").arg(*codice));
        cartella = st.asText(QStringLiteral("IMAGEPATH"));
    }
    if (cartella.isEmpty())
        throw Error(QStringLiteral("ZOLSCANCONTROL.IMAGEPATH non valorizzato per codice situazione %1")
                        .arg(*codice));
    if (!cartellaEsiste(cartella))
        throw Error(QStringLiteral("Directory %1 non trovata (ZOLSCANCONTROL.IMAGEPATH codice "
                                   "situazione %2)")
                        .arg(cartella, QString::number(*codice)));
    FImagePath = cartella;
}

void TFormMain::LeggiImagePathParametro(const TParametri& params) {
    FImagePath = ::LeggiImagePathParametro(params);
}

// The INI file is required even in CMD mode. Only the CMD path loads the external call, so INI
// start-ups are always stand-alone.
void TFormMain::CheckInit() {
    if (!FIniParams)
        throw Error(QStringLiteral("File %1 non trovato").arg(kFileParametri));
    if (!FErroreParametri.isEmpty())
        throw Error(FErroreParametri);
    bool external = false;
    if (GetFonteParametri() == TFonteParametri::fpCmd) {
        conContesto(kPrefissoCmd, [&] {
            LeggiUtenteDitta(FCmdParams);
            // The user database is connected before the archive because ConnettiArchivio reads the
            // archive's file name from the user's parameters.
            ConnettiUtente();
            ConnettiArchivio();
            external = CaricaChiamata();
        });
    } else {
        conContesto(prefissoIni(), [&] {
            LeggiUtenteDitta(*FIniParams);
            ConnettiUtente();
            ConnettiArchivio();
        });
    }
    // This comes after the connections because the situazione lookup queries DBArchivio. The steps
    // from here on get no CMD or INI prefix on failure.
    ImpostaImagePath();
    // The schema is updated before the session starts, since both use the user database and the
    // session number comes from its generator.
    AggiornaTracciatiDB();
    InizializzaSessione();
    CaricaClassificazioni();
    PreparaTabellaFoto();
    LimitaFiltri();
    CreaTabX();
    CaricaDatiRicerca();
    // The mode is set last, once the archive, filters and search data are ready.
    ImpostaModalita(external);
}
