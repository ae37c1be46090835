// The phone app's command channel: the polling thread, the hand-off to this thread, the five
// commands, and the pairing window that shows the session as a QR Code.
#include "app/FormMain.h"
#include "app/AvvioViewer.h"
#include "app/BarraStato.h"
#include "browser/BrowserFoto.h"
#include "commands/EsitoComando.h"
#include "commands/ComandiViewer.h"
#include "commands/ThreadComandiMonitor.h"
#include "platform/FbTransaction.h"
#include "qks/QKSUser.h"
#include "session/FormSessione.h"
#include "browser/PhotoPager.h"
#include "platform/Error.h"
#include "ui/DataModuleMedia.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTime>
#include <QTimer>

#include <exception>

void TFormMain::AvviaMonitorComandi() {
    FermaMonitorComandi();
    FIdComandi = TMessageManager::DefaultManager().SubscribeToMessage<TComandoAppMessage>(
        std::function<void(const TComandoAppMessage&)>(
            [this](const TComandoAppMessage& m) { ComandoAppMessageHandler(m); }));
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
    if (!FThreadComandiMonitor)
        return;
    // Unsubscribed first: a command read from now on reaches nobody and stays pending for the
    // next run.  A hand-off already under way is still served by the wait below, which keeps
    // carrying out queued calls, or the two threads would wait for each other.
    FThreadComandiMonitor->Ferma();
    const QDeadlineTimer fine(limite);
    while (!FThreadComandiMonitor->wait(5) && !fine.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    if (FThreadComandiMonitor->isFinished()) {
        FThreadComandiMonitor.reset();
        return;
    }
    // Stuck in the network: left to end by itself (it hands nothing over any more, and lets its
    // connection go without a word when it gets out); it frees itself when it ends.
    TThreadComandiMonitor* lasciato = FThreadComandiMonitor.release();
    lasciato->disconnect(this);
    connect(lasciato, &QThread::finished, lasciato, &QObject::deleteLater);
}

void TFormMain::ComandoAppMessageHandler(const TComandoAppMessage& message) {
    // Command thread: the window starts the command and returns at once; a reload is carried
    // out when its page is on screen, and this thread (never the window) waits for that.  The
    // outcome goes back to the channel, which tries the command again or sets it aside.
    std::exception_ptr errore;
    std::shared_ptr<TEsitoComando> esito;
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                esito = EseguiComando(*message.Value());
            } catch (...) {
                errore = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (errore)
        std::rethrow_exception(errore);
    if (!esito)
        return;
    // The worker bounds a server that does not answer; this bound is only a last resort.
    constexpr std::chrono::milliseconds kLimite(15000);
    QString testo;
    switch (esito->Attendi(kLimite, &testo)) {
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

std::shared_ptr<TEsitoComando> TFormMain::EseguiComando(const TComandoAppObject& comando) {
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
        if (!FFormSessione)
            return nullptr;
        FFormSessione->close();
    } else if (dynamic_cast<const TComandoRefreshViewer*>(&comando)) {
        FBrowser->AggiornaPagina(1);
    }
    if (!FBrowser->Caricamento()) {
        FBarraStato->Comando(descrizione);
        return nullptr;
    }
    // A reload: settled by the browser's answer to this request (ComandoConcluso).
    return FAttesaComando.Attendi(FBrowser->UltimaRichiesta(), descrizione);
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
