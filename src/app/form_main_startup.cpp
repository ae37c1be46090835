// The start-up, in the designed order: what the start-up object reads and opens (parameters,
// the two databases, the external call, the photo folder, the command channel's tables and the
// session), then the browser's table, the settings store, the lookup configuration and the
// mode.  Everything here runs before the window shows.
#include "app/AvvioViewer.h"
#include "app/FormMain.h"
#include "browser/AzioniFoto.h"
#include "browser/BrowserFoto.h"

#include <QToolButton>

void TFormMain::CheckInit() {
    FAvvio->Verifica();
    FAzioni->SetPasswordEliminazione(FAvvio->PasswordEliminazione());
    FBrowser->Collega(FAvvio->Archivio(), FAvvio->ImagePath());
    FBrowser->CaricaClassificazioni();
    FBrowser->PreparaTabellaFoto(FAvvio->Archivio());
    FBrowser->LeggiLimitiFiltri();
    FBrowser->SorvegliaArchivio();
    FAvvio->ApriImpostazioni();
    // The stored choices are read now, so that the window, once shown, waits for none of them.
    FBrowser->LeggiImpostazioni(*FAvvio->QKSTabX(), FAvvio->Utente());
    if (const std::optional<bool> ricerca = FAvvio->CaricaDatiRicerca())
        ButtonSearch->setEnabled(*ricerca);
    ImpostaModalita(FAvvio->ZolViewerCall() != nullptr);
}
