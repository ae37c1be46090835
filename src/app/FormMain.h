#pragma once
// The main window: start-up check, photo grid, photo actions, command channel, external call.
// Main thread only.  Its implementation is split by concern into form_main_*.cpp.
#include "commands/AttesaComando.h"
#include "browser/GrigliaFoto.h"
#include "browser/PhotoPager.h"
#include "platform/JobRunner.h"
#include "platform/PageBuffer.h"
#include "qks/Filtro.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStatusBar;
class QToolButton;
class QAction;
class QWidget;
class QTimer;
class TActivityIndicator;
class TAvvioViewer;
class TBrowserFoto;
class TAzioniFoto;
class TSceltaFoto;
class TBarraStato;
class TThumbnailLoader;
class QKeyEvent;
class TChangeFotoMessage;
class TComandoAppObject;
class TThreadComandiMonitor;
class TFormSessione;
class TDatiRicerca;

enum class TMode { mStandAlone, mExternalCall };

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    // Creates the window, not yet shown, and runs FormCreate with these command-line arguments
    // (the program's own name excluded).
    explicit TFormMain(const QStringList& arguments, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Decides whether the viewer may run; throws with the start-up text otherwise
    // (form_main_startup.cpp: the start-up's steps in the designed order; the statements
    // themselves are the start-up object's and the browser's).
    void CheckInit();

    // What the start-up read and opened: parameters, user, archive, session (AvvioViewer.h).
    TAvvioViewer& Avvio() const { return *FAvvio; }
    TMode Mode() const { return FMode; }
    // What main() returns once the event loop has ended: 0, or 1 after "Annulla".
    int ExitCode() const { return FExitCode; }

    // The photo browser and the actions on its photos: the window shows them.
    TBrowserFoto* Browser() const { return FBrowser; }
    TAzioniFoto* Azioni() const { return FAzioni; }

    // Photo query, filter and paging (form_main_browser.cpp): forwards to the browser.
    void ImpostaFiltro(const TFiltro& filtro);
    void ApplicaFiltro();
    // Reads the filter anew (count and page); the rows come later, then `cursore` is current.
    void AggiornaGriglia(zsv::PageCursor cursore = {});
    void CaricaPagina(int pagina, zsv::PageCursor cursore = {});

    // Photo actions (form_main_actions.cpp).
    void ActionApriFotoExecute();
    void ButtonMostraTuttoClick();
    void ActionApriNoteExecute();
    void ButtonRotateClick();
    void ActionDeleteExecute();
    void ActionRefreshExecute();
    void ChangeFotoMessageHandler(QObject* sender, const TChangeFotoMessage& message);

    // Command channel (form_main_commands.cpp).
    void AvviaMonitorComandi();
    // Waits for the command thread at most `limite`, then leaves it (stuck in the network).
    void FermaMonitorComandi(std::chrono::milliseconds limite = std::chrono::milliseconds(1000));
    // Carries a command out and settles `esito` (a new one when none is given), which it
    // returns: at once, or for a reload when its page is on screen (on this thread).  Nothing is
    // done for an outcome already settled (the command thread gave up, the window is closing).
    std::shared_ptr<TEsitoComando> EseguiComando(const TComandoAppObject& comando,
                                                 std::shared_ptr<TEsitoComando> esito = {});
    void ApriViewer();
    void RiduciViewer();
    void SettaItemSuViewer(const QString& codiceItem);
    void ActionMostraSessioneExecute();
    TThreadComandiMonitor* ThreadComandiMonitor() const { return FThreadComandiMonitor.get(); }
    TFormSessione* FormSessione() const { return FFormSessione; }

    // External call and lookup (form_main_external.cpp).
    void ImpostaModalita(bool external);
    void ButtonRitornaClick();
    void ButtonAnnullaClick();
    void ActionSearchExecute();

public slots:
    void ActionHelpExecute();
    void ActionEsciExecute();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Window construction (form_main_ui.cpp).
    void CreaControlli();
    void ApplicaDimensioniMinime();
    void LimitaFiltri(int codice, int titolo);
    void AdattaListaPagine(int pagine);
    // The custom page-size box shows the size in use once a page was asked for with it.
    void MostraFotoPersonalizzate();

    // Life cycle (form_main_lifecycle.cpp).
    void FormCreate(const QStringList& arguments);
    void FormShow();
    void FormClose();
    void FormDestroy();
    void MostraErrore(const std::exception& e);
    void SegnalaImpostazioniNonSalvate(const std::exception& e);
    void CollegaAzioni();

    // The widgets bound to the browser (form_main_browser.cpp).
    void CollegaBrowser();
    template <typename F>
    auto Protetto(F f) {
        return [this, f](auto&&...) {
            try {
                f();
            } catch (const std::exception& e) {
                MostraErrore(e);
            }
        };
    }
    void FDMemTableAfterScroll(int row);
    void AggiornaAzioni();
    void MostraPagina();
    void MostraCaricamento(bool inCorso);
    void MostraFallimento(quint64 richiesta, const QString& messaggio);
    void MostraFiltro(const TFiltro& filtro);
    void MostraAttesaFiltro(bool filtroAttivo);
    void MostraClassificazioni(const QStringList& voci);
    void MostraAttesa(bool attesa);
    void MostraGriglia(bool griglia);

    // Commands (form_main_commands.cpp).
    void ComandoAppMessageHandler(class TPassaggioComando& passaggio,
                                  const zsv::JobRunner::ReturnPath& ritorno,
                                  const class TComandoAppMessage& message);
    void ComandoConcluso(quint64 richiesta, const QString& errore);

    std::unique_ptr<TAvvioViewer> FAvvio;
    TMode FMode = TMode::mStandAlone;
    int FExitCode = 0;
    bool FMostrata = false;
    bool FCursoreOccupato = false; // the busy pointer of a photo's file work is up
    bool FChiusa = false;  // the close has run once: a later close event only confirms it
    TBrowserFoto* FBrowser = nullptr;
    TAzioniFoto* FAzioni = nullptr;
    TBarraStato* FBarraStato = nullptr;
    int FIdCambioFoto = 0;
    int FIdComandi = 0;
    std::unique_ptr<TThreadComandiMonitor> FThreadComandiMonitor;
    // The hand-over of the running command thread's commands, and the way back to this thread.
    std::shared_ptr<class TPassaggioComando> FPassaggio;
    std::unique_ptr<zsv::JobRunner> FRitorno;
    TAttesaComando FAttesaComando; // the command that waits for its page
    TFormSessione* FFormSessione = nullptr;
    TSceltaFoto* FScelta = nullptr; // the external call's write-back, while it is out

public:
    // Controls, named as the window's design names them.
    QWidget* PanelFiltro = nullptr;
    QLabel* LabelFiltroCodice = nullptr;
    QLineEdit* EditFiltroCodice = nullptr;
    QToolButton* ButtonSearch = nullptr;
    QLabel* LabelFiltroTitolo = nullptr;
    QLineEdit* EditFiltroTitolo = nullptr;
    QLabel* LabelFiltroClassificazione = nullptr;
    QComboBox* ComboClassificazione = nullptr;

    QWidget* PanelHeader = nullptr;
    QLabel* LabelContaFoto = nullptr;
    QLabel* TextContaFoto = nullptr;
    QLabel* LabelPagina = nullptr;
    QComboBox* ComboPagina = nullptr;
    QLabel* TextContaPagine = nullptr;
    QLabel* LabelFotoPerPagina = nullptr;
    QComboBox* ComboFotoPerPagina = nullptr;
    QLineEdit* EditFotoPaginaPers = nullptr;
    QPushButton* ButtonMostraTutto = nullptr;
    QWidget* PanelPulsanti = nullptr;
    QToolButton* ButtonFoto = nullptr;
    QToolButton* ButtonNote = nullptr;
    QToolButton* ButtonRotate = nullptr;
    QToolButton* ButtonDelete = nullptr;
    QToolButton* ButtonRefresh = nullptr;
    QToolButton* ButtonMostraSessione = nullptr;
    QWidget* DBNavigator = nullptr;
    QToolButton* NavPrima = nullptr;
    QToolButton* NavPrecedente = nullptr;
    QToolButton* NavSuccessiva = nullptr;
    QToolButton* NavUltima = nullptr;
    QToolButton* ButtonHelp = nullptr;
    QToolButton* ButtonEsci = nullptr;

    QFrame* PanelGrid = nullptr;
    QLabel* PanelGridCaption = nullptr;
    TGrigliaFoto* Grid = nullptr;
    TActivityIndicator* ActivityIndicator = nullptr;

    QWidget* PanelBottom = nullptr;
    QPushButton* ButtonRitorna = nullptr;
    QPushButton* ButtonAnnulla = nullptr;

    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QLabel* StatusMiniature = nullptr; // "Miniature: n/m" while the page's thumbnails are made

    QAction* ActionApriFoto = nullptr;
    QAction* ActionEsci = nullptr;
    QAction* ActionRefresh = nullptr;
    QAction* ActionHelp = nullptr;
    QAction* ActionApriNote = nullptr;
    QAction* ActionMostraSessione = nullptr;
    QAction* ActionRotate = nullptr;
    QAction* ActionDelete = nullptr;
    QAction* ActionSearch = nullptr;
};
