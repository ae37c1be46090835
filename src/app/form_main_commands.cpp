// The phone app's command channel: the polling thread, the hand-off to this thread, the five
// commands, and the pairing window that shows the session as a QR Code.
#include "app/FormMain.h"
#include "app/AvvioViewer.h"
#include "app/BarraStato.h"
#include "browser/BrowserFoto.h"
#include "commands/EsitoComando.h"
#include "commands/PassaggioComando.h"
#include "commands/ComandiViewer.h"
#include "commands/ThreadComandiMonitor.h"
#include "platform/FbTransaction.h"
#include "qks/QKSUser.h"
#include "session/FormSessione.h"
#include "browser/PhotoPager.h"
#include "platform/ArchiveWorker.h"
#include "platform/Error.h"
#include "ui/DataModuleMedia.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QTime>
#include <QTimer>

#include <exception>

namespace {
const QString kInterrottoDallaChiusura =
    QStringLiteral("Comando interrotto dalla chiusura del viewer");

// The command as the window carries it out, its own copy: the channel's goes with its message
// once the command thread stops waiting.
std::shared_ptr<const TComandoAppObject> copia(const TComandoAppObject& c) {
    std::shared_ptr<TComandoAppObject> r;
    if (auto* s = dynamic_cast<const TComandoAppSettaItemSuViewer*>(&c))
        r = std::make_shared<TComandoAppSettaItemSuViewer>(*s);
    else if (dynamic_cast<const TComandoAppApriViewer*>(&c))
        r = std::make_shared<TComandoAppApriViewer>();
    else if (dynamic_cast<const TComandoAppRiduciViewer*>(&c))
        r = std::make_shared<TComandoAppRiduciViewer>();
    else if (dynamic_cast<const TComandoChiudiQrViewer*>(&c))
        r = std::make_shared<TComandoChiudiQrViewer>();
    else if (dynamic_cast<const TComandoRefreshViewer*>(&c))
        r = std::make_shared<TComandoRefreshViewer>();
    else
        r = std::make_shared<TComandoAppObject>();
    r->SetIdComando(c.IdComando());
    return r;
}
} // namespace

void TFormMain::AvviaMonitorComandi() {
    FermaMonitorComandi();
    if (!FRitorno)
        FRitorno = std::make_unique<zsv::JobRunner>(1);
    FPassaggio = std::make_shared<TPassaggioComando>();
    FIdComandi = TMessageManager::DefaultManager().SubscribeToMessage<TComandoAppMessage>(
        std::function<void(const TComandoAppMessage&)>(
            [this, passaggio = FPassaggio, ritorno = FRitorno->Return()](
                const TComandoAppMessage& m) { ComandoAppMessageHandler(*passaggio, ritorno, m); }));
    FThreadComandiMonitor = std::make_unique<TThreadComandiMonitor>();
    FThreadComandiMonitor->DatabaseName = FAvvio->QKSUser()->DBUser().databaseName();
    FThreadComandiMonitor->Charset = FAvvio->Charset();
    FThreadComandiMonitor->IdSessioneViewer = FAvvio->IdSessione();
    connect(FThreadComandiMonitor.get(), &TThreadComandiMonitor::CanaleNonDisponibile, this,
            [this] { FBarraStato->Canale(false); });
    connect(FThreadComandiMonitor.get(), &TThreadComandiMonitor::CanaleRipristinato, this,
            [this] { FBarraStato->Canale(true); });
    connect(FThreadComandiMonitor.get(), &TThreadComandiMonitor::ComandoAccantonato, this,
            [this](const QString& riga) { FBarraStato->Accantonato(riga); });
    FThreadComandiMonitor->start();
}

void TFormMain::FermaMonitorComandi(std::chrono::milliseconds limite) {
    if (FIdComandi)
        TMessageManager::DefaultManager().Unsubscribe<TComandoAppMessage>(FIdComandi);
    FIdComandi = 0;
    // A command handed over and not carried out yet is not carried out: its row stays pending
    // for the next run, and the command thread stops waiting for it at once.
    if (FPassaggio)
        FPassaggio->Chiudi(kInterrottoDallaChiusura);
    FPassaggio.reset();
    if (!FThreadComandiMonitor)
        return;
    // The thread never waits on this one, so a plain wait with the limit serves.
    FThreadComandiMonitor->Ferma();
    if (FThreadComandiMonitor->wait(QDeadlineTimer(limite))) {
        FThreadComandiMonitor.reset();
        return;
    }
    // Stuck in the network: left to end by itself (it hands nothing over any more, and lets its
    // connection go without a word when it gets out); it frees itself when it ends.
    TThreadComandiMonitor* lasciato = FThreadComandiMonitor.release();
    lasciato->disconnect(this);
    connect(lasciato, &QThread::finished, lasciato, &QObject::deleteLater);
}

