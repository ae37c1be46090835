// The phone app's command channel: the polling thread, the hand-off to this thread, the five
// commands, and the pairing window that shows the session as a QR Code.
#include "app/FormMain.h"
#include "commands/ComandiViewer.h"
#include "commands/ThreadComandiMonitor.h"
#include "platform/FbStatement.h"
#include "platform/FbTransaction.h"
#include "qks/QKSUser.h"
#include "session/FormSessione.h"
#include "ui/DataModuleMedia.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTime>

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
    FThreadComandiMonitor->start();
}

void TFormMain::FermaMonitorComandi() {
    if (!FThreadComandiMonitor)
        return;
    FThreadComandiMonitor->requestInterruption();
    // The thread may be waiting for this one to carry a command out: keep serving hand-offs
    // while waiting, or the two would wait for each other.
    while (!FThreadComandiMonitor->wait(5))
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    FThreadComandiMonitor.reset();
    if (FIdComandi)
        TMessageManager::DefaultManager().Unsubscribe<TComandoAppMessage>(FIdComandi);
    FIdComandi = 0;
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
    // Polling thread: hand the work to the main thread and wait for it.
    std::exception_ptr errore;
    QMetaObject::invokeMethod(
        this,
        [&] {
            try {
                TMessageManager::DefaultManager().Unsubscribe<TComandoAppMessage>(FIdComandi);
                FIdComandi = 0;
                EseguiComando(*message.Value());
                FIdComandi = TMessageManager::DefaultManager().SubscribeToMessage<TComandoAppMessage>(
                    std::function<void(const TComandoAppMessage&)>(
                        [this](const TComandoAppMessage& m) { ComandoAppMessageHandler(m); }));
            } catch (...) {
                errore = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (errore)
        std::rethrow_exception(errore);
}

void TFormMain::EseguiComando(const TComandoAppObject& comando) {
    QString descrizione;
    bool scrivi = true;
    if (dynamic_cast<const TComandoAppApriViewer*>(&comando)) {
        ApriViewer();
        descrizione = QStringLiteral("Apri viewer");
    } else if (dynamic_cast<const TComandoAppRiduciViewer*>(&comando)) {
        RiduciViewer();
        descrizione = QStringLiteral("Riduci viewer");
    } else if (auto* s = dynamic_cast<const TComandoAppSettaItemSuViewer*>(&comando)) {
        SettaItemSuViewer(s->CodiceItem());
        descrizione = QStringLiteral("Setta item su viewer");
    } else if (dynamic_cast<const TComandoChiudiQrViewer*>(&comando)) {
        descrizione = QStringLiteral("Chiudi Qr Code");
        // Before any pairing window there is nothing to close: the row is only marked, so that
        // it does not hold back the commands behind it.
        if (FFormSessione)
            FFormSessione->close();
        else
            scrivi = false;
    } else if (dynamic_cast<const TComandoRefreshViewer*>(&comando)) {
        SetPagina(1);
        AggiornaGriglia();
        descrizione = QStringLiteral("Refresh viewer");
    }
    if (scrivi)
        StatusPanel1->setText(QStringLiteral("Ultimo comando ricevuto: %1 (%2)")
                                  .arg(descrizione, QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));

    fb::Database& db = FQKSUser->DBUser();
    fb::Transaction tr(db, fb::TransactionKind::ConcurrencyNoWait);
    fb::Statement st(db, tr);
    try {
        tr.start();
        st.prepare(SqlMarcaComandoEseguito(comando.IdComando()));
        st.execute();
        tr.commit();
    } catch (const std::exception&) {
        // The row stays pending; the polling thread sees it again and marks it itself, at once
        // or, while another writer holds it, at a later poll.
    }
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
