// Creation, first showing, closing and destruction of the main window.
#include "app/FormMain.h"
#include "app/AvvioViewer.h"
#include "app/BarraStato.h"
#include "app/TerminationSignals.h"
#include "browser/GrigliaFoto.h"
#include "browser/AzioniFoto.h"
#include "browser/BrowserFoto.h"
#include "commands/ThreadComandiMonitor.h"
#include "platform/Error.h"
#include "platform/FbDatabase.h"
#include "qks/QKSTabX.h"
#include "session/FormSessione.h"
#include "ui/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QShowEvent>

#include <cstdio>

#include "commands/EsitoComando.h"
#include "platform/MessageManager.h"
#include "viewer/ChangeFotoMessage.h"

namespace {
// Closing ends within one deadline of a request whatever the servers and the disks do, inside
// the limit a termination signal gives the process.  In order, the confirmed photo actions (a
// turn being written, a delete's row and files), the command thread, the archive's thread and
// the settings each wait at most their share of what is left; what does not finish in time is
// left behind (a photo action cut short is completed or undone at the next start).  When the
// steps before them end at once, as they do, the settings get the rest.
constexpr std::chrono::milliseconds kLimiteChiusura(2600);
constexpr std::chrono::milliseconds kLimiteAzioni(1200);
constexpr std::chrono::milliseconds kLimiteComandi(600);
constexpr std::chrono::milliseconds kLimiteArchivio(500);
static_assert(kLimiteChiusura < TerminationSignals::kLimite);

// At most `quota`, and never past the close's deadline.
std::chrono::milliseconds quota(const QDeadlineTimer& fine, std::chrono::milliseconds quota) {
    return std::min(quota, std::chrono::milliseconds(std::max<qint64>(0, fine.remainingTime())));
}
} // namespace

TFormMain::TFormMain(const QStringList& arguments, QWidget* parent) : QMainWindow(parent) {
    // The browser and the actions first: the window's widgets are bound to them.
    FBrowser = new TBrowserFoto(this);
    FAzioni = new TAzioniFoto(*FBrowser, this, this);
    CreaControlli();
    CollegaBrowser();
    CollegaAzioni();
    FormCreate(arguments);
}

TFormMain::~TFormMain() {
    FormDestroy();
}

void TFormMain::FormCreate(const QStringList& arguments) {
    FMode = TMode::mStandAlone;
    FAvvio = std::make_unique<TAvvioViewer>(arguments);
    MostraAttesa(false);
    FIdCambioFoto = TMessageManager::DefaultManager().SubscribeToMessage<TChangeFotoMessage>(
        std::function<void(QObject*, const TChangeFotoMessage&)>(
            [this](QObject* sender, const TChangeFotoMessage& m) { ChangeFotoMessageHandler(sender, m); }));
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (FMostrata)
        return;
    FMostrata = true;
    ApplicaDimensioniMinime();
    FormShow();
}

void TFormMain::FormShow() {
    try {
        // The stored choices, read at start-up: the window waits for no statement here.
        const TImpostazioniBrowser& impostazioni = FBrowser->Impostazioni();
        EditFotoPaginaPers->setText(impostazioni.FotoPersonalizzate);
        int indice = -1;
        for (int i = 0; i < ComboFotoPerPagina->count(); ++i)
            if (ComboFotoPerPagina->itemText(i).compare(impostazioni.SceltaFotoPerPagina,
                                                        Qt::CaseInsensitive) == 0)
                indice = i;
        ComboFotoPerPagina->setCurrentIndex(indice);
        EditFotoPaginaPers->setVisible(ComboFotoPerPagina->currentText() == TBrowserFoto::kPers);
        AggiornaGriglia();
        if (FMode == TMode::mExternalCall)
            ApriViewer();
        AvviaMonitorComandi();
    } catch (const std::exception& e) {
        MostraErrore(e);
    }
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // Closing always ends the window, whatever state the databases are in: settings that cannot
    // be stored are reported once and lost, never a reason to keep a window nobody can close.
    if (!FChiusa) {
        FChiusa = true;
        try {
            FormClose();
        } catch (const std::exception& e) {
            SegnalaImpostazioniNonSalvate(e);
        }
    }
    event->accept();
}

