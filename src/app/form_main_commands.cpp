// The phone app's command channel: the polling thread, the hand-off to this thread, the five
// commands, and the pairing window that shows the session as a QR Code.
#include "app/FormMain.h"
#include "commands/ComandiViewer.h"
#include "commands/ThreadComandiMonitor.h"
#include "platform/FbStatement.h"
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

const QString TFormMain::kCanaleNonDisponibile =
    QStringLiteral("Canale comandi non disponibile: riconnessione in corso");

void TFormMain::AvviaMonitorComandi() {
    FermaMonitorComandi();
    FIdComandi = TMessageManager::DefaultManager().SubscribeToMessage<TComandoAppMessage>(
        std::function<void(const TComandoAppMessage&)>(
            [this](const TComandoAppMessage& m) { ComandoAppMessageHandler(m); }));
    FThreadComandiMonitor = std::make_unique<TThreadComandiMonitor>();
    FThreadComandiMonitor->DatabaseName = FQKSUser->DBUser().databaseName();
    FThreadComandiMonitor->Charset = FCharset;
    FThreadComandiMonitor->IdSessioneViewer = FIdSessione;
    connect(FThreadComandiMonitor.get(), &TThreadComandiMonitor::CanaleNonDisponibile, this,
            [this] { MostraStatoCanale(false); });
    connect(FThreadComandiMonitor.get(), &TThreadComandiMonitor::CanaleRipristinato, this,
            [this] { MostraStatoCanale(true); });
    connect(FThreadComandiMonitor.get(), &TThreadComandiMonitor::ComandoAccantonato, this,
            [this](const QString& riga) { StatusPanel1->setText(riga); });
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

void TFormMain::MostraStatoCanale(bool disponibile) {
    // The same panel as the last command: the notice covers it while the channel is down and
    // gives it back afterwards.
    if (!disponibile) {
        if (!FCanaleNonDisponibile)
            FTestoPrimaDelGuasto = StatusPanel1->text();
        FCanaleNonDisponibile = true;
        StatusPanel1->setText(kCanaleNonDisponibile);
    } else if (FCanaleNonDisponibile) {
        FCanaleNonDisponibile = false;
        StatusPanel1->setText(FTestoPrimaDelGuasto);
    }
}

void TFormMain::ComandoAppMessageHandler(const TComandoAppMessage& message) {
    // Command thread: hand the work to the main thread and wait for it.  The window stays
    // subscribed whatever the action does; its failure goes back to the thread, which tries the
    // command again or sets it aside.
    std::exception_ptr errore;
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                EseguiComando(*message.Value());
            } catch (...) {
                errore = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (errore)
        std::rethrow_exception(errore);
}

void TFormMain::EseguiComando(const TComandoAppObject& comando) {
    // The command thread marks the row once this has returned.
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
            return;
        FFormSessione->close();
    } else if (dynamic_cast<const TComandoRefreshViewer*>(&comando)) {
        SetPagina(1);
        AggiornaGriglia();
        AttendiPaginaComando();
    }
    StatusPanel1->setText(QStringLiteral("Ultimo comando ricevuto: %1 (%2)")
                              .arg(DescrizioneComando(comando),
                                   QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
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
    SetPagina(1);
    AggiornaGriglia();
    AttendiPaginaComando();
}

void TFormMain::AttendiPaginaComando() {
    if (!FPager || !FPager->Loading())
        return;
    // The worker bounds a server that does not answer; this bound is only a last resort.
    constexpr int kLimite = 15000;
    QEventLoop attesa;
    QString errore;
    bool finita = false;
    const QMetaObject::Connection fine =
        connect(FPager, &zsv::PhotoPager::LoadingChanged, &attesa, [&](bool inCorso) {
            if (!inCorso) {
                finita = true;
                attesa.quit();
            }
        });
    const QMetaObject::Connection fallita =
        connect(FPager, &zsv::PhotoPager::LoadFailed, &attesa, [&](const QString& messaggio) {
            errore = messaggio;
            finita = true;
            attesa.quit();
        });
    // Closing the window while the page is out ends the wait too.
    QTimer controllo;
    connect(&controllo, &QTimer::timeout, &attesa, [&] {
        if (FChiusa)
            attesa.quit();
    });
    controllo.start(50);
    QTimer::singleShot(kLimite, &attesa, &QEventLoop::quit);
    FPaginaPerComando = true;
    attesa.exec();
    FPaginaPerComando = false;
    disconnect(fine);
    disconnect(fallita);
    if (!errore.isEmpty())
        throw zsv::Error(errore);
    // A page that never came is no command carried out: the row stays pending.
    if (!finita)
        throw zsv::Error(FChiusa ? QStringLiteral("Comando interrotto dalla chiusura del viewer")
                                 : kArchivioNonRisponde);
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
    FFormSessione->DrawQrCode(GetTestoSessione());
    FFormSessione->exec();
}
