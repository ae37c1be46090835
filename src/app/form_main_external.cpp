// External call (the viewer as a photo picker) and the lookup of item codes.
#include "app/FormMain.h"
#include "external/DatiRicerca.h"
#include "external/FormRicerca.h"
#include "external/ZolViewerCall.h"
#include "platform/Error.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "qks/QKSUtility.h"
#include "ui/Dialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using zsv::BoxKind;
using zsv::Dialogs;
using zsv::Error;

bool TFormMain::CaricaChiamata() {
    FZolViewerCall.reset();
    const QString chiave = QStringLiteral("ZOLVIEWERCALL");
    if (!FCmdParams.Contiene(chiave))
        return false;
    const auto id = LeggiIntero(FCmdParams.Valore(chiave));
    if (!id)
        return false;
    auto chiamata = std::make_unique<TZolViewerCall>();
    if (!LeggiChiamata(*id, *chiamata))
        return false;
    FZolViewerCall = std::move(chiamata);
    return true;
}

bool TFormMain::LeggiChiamata(int id, TZolViewerCall& chiamata) {
    fb::Transaction tr(DBArchivio);
    tr.start();
    fb::Statement st(DBArchivio, tr);
    st.prepare(QStringLiteral("SELECT * FROM ZOLVIEWERCALL WHERE ID=") + QString::number(id));
    st.execute();
    if (st.eof())
        return false;
    chiamata.Assign(st);
    return true;
}

void TFormMain::AggiornaChiamata(int idChiamata, int idFoto) {
    fb::Transaction tr(DBArchivio, fb::TransactionKind::ConcurrencyNoWait);
    tr.start();
    fb::Statement st(DBArchivio, tr);
    try {
        st.prepare(QStringList{QStringLiteral("UPDATE ZOLVIEWERCALL SET"),
                               QStringLiteral("  IDFOTOSCELTA=") + QString::number(idFoto),
                               QStringLiteral("WHERE"),
                               QStringLiteral("  ID=") + QString::number(idChiamata)});
        st.execute();
    } catch (const std::exception& e) {
        tr.commit();
        throw Error::withContext(QStringLiteral("Fallito aggiornamento ZOLVIEWERCALL"), zsv::messageOf(e));
    }
    tr.commit();
}

void TFormMain::ImpostaModalita(bool external) {
    if (external && FZolViewerCall) {
        ImpostaFiltro(FZolViewerCall->GetFiltro());
        PanelFiltro->setVisible(false);
        setWindowTitle(QStringLiteral("Scegli foto %1").arg(FZolViewerCall->CodiceItem));
        ButtonHelp->setVisible(false);
        const bool soloVisione = FZolViewerCall->IdFotoScelta == -1;
        ButtonEsci->setVisible(soloVisione);
        PanelBottom->setVisible(!soloVisione);
        FMode = TMode::mExternalCall;
    } else {
        FMode = TMode::mStandAlone;
    }
}

void TFormMain::ButtonRitornaClick() {
    if (!HaRiga()) {
        Dialogs::Instance().Message(this, BoxKind::Warning, QStringLiteral("Scegliere una foto"));
        return;
    }
    const int idFoto = static_cast<int>(FDMemTable.Value(QStringLiteral("ID")).toLongLong());
    try {
        AggiornaChiamata(FZolViewerCall->Id, idFoto);
    } catch (const std::exception& e) {
        Dialogs::Instance().Message(this, BoxKind::Error, zsv::messageOf(e));
        return;
    }
    FExitCode = 0;
    close();
}

void TFormMain::ButtonAnnullaClick() {
    FExitCode = 1;
    close();
}

void TFormMain::CaricaDatiRicerca() {
    if (!FIniParams)
        return;
    const QString chiaveSituazione = QStringLiteral("CERCAVIEWER_CODICESITUAZIONE");
    const QString chiaveControllo = QStringLiteral("CERCAVIEWER_CONTROLLOCODICE");
    if (!FIniParams->Contiene(chiaveSituazione))
        return;
    const int situazione = LeggiIntero(FIniParams->Valore(chiaveSituazione)).value_or(0);
    if (!FIniParams->Contiene(chiaveControllo))
        return;
    // The check text goes into a literal: its apostrophes are doubled so that it can never
    // change the statement.
    const QString controllo = SostituisciApici(FIniParams->Valore(chiaveControllo), QStringLiteral("''"));
    fb::Transaction tr(DBArchivio);
    tr.start();
    fb::Statement st(DBArchivio, tr);
    st.prepare(QStringList{"SELECT", "  TABELLARICERCA,", "  CAMPORICERCA,", "  CAMPORITORNO,",
                           "  PREFISSORITORNO", "FROM", "  ZOLSCANCONTROL", "WHERE",
                           QStringLiteral("  CODICESITUAZIONE=") + QString::number(situazione), "  AND",
                           QStringLiteral("  CONTROLLOCODICE='") + controllo + u'\''});
    st.execute();
    if (st.eof())
        return;
    auto dati = std::make_unique<TDatiRicerca>();
    // Names typed into the configuration often carry blanks (CHAR columns pad them): they are
    // not part of the name.
    dati->TabellaRicerca = st.asText(QStringLiteral("TABELLARICERCA")).trimmed();
    dati->CampoRicerca = st.asText(QStringLiteral("CAMPORICERCA")).trimmed();
    dati->CampoRitorno = st.asText(QStringLiteral("CAMPORITORNO")).trimmed();
    dati->PrefissoRitorno = st.asText(QStringLiteral("PREFISSORITORNO"));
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

void TFormMain::ActionSearchExecute() {
    if (!FDatiRicerca) {
        QString testo = QStringLiteral("Ricerca non configurata");
        if (!FErroreRicerca.isEmpty())
            testo += QStringLiteral("\r\n") + FErroreRicerca;
        Dialogs::Instance().Message(this, BoxKind::Warning, testo);
        return;
    }
    TFormRicerca form(this);
    form.SetDatiRicerca(FDatiRicerca.get());
    form.SetArchivio(Worker());
    form.SetTestoIniziale(EditFiltroCodice->text());
    if (form.exec() == QDialog::Accepted) {
        EditFiltroCodice->setText(form.Ritorno());
        ApplicaFiltro();
    }
}