void TFormMain::ComandoAppMessageHandler(TPassaggioComando& passaggio,
                                         const zsv::JobRunner::ReturnPath& ritorno,
                                         const TComandoAppMessage& message) {
    // Command thread: the command goes to the window, which carries it out when its loop comes
    // to it; this thread (never the window) waits for the outcome.  A reload is carried out
    // when its page is on screen.  The outcome goes back to the channel, which tries the
    // command again or sets it aside.
    const std::shared_ptr<TEsitoComando> esito = passaggio.Apri();
    // Only `ritorno` may be touched here: the window may be going meanwhile, and then what is
    // posted reaches nobody (the outcome was failed by the close).
    ritorno.Post([this, esito, comando = copia(*message.Value())] {
        try {
            EseguiComando(*comando, esito);
        } catch (const std::exception& e) {
            esito->Fallito(zsv::messageOf(e));
        }
    });
    // As long as the archive's worker may take to answer or fail a request: a page that comes
    // within its limit is never taken for one that did not come.
    QString testo;
    switch (esito->Attendi(zsv::ArchiveWorker::kLimiteEsito, &testo)) {
    case TEsitoComando::Stato::Riuscito:
        return;
    case TEsitoComando::Stato::Fallito:
        throw zsv::Error(testo);
    case TEsitoComando::Stato::InAttesa:
        // A page that never came is no command carried out: the row stays pending.
        esito->Fallito(TBarraStato::kArchivioNonRisponde);
        throw zsv::Error(TBarraStato::kArchivioNonRisponde);
    }
}

std::shared_ptr<TEsitoComando> TFormMain::EseguiComando(const TComandoAppObject& comando,
                                                        std::shared_ptr<TEsitoComando> esito) {
    if (!esito)
        esito = std::make_shared<TEsitoComando>();
    // Given up by the command thread, or interrupted by the close, before the window came to it.
    if (esito->Corrente() != TEsitoComando::Stato::InAttesa)
        return esito;
    // The command thread marks the row once the outcome is settled.
    const QString descrizione = DescrizioneComando(comando);
    if (dynamic_cast<const TComandoAppApriViewer*>(&comando)) {
        ApriViewer();
    } else if (dynamic_cast<const TComandoAppRiduciViewer*>(&comando)) {
        RiduciViewer();
    } else if (auto* s = dynamic_cast<const TComandoAppSettaItemSuViewer*>(&comando)) {
        SettaItemSuViewer(s->CodiceItem());
    } else if (dynamic_cast<const TComandoChiudiQrViewer*>(&comando)) {
        // Before any pairing window there is nothing to close: the row is only marked, so that
        // it does not hold back the commands behind it.
        if (!FFormSessione) {
            esito->Riuscito();
            return esito;
        }
        FFormSessione->close();
    } else if (dynamic_cast<const TComandoRefreshViewer*>(&comando)) {
        FBrowser->AggiornaPagina(1);
    }
    if (!FBrowser->Caricamento()) {
        FBarraStato->Comando(descrizione);
        esito->Riuscito();
        return esito;
    }
    // A reload: settled by the browser's answer to this request (ComandoConcluso).
    return FAttesaComando.Attendi(FBrowser->UltimaRichiesta(), descrizione, esito);
}

void TFormMain::ComandoConcluso(quint64 richiesta, const QString& errore) {
    if (const std::optional<QString> fatto = FAttesaComando.Risposta(richiesta, errore))
        FBarraStato->Comando(*fatto);
}

void TFormMain::ApriViewer() {
    QMetaObject::invokeMethod(this, &QWidget::showMaximized, Qt::QueuedConnection);
}

void TFormMain::RiduciViewer() {
    QMetaObject::invokeMethod(this, &QWidget::showMinimized, Qt::QueuedConnection);
}

void TFormMain::SettaItemSuViewer(const QString& codiceItem) {
    TFiltro filtro;
    filtro.CodiceItem = codiceItem;
    ImpostaFiltro(filtro);
    // Another item: its photos start from the first page.
    FBrowser->ApplicaFiltro();
}

void TFormMain::ActionMostraSessioneExecute() {
    if (FFormSessione) {
        TFormSessione* vecchia = FFormSessione;
        FFormSessione = nullptr;
        delete vecchia;
    }
    QIcon icona;
    if (auto* media = TDataModuleMedia::Instance())
        media->GetIco(TDataModuleMedia::IcoSessione, icona);
    FFormSessione = new TFormSessione(this, icona);
    FFormSessione->DrawQrCode(FAvvio->GetTestoSessione());
    FFormSessione->exec();
}
