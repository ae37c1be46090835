// External call (the viewer as a photo picker) and the lookup of item codes.
#include "app/FormMain.h"
#include "app/AvvioViewer.h"
#include "browser/BrowserFoto.h"
#include "external/DatiRicerca.h"
#include "external/FormRicerca.h"
#include "external/SceltaFoto.h"
#include "external/ZolViewerCall.h"
#include "ui/Dialogs.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using zsv::BoxKind;
using zsv::Dialogs;

// The window runs as a photo picker only when external is requested and the call object exists;
// otherwise it is stand-alone. In picker mode the filter comes from the call, the filter panel and
// help button are hidden, and the title carries the call's item code.
void TFormMain::ImpostaModalita(bool external) {
    if (external && FAvvio->ZolViewerCall()) {
        ImpostaFiltro(FAvvio->ZolViewerCall()->GetFiltro());
        PanelFiltro->setVisible(false);
        setWindowTitle(QStringLiteral("Scegli foto %1").arg(FAvvio->ZolViewerCall()->CodiceItem));
        ButtonHelp->setVisible(false);
        // An IdFotoScelta of -1 means the caller only looks: the exit button is shown and the
        // bottom panel with the choose and cancel buttons is hidden. Any other value does the
        // reverse.
        const bool soloVisione = FAvvio->ZolViewerCall()->IdFotoScelta == -1;
        ButtonEsci->setVisible(soloVisione);
        PanelBottom->setVisible(!soloVisione);
        FMode = TMode::mExternalCall;
    } else {
        FMode = TMode::mStandAlone;
    }
}

// The choice is written asynchronously through a TSceltaFoto for the call's Id. While FScelta is
// non-null a write is in progress, so repeated clicks here and the cancel button do nothing.
void TFormMain::ButtonRitornaClick() {
    // Only a row the user sees is chosen: while a page replaces it, or while the choice is
    // being written, nothing happens.
    if (FScelta || FBrowser->Caricamento())
        return;
    if (!FBrowser->HaRiga()) {
        Dialogs::Instance().Message(this, BoxKind::Warning, QStringLiteral("Scegliere una foto"));
        return;
    }
    // The browser's current id is read as a 64-bit number, then narrowed to int for the write.
    const int idFoto = static_cast<int>(FBrowser->IdCorrente().toLongLong());
    FScelta = new TSceltaFoto(*FBrowser->Worker(), this);
    AggiornaAzioni();
    // Both outcomes run this first. It clears FScelta before AggiornaAzioni, so the actions see no
    // write pending. The object is released with deleteLater because the signal being handled
    // comes from it.
    const auto fine = [this] {
        FScelta->deleteLater();
        FScelta = nullptr;
        AggiornaAzioni();
    };
    connect(FScelta, &TSceltaFoto::Scritta, this, [this, fine] {
        fine();
        // Exit code 0 tells the caller a photo was chosen; cancel sets 1.
        FExitCode = 0;
        close();
    });
    connect(FScelta, &TSceltaFoto::Fallita, this, [this, fine](const QString& messaggio) {
        fine();
        Dialogs::Instance().Message(this, BoxKind::Error, messaggio);
    });
    // Both handlers are connected before the write starts, so an outcome reported at any point
    // after this call reaches them.
    FScelta->Scrivi(FAvvio->ZolViewerCall()->Id, idFoto);
}

void TFormMain::ButtonAnnullaClick() {
    if (FScelta)
        return;
    FExitCode = 1;
    close();
}

// Without search data only a warning is shown, with the start-up's search error on a second line
// when there is one. The dialog starts from the current filter's item code.
void TFormMain::ActionSearchExecute() {
    if (!FAvvio->DatiRicerca()) {
        QString testo = QStringLiteral("Ricerca non configurata");
        if (!FAvvio->ErroreRicerca().isEmpty())
            testo += QStringLiteral("\r\n") + FAvvio->ErroreRicerca();
        Dialogs::Instance().Message(this, BoxKind::Warning, testo);
        return;
    }
    TFormRicerca form(this);
    form.SetDatiRicerca(FAvvio->DatiRicerca());
    form.SetArchivio(FBrowser->Worker());
    form.SetTestoIniziale(TFormRicerca::TestoIniziale(*FAvvio->DatiRicerca(), FBrowser->Filtro().CodiceItem));
    if (form.exec() == QDialog::Accepted) {
        // Only CodiceItem is replaced; the other filter fields stay as they were before the filter
        // is reapplied.
        TFiltro filtro = FBrowser->Filtro();
        filtro.CodiceItem = form.Ritorno();
        FBrowser->ImpostaFiltro(filtro);
        FBrowser->ApplicaFiltro();
    }
}
