// What the user does with the current photo: the photo window, the page's slideshow and the
// notes open here; turning and deleting are the photo actions' work.
#include "app/FormMain.h"
#include "browser/AzioniFoto.h"
#include "browser/BrowserFoto.h"
#include "browser/FormNote.h"
#include "viewer/ChangeFotoMessage.h"
#include "viewer/FormFoto.h"

namespace {
// The photo window's size: the one known since start-up, stored off the window thread.
void impostaRidimensionamento(TFormFoto& viewer, TBrowserFoto& browser) {
    viewer.SetMemoriaRidimensionamento(browser.Impostazioni().Ridimensionamento,
                                       [&browser](qint16 stato) { browser.SalvaRidimensionamento(stato); });
}
} // namespace

void TFormMain::ActionApriFotoExecute() {
    const std::optional<TFotoDaMostrare> foto = FAzioni->FotoCorrente();
    if (!foto)
        return;
    TFormFoto viewer(this);
    impostaRidimensionamento(viewer, *FBrowser);
    viewer.LoadImmagine(foto->Foto);
    viewer.ImpostaPosizione({foto->Posizione, foto->Totale});
    viewer.PreparaVicine(foto->Vicine);
    const TAzioniFoto::Vista vista(*FAzioni);
    viewer.ShowModal();
}

void TFormMain::ButtonMostraTuttoClick() {
    QStringList files = FAzioni->FotoDellaPagina();
    // No photo file on the page: there is nothing to show.
    if (files.isEmpty())
        return;
    FBrowser->Righe().First();
    TFormFoto viewer(this);
    impostaRidimensionamento(viewer, *FBrowser);
    viewer.LoadImmagini(&files);
    const TAzioniFoto::Vista vista(*FAzioni);
    viewer.ShowModal();
}

void TFormMain::ChangeFotoMessageHandler(QObject* sender, const TChangeFotoMessage& message) {
    const int verso = message.Value() == TChangeFotoMessage::Precedente   ? -1
                      : message.Value() == TChangeFotoMessage::Successiva ? 1
                                                                          : 0;
    const std::optional<TFotoDaMostrare> foto = FAzioni->Sposta(verso);
    auto* viewer = qobject_cast<TFormFoto*>(sender);
    if (!foto || !viewer)
        return;
    viewer->LoadImmagine(foto->Foto);
    viewer->ImpostaPosizione({foto->Posizione, foto->Totale});
    viewer->PreparaVicine(foto->Vicine);
}

void TFormMain::ActionApriNoteExecute() {
    if (!FBrowser->RigaVisibile())
        return;
    const QString note = FBrowser->Righe().Value(QStringLiteral("NOTE")).toString();
    if (note.isEmpty())
        return;
    TFormNote form(this);
    form.SetNote(note);
    form.exec();
}

void TFormMain::ButtonRotateClick() {
    FAzioni->Ruota();
}

void TFormMain::ActionDeleteExecute() {
    FAzioni->Elimina();
}

void TFormMain::ActionRefreshExecute() {
    AggiornaGriglia();
}
