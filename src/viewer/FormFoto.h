#pragma once
// The full-size photo viewer: one photo, or a list shown in turn every 2 seconds, with arrows
// that ask the main window for the previous or next photo.  Modal; main thread only.
//
// A photo shows at once as a coarse first picture (its thumbnail when it is up to date, else a
// 1/8-scale decode); the fitted full-quality picture replaces it when its background decode ends.
// The neighbours (the main window's previous and next photo, the next one of the list) are
// decoded ahead, so that moving to them shows the full picture at once.  Zoom: wheel, +/- (around
// the pointer), 1 or a double click for 1:1, 0 to fit again; dragging pans; Left/Right do what the
// arrow strips do.  A zoomed photo is decoded at the DCT scale the zoom needs, once per scale.
// F11 toggles full screen (Escape leaves it before it closes the window); Space pauses the list.
// A small indicator tells the zoom and where the photo stands in the page while they change.
#include "viewer/PhotoCache.h"
#include "viewer/PhotoLoader.h"

#include <QDialog>

#include <functional>
#include <QHash>
#include <QStringList>
#include <QTimer>

class QAction;
class QLabel;
class QToolButton;
class QPushButton;
class TImageArea;
namespace zsv::viewer {
class ViewIndicator;
}

// Where the photo shown stands in the opener's page.
struct TPosizioneFoto {
    int Indice = 0; // 1-based; 0: not known
    int Totale = 0;
};

class TFormFoto : public QDialog {
    Q_OBJECT
public:
    explicit TFormFoto(QWidget* owner = nullptr);

    // The size the window had when the user last chose one (1 maximised, 2 normal, 0 none),
    // and where a new choice goes.  The window never reads or writes a database itself.
    void SetMemoriaRidimensionamento(int stato, std::function<void(qint16)> salva) {
        FRidimensionamento = stato;
        FSalvaRidimensionamento = std::move(salva);
    }

    // Shows the first picture before returning; the full one follows (ImmagineCompleta).  A
    // file missing or not readable as a picture: before the window is shown this throws (the
    // opener reports it and does not show the window); once it is on screen the window shows
    // why in place of the photo, with the file's name as its caption.
    void LoadImmagine(const QString& ANomeFile);
    // The photos beside the one just loaded, to decode ahead (the opener's previous and next).
    void PreparaVicine(const QStringList& AFiles);
    // The list stays the caller's and must outlive the window.
    void LoadImmagini(const QStringList* AFiles);
    // Set by the opener with each photo it loads: the indicator shows it.
    void ImpostaPosizione(const TPosizioneFoto& posizione);
    const TPosizioneFoto& Posizione() const { return FPosizione; }
    // Applies the stored size state, then shows the window modally.
    int ShowModal();
    int LeggiRidimensionamento();
    void ImpostaRidimensionamento(qint16 stato);

    void ImageArrowLeftClick();
    void ImageArrowRightClick();
    void TimerSkipTimer();
    void ActionIngrandisciExecute();
    void ActionRiduciExecute();
    void ButtonChiudiClick();
    // Full screen on and off; the designed size state is neither changed nor stored.
    void SchermoIntero();
    // Pauses or resumes the automatic advance of a list.
    void Pausa();
    bool InPausa() const { return FInPausa; }

    // The primary screen's size in device pixels, the most a fitted picture can take.
    static QSize DimensioneMassima();

    TImageArea* Image = nullptr;
    QLabel* ImageArrowLeft = nullptr;
    QLabel* ImageArrowRight = nullptr;
    QWidget* PanelBottom = nullptr;
    QWidget* PanelPulsanti = nullptr;
    QToolButton* ButtonRidimensionamento = nullptr;
    QPushButton* ButtonChiudi = nullptr;
    QAction* ActionIngrandisci = nullptr;
    QAction* ActionRiduci = nullptr;
    QTimer TimerSkip;
    // Keyboard (no controls of their own: the layout stays as designed).
    QAction* ActionPrecedente = nullptr;
    QAction* ActionSuccessiva = nullptr;
    QAction* ActionZoomPiu = nullptr;
    QAction* ActionZoomMeno = nullptr;
    QAction* ActionUnoAUno = nullptr;
    QAction* ActionAdatta = nullptr;
    QAction* ActionSchermoIntero = nullptr;
    QAction* ActionPausa = nullptr;
    zsv::viewer::ViewIndicator* Indicatore = nullptr;

    // Whether the picture shown is the full-quality one for the current view: fitted, exactly the
    // size shown; zoomed, decoded at least as large as shown (up to the photo's own size).
    bool ImmagineCompletaMostrata() const;
    zsv::viewer::PhotoCache& Cache() { return FCache; }

signals:
    // The full-quality picture of the photo shown is on screen.
    void ImmagineCompleta(const QString& path);
    // A neighbour was decoded ahead and waits in the cache.
    void VicinaPronta(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Mostrata {
        zsv::viewer::FileKey key;
        bool completa = false;
    };

    void Invia(quint16 valore);
    void MostraFallita(const QString& path, const zsv::viewer::FileKey& key, const QString& motivo);
    QImage PrimaImmagine(const QString& path, const zsv::viewer::FileKey& key, QSize& originale);
    void VerificaQualita();
    void PreparaAnticipo();
    void Decodificata(quint64 ticket, const zsv::viewer::DecodedPhoto& photo);
    void Fallita(quint64 ticket, const QString& path, const QString& message);
    void Abbandonata(quint64 ticket, const QString& path);
    void Zoom(double fattore);
    void PosizioneNellaLista();

    int FRidimensionamento = 0;
    std::function<void(qint16)> FSalvaRidimensionamento;
    const QStringList* FFiles = nullptr;
    int FIdxImmagine = 0;
    TPosizioneFoto FPosizione;
    bool FInPausa = false;

    zsv::viewer::PhotoLoader* FLoader = nullptr;
    zsv::viewer::PhotoCache FCache;
    Mostrata FMostrata;
    QStringList FVicine;
    // The request for the photo shown that is still running (0: none), and what it asked.
    quint64 FTicket = 0;
    zsv::viewer::DecodeRequest FRichiesta;
    // Neighbours being decoded ahead, by ticket, until answered.
    struct Anticipo {
        zsv::viewer::DecodeRequest richiesta;
        bool annullato = false;
    };
    QHash<quint64, Anticipo> FAnticipo;
    // Zoom and resizing settle before a sharper picture is asked for.
    QTimer FTimerQualita;
};