void TFormMain::SegnalaImpostazioniNonSalvate(const std::exception& e) {
    const QString testo = QStringLiteral("Impostazioni non salvate\r\n") + zsv::messageOf(e);
    const QString piattaforma = QGuiApplication::platformName();
    if (piattaforma == QLatin1String("offscreen") || piattaforma == QLatin1String("minimal")) {
        // Nobody sees a box without a screen: the console does.
        std::fprintf(stderr, "%s\n", testo.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    zsv::Dialogs::Instance().Message(this, zsv::BoxKind::Error, testo);
}

void TFormMain::FormClose() {
    const QDeadlineTimer fine(kLimiteChiusura);
    // A command still waiting for its page is not carried out: it comes again next time.
    FAttesaComando.Interrompi(QStringLiteral("Comando interrotto dalla chiusura del viewer"));
    FAzioni->Chiudi(quota(fine, kLimiteAzioni));
    FermaMonitorComandi(quota(fine, kLimiteComandi));
    FBrowser->Ferma(quota(fine, kLimiteArchivio));
    TQKSTabX* impostazioni = FAvvio->QKSTabX();
    if (!impostazioni || !impostazioni->Database())
        return;
    // On an attachment of their own, so that a server that does not answer cannot hold the
    // close.
    try {
        FBrowser->SalvaImpostazioni(impostazioni->Database()->databaseName(), FAvvio->Charset(),
                                    quota(fine, kLimiteChiusura));
    } catch (...) {
        // The window's own attachment to that server would hold its destruction the same way;
        // nothing is pending on it, so it is let go without a word.
        FAvvio->Archivio().abandon();
        throw;
    }
}

void TFormMain::FormDestroy() {
    if (FCursoreOccupato)
        QApplication::restoreOverrideCursor();
    FCursoreOccupato = false;
    FBrowser->Ferma(kLimiteArchivio);
    FermaMonitorComandi();
    // Nothing handed over from now on reaches the window.
    FRitorno.reset();
    if (FIdCambioFoto)
        TMessageManager::DefaultManager().Unsubscribe<TChangeFotoMessage>(FIdCambioFoto);
    FIdCambioFoto = 0;
    // Children that use members (the archive connection) go before them; the grid lets go of
    // the browser's model first.
    Grid->setModel(nullptr);
    delete FAzioni;
    FAzioni = nullptr;
    delete FBrowser;
    FBrowser = nullptr;
    delete FFormSessione;
    FFormSessione = nullptr;
    FAvvio.reset();
}

void TFormMain::CollegaAzioni() {
    connect(ActionApriFoto, &QAction::triggered, this, Protetto([this] { ActionApriFotoExecute(); }));
    connect(ActionApriNote, &QAction::triggered, this, Protetto([this] { ActionApriNoteExecute(); }));
    connect(ActionRotate, &QAction::triggered, this, Protetto([this] { ButtonRotateClick(); }));
    connect(ActionDelete, &QAction::triggered, this, Protetto([this] { ActionDeleteExecute(); }));
    connect(ActionRefresh, &QAction::triggered, this, Protetto([this] { ActionRefreshExecute(); }));
    connect(ActionMostraSessione, &QAction::triggered, this,
            Protetto([this] { ActionMostraSessioneExecute(); }));
    connect(ActionSearch, &QAction::triggered, this, Protetto([this] { ActionSearchExecute(); }));
    connect(ButtonMostraTutto, &QPushButton::clicked, this, Protetto([this] { ButtonMostraTuttoClick(); }));
    connect(ButtonRitorna, &QPushButton::clicked, this, Protetto([this] { ButtonRitornaClick(); }));
    connect(ButtonAnnulla, &QPushButton::clicked, this, Protetto([this] { ButtonAnnullaClick(); }));
    connect(FAzioni, &TAzioniFoto::StatoCambiato, this, [this] {
        AggiornaAzioni();
        // A photo's file work goes on behind the window: the pointer says so, and the window
        // stays usable meanwhile.
        const bool occupato = FAzioni->InCorso();
        if (occupato != FCursoreOccupato) {
            FCursoreOccupato = occupato;
            if (occupato)
                QApplication::setOverrideCursor(Qt::BusyCursor);
            else
                QApplication::restoreOverrideCursor();
        }
    });
    connect(FAzioni, &TAzioniFoto::Avviso, FBarraStato, &TBarraStato::Avviso);
}

void TFormMain::ActionEsciExecute() {
    close();
}

void TFormMain::ActionHelpExecute() {
    zsv::Dialogs::Instance().Message(this, zsv::BoxKind::Information, FAvvio->TestoInformazioni());
}

void TFormMain::MostraErrore(const std::exception& e) {
    zsv::Dialogs::Instance().Message(this, zsv::BoxKind::Error, zsv::messageOf(e));
}
