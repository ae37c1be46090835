#pragma once
// The main window: start-up check, photo grid, photo actions, command channel, external call.
// Main thread only.  Its implementation is split by concern into form_main_*.cpp.
#include "app/Parametri.h"
#include "browser/PhotoPager.h"
#include "platform/FbDatabase.h"
#include "platform/PageBuffer.h"
#include "platform/TextCodec.h"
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
class TQKSUser;
class TQKSTabX;
class TPhotoGridModel;
class TPanelDelegate;
class TThumbnailLoader;
class QKeyEvent;
class TChangeFotoMessage;
class TComandoAppObject;
class TThreadComandiMonitor;
class TFormSessione;
class TZolViewerCall;
class TDatiRicerca;

enum class TMode { mStandAlone, mExternalCall };
enum class TFonteParametri { fpCmd, fpIni };

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    // Creates the window, not yet shown, and runs FormCreate with these command-line arguments
    // (the program's own name excluded).
    explicit TFormMain(const QStringList& arguments, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Decides whether the viewer may run; throws with the start-up text otherwise.
    void CheckInit();

    // Parameters and mode.
    static QString GetFileParametri();
    TFonteParametri GetFonteParametri() const;
    QString GetTestoSessione() const;
    const TParametri& CmdParams() const { return FCmdParams; }
    const std::optional<TParametri>& IniParams() const { return FIniParams; }
    TMode Mode() const { return FMode; }
    int Utente() const { return FUtente; }
    const QString& Ditta() const { return FDitta; }
    const QString& ImagePath() const { return FImagePath; }
    int IdSessione() const { return FIdSessione; }
    const QString& PasswordEliminazione() const { return FPasswordEliminazione; }
    TQKSUser* QKSUser() const { return FQKSUser; }
    TQKSTabX* QKSTabX() const { return FQKSTabX; }
    fb::Database& Archivio() { return DBArchivio; }
    // What main() returns once the event loop has ended: 0, or 1 after "Annulla".
    int ExitCode() const { return FExitCode; }

    // Text of the information box.
    QString TestoInformazioni() const;

    // Photo query, filter and paging (form_main_browser.cpp).
    void CaricaClassificazioni();
    void PreparaTabellaFoto();
    TFiltro LeggiFiltro() const;
    void ImpostaFiltro(const TFiltro& filtro);
    bool FiltroAttivo() const;
    void PreparaQueryFoto(QStringList& lines) const;
    int GetFotoPerPagina() const;
    int GetPagina() const;
    void SetPagina(int pagina);
    void SetContaFoto(int conta);
    void AggiornaPagine();
    // Asks for the page chosen in the page list, of the filter that stands; the rows come later.
    void CaricaPagina(zsv::PageCursor cursore = {});
    // Reads the filter anew (count and page); the rows come later, then `cursore` is current.
    void AggiornaGriglia(zsv::PageCursor cursore = {});
    void ApplicaFiltro();
    void AvviaRitardoFiltro();
    void AdattaGriglia();
    void MostraAttesa();
    void NascondiAttesa();
    QString GetFileFoto(const QString& cartella, const QString& nome) const;
    zsv::PageBuffer& PageBuffer() { return FDMemTable; }
    int ContaFoto() const;
    // The archive's thread, and the pages it reads for the grid.
    zsv::ArchiveWorker* Worker() const { return FPager ? &FPager->Worker() : nullptr; }
    zsv::PhotoPager* Pager() const { return FPager; }
    // A page is being read: the one on screen is about to be replaced.
    bool CaricamentoInCorso() const;
    // Ends the archive's thread within its deadline (closing).  With `verifica`, first asks
    // whether the archive server answers: when it does not, the window's own attachment is let
    // go and an Error says so, because anything that would still write there (the settings)
    // could only wait for ever.
    void FermaArchivio();
    QTimer* Timer() const { return TimerDelay; }
    // Makes and reads the grid's thumbnails off the window thread.
    TThumbnailLoader* Miniature() const { return FMiniature; }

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
    void EseguiComando(const TComandoAppObject& comando);
    void ApriViewer();
    void RiduciViewer();
    void SettaItemSuViewer(const QString& codiceItem);
    // Waits, serving the window, for the page a command asked for; throws when it could not be
    // read, so that the channel tries the command again.
    void AttendiPaginaComando();
    void ActionMostraSessioneExecute();
    TThreadComandiMonitor* ThreadComandiMonitor() const { return FThreadComandiMonitor.get(); }
    // The status line's notice while the command channel reconnects.
    static const QString kCanaleNonDisponibile;
    // The status line's notice while the archive server does not answer.
    static const QString kArchivioNonRisponde;
    TFormSessione* FormSessione() const { return FFormSessione; }

    // External call and lookup (form_main_external.cpp).
    bool CaricaChiamata();
    bool LeggiChiamata(int id, TZolViewerCall& chiamata);
    void AggiornaChiamata(int idChiamata, int idFoto);
    void ImpostaModalita(bool external);
    void ButtonRitornaClick();
    void ButtonAnnullaClick();
    void CaricaDatiRicerca();
    void ActionSearchExecute();
    const TZolViewerCall* ZolViewerCall() const { return FZolViewerCall.get(); }
    const TDatiRicerca* DatiRicerca() const { return FDatiRicerca.get(); }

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
    void CreaPanelFiltro();
    void CreaPanelHeader();
    void CreaPanelGrid();
    void CreaPanelBottom();
    void CreaStatusBar();
    void CreaAzioni();
    void ApplicaDimensioniIniziali();
    void ApplicaDimensioniMinime();
    void LimitaFiltri();

    // Life cycle (form_main_lifecycle.cpp).
    void FormCreate(const QStringList& arguments);
    void FormShow();
    void FormClose();
    void FormDestroy();
    void MostraErrore(const std::exception& e);
    void SegnalaImpostazioniNonSalvate(const std::exception& e);

    // Parameters (form_main_params.cpp).
    void LeggiUtenteDitta(const TParametri& params);
    void ImpostaImagePath();
    void LeggiImagePathSituazione();
    void LeggiImagePathParametro(const TParametri& params);

    // Connections and session (form_main_connections.cpp).
    void ConnettiUtente();
    QString GetParametroArchivio() const;
    void ConnettiArchivio();
    void AggiornaTracciatiDB();
    void InizializzaSessione();
    void CreaTabX();

    // Browser internals.
    void CollegaBrowser();
    void CollegaAzioni();
    void CaricaPrimaPagina();
    // A handler for a signal: an error it raises goes to the general error box.
    template <typename F>
    auto Protetto(F f) {
        return [this, f] {
            try {
                f();
            } catch (const std::exception& e) {
                MostraErrore(e);
            }
        };
    }
    void FDMemTableAfterScroll(int row);
    void GridDoubleClick(const QPoint& pos);
    bool HaRiga() const;
    bool RigaVisibile() const;
    void MostraPagina(const zsv::PhotoPage& pagina);
    void MostraCaricamento(bool inCorso);
    void MostraSilenzioServer(bool silenzio);
    void EliminaRecord(const QVariant& id, const QString& foto);
    void FotoEliminata(const QVariant& id, const QString& foto, bool presente);
    QString FotoCorrente() const;
    QString FotoDellaRiga(int row) const;
    void RichiediMiniature();
    void RichiediPaginaVicina(int generazione);
    void MiniatureVicine(const zsv::PhotoPage& pagina);
    void AggiornaPannelliFoto(const QString& foto);
    void MostraAvanzamentoMiniature(int completate, int richieste);
    bool TastoGriglia(const QKeyEvent& event);
    void SottoscriviCambioFoto();
    void RevocaCambioFoto();
    bool ChiediPasswordEliminazione();
    void ComandoAppMessageHandler(const class TComandoAppMessage& message);
    // Grid keys and the panel's context menu (form_main_menu.cpp).
    void CollegaTastiGriglia();
    void MenuPannello(const QPoint& pos);
    void EseguiDallaGriglia(QAction* azione);
    void MostraStatoCanale(bool disponibile);

    TParametri FCmdParams;
    std::optional<TParametri> FIniParams;
    QString FErroreParametri;  // a key given twice, reported by CheckInit
    zsv::Charset FCharset = zsv::Charset::Win1252;
    TMode FMode = TMode::mStandAlone;
    int FUtente = 0;
    QString FDitta;
    QString FImagePath;
    TQKSUser* FQKSUser = nullptr;
    TQKSTabX* FQKSTabX = nullptr;
    int FIdSessione = 0;
    QString FEstensioneCodice;
    QString FPasswordEliminazione;
    int FExitCode = 0;
    bool FMostrata = false;
    bool FChiusa = false;  // the close has run once: a later close event only confirms it
    fb::Database DBArchivio;
    zsv::PageBuffer FDMemTable;
    zsv::PhotoPager* FPager = nullptr; // with the archive's worker, which it reads pages on
    TPhotoGridModel* FGridModel = nullptr;
    TPanelDelegate* FGridDelegate = nullptr;
    TThumbnailLoader* FMiniature = nullptr;
    QHash<QString, QList<int>> FRighePerFoto; // rows of the page showing each photo
    QTimer* FRitardoAvanzamento = nullptr;    // the thumbnail count shows only when work lasts
    QTimer* TimerDelay = nullptr;
    int FIdCambioFoto = 0;
    QVariant FIdRigaViewer; // row the open viewer moves from (previous/next)
    int FIdComandi = 0;
    std::unique_ptr<TThreadComandiMonitor> FThreadComandiMonitor;
    bool FCanaleNonDisponibile = false;
    bool FPaginaPerComando = false; // a command waits for the page: its failure is the command's
    QString FTestoPrimaDelGuasto;
    TFormSessione* FFormSessione = nullptr;
    std::unique_ptr<TZolViewerCall> FZolViewerCall;
    std::unique_ptr<TDatiRicerca> FDatiRicerca;
    QString FErroreRicerca;  // why a configuration row was refused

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
    QListView* Grid = nullptr;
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
