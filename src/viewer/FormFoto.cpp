/*
 * Shows photos one at a time in a dialog. A picture appears at once, either from the cache of
 * decodes made earlier or from a quick thumbnail or preview. A background loader then decodes a
 * picture that fits the view (VerificaQualita, answered in Decodificata), while the neighbours are
 * decoded ahead into the cache (PreparaAnticipo). FTicket is the request awaited for the shown
 * photo, FAnticipo holds the ahead requests by ticket, and FMostrata records which photo is shown
 * and whether its picture is complete. Given a list, the window advances on its own every two
 * seconds. The arrows only ask the main window to change photo.
 */
#include "viewer/FormFoto.h"

#include "imaging/ScaledDecode.h"
#include "imaging/Thumbnail.h"
#include "platform/Error.h"
#include "platform/MessageManager.h"
#include "platform/Paths.h"
#include "ui/DataModuleMedia.h"
#include "ui/Dialogs.h"
#include "ui/SecondaryWindow.h"
#include "ui/WindowPlacement.h"
#include "viewer/ChangeFotoMessage.h"
#include "viewer/ImageArea.h"
#include "viewer/ViewIndicator.h"

#include <QAction>
#include <QCursor>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace {
// This is the note the position indicator shows while a list's advance is paused.
const QString kInPausa = QStringLiteral("In pausa");

// Draws a translucent grey triangle, with alpha 200 out of 255, pointing right when destra is set
// and left otherwise.
QPixmap freccia(bool destra) {
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 90, 200));
    const QPolygonF punta = destra ? QPolygonF({QPointF(20, 8), QPointF(50, 32), QPointF(20, 56)})
                                   : QPolygonF({QPointF(44, 8), QPointF(14, 32), QPointF(44, 56)});
    p.drawPolygon(punta);
    return pm;
}

// A QLabel has no click signal, so clicks on these strips are caught in eventFilter.
QLabel* striscia(QWidget* parent, bool destra) {
    auto* l = new QLabel(parent);
    l->setFixedWidth(64);
    l->setAlignment(Qt::AlignCenter);
    l->setPixmap(freccia(destra));
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

} // namespace

TFormFoto::TFormFoto(QWidget* owner) : QDialog(owner) {
    zsv::PreparaFinestraSecondaria(this, QStringLiteral("Foto"), TDataModuleMedia::IcoMostraFoto);
    // A dialog has no maximise button by default, and the Ingrandisci action needs one.
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    auto* media = TDataModuleMedia::Instance();
    ActionIngrandisci = new QAction(QStringLiteral("Ingrandisci"), this);
    ActionIngrandisci->setToolTip(QStringLiteral("Ingrandisci"));
    ActionRiduci = new QAction(QStringLiteral("Riduci"), this);
    ActionRiduci->setToolTip(QStringLiteral("Riduci"));
    if (media) {
        ActionIngrandisci->setIcon(media->Icon(TDataModuleMedia::IcoIngrandisci));
        ActionRiduci->setIcon(media->Icon(TDataModuleMedia::IcoRiduci));
    }
    connect(ActionIngrandisci, &QAction::triggered, this, [this] { ActionIngrandisciExecute(); });
    connect(ActionRiduci, &QAction::triggered, this, [this] { ActionRiduciExecute(); });

    // Column 1 and row 0 take all the stretch, so the arrow strips stay 64 pixels wide and the
    // bottom panel stays 56 pixels high.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    ImageArrowLeft = striscia(this, false);
    ImageArrowRight = striscia(this, true);
    Image = new TImageArea(this);
    PanelBottom = new QWidget(this);
    PanelBottom->setFixedHeight(56);
    grid->addWidget(ImageArrowLeft, 0, 0);
    grid->addWidget(Image, 0, 1);
    grid->addWidget(ImageArrowRight, 0, 2);
    grid->addWidget(PanelBottom, 1, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);
    ImageArrowLeft->installEventFilter(this);
    ImageArrowRight->installEventFilter(this);

    PanelPulsanti = new QWidget(PanelBottom);
    // The panel is placed by hand, not by a layout, and resizeEvent re-centres it at every size.
    PanelPulsanti->setGeometry(340, 14, 107, 28);
    ButtonRidimensionamento = new QToolButton(PanelPulsanti);
    ButtonRidimensionamento->setGeometry(0, 0, 28, 28);
    ButtonRidimensionamento->setDefaultAction(ActionIngrandisci);
    ButtonChiudi = new QPushButton(QStringLiteral("Chiudi"), PanelPulsanti);
    // The Close button starts at x 27, one pixel over the 28-pixel tool button, so the two are 107
    // pixels wide together, the panel's width.
    ButtonChiudi->setGeometry(27, 0, 80, 28);
    connect(ButtonChiudi, &QPushButton::clicked, this, [this] { ButtonChiudiClick(); });

    // The timer is started only by LoadImmagini, so a single photo never advances.
    TimerSkip.setInterval(2000);
    connect(&TimerSkip, &QTimer::timeout, this, [this] { TimerSkipTimer(); });

    FLoader = new zsv::viewer::PhotoLoader(this);
    connect(FLoader, &zsv::viewer::PhotoLoader::Decoded, this, &TFormFoto::Decodificata);
    connect(FLoader, &zsv::viewer::PhotoLoader::Failed, this, &TFormFoto::Fallita);
    connect(FLoader, &zsv::viewer::PhotoLoader::Dropped, this, &TFormFoto::Abbandonata);
    // Each view change restarts this single-shot timer, so a burst of zoom or scroll steps asks
    // for one decode, 60 ms after the last step.
    FTimerQualita.setSingleShot(true);
    FTimerQualita.setInterval(60);
    connect(&FTimerQualita, &QTimer::timeout, this, [this] {
        VerificaQualita();
        PreparaAnticipo();
    });
    connect(Image, &TImageArea::VistaCambiata, this, [this] {
        FTimerQualita.start();
        Indicatore->SetScale(Image->Scala());
    });
    Indicatore = new zsv::viewer::ViewIndicator(Image);
    connect(Image, &TImageArea::ZoomCambiato, this, [this] {
        Indicatore->SetScale(Image->Scala());
        Indicatore->Flash();
    });

    // Makes a window-wide shortcut action. An exception from its function is shown as an error
    // box, instead of leaving the slot and reaching Qt's event loop.
    const auto tasto = [this](const QString& nome, QList<QKeySequence> tasti, auto fn) {
        auto* a = new QAction(nome, this);
        a->setShortcuts(tasti);
        connect(a, &QAction::triggered, this, [this, fn] {
            try {
                fn();
            } catch (const std::exception& e) {
                zsv::Dialogs::Instance().Message(this, zsv::BoxKind::Error, zsv::messageOf(e));
            }
        });
        addAction(a);
        return a;
    };
    ActionPrecedente = tasto(QStringLiteral("Precedente"), {Qt::Key_Left}, [this] { ImageArrowLeftClick(); });
    ActionSuccessiva = tasto(QStringLiteral("Successiva"), {Qt::Key_Right}, [this] { ImageArrowRightClick(); });
    ActionZoomPiu = tasto(QStringLiteral("Ingrandisci"),
                          {Qt::Key_Plus, Qt::Key_Equal, Qt::KeypadModifier | Qt::Key_Plus},
                          [this] { Zoom(1.25); });
    ActionZoomMeno = tasto(QStringLiteral("Riduci"), {Qt::Key_Minus, Qt::KeypadModifier | Qt::Key_Minus},
                           [this] { Zoom(1 / 1.25); });
    ActionUnoAUno = tasto(QStringLiteral("1:1"), {Qt::Key_1, Qt::KeypadModifier | Qt::Key_1}, [this] {
        const QPoint p = Image->mapFromGlobal(QCursor::pos());
        // The 1:1 view is anchored at the cursor when it is over the picture, and at the picture's
        // centre otherwise.
        Image->UnoAUno(Image->rect().contains(p) ? QPointF(p) : QRectF(Image->rect()).center());
    });
    ActionAdatta = tasto(QStringLiteral("Adatta"), {Qt::Key_0, Qt::KeypadModifier | Qt::Key_0},
                         [this] { Image->Adatta(); });
    ActionSchermoIntero =
        tasto(QStringLiteral("Schermo intero"), {Qt::Key_F11}, [this] { SchermoIntero(); });
    // Space pauses a list's advance and does nothing else: without a list it is taken here all
    // the same, so that it never presses the button that has the focus.
    ActionPausa = tasto(QStringLiteral("Pausa"), {Qt::Key_Space}, [this] { Pausa(); });
    // Centring uses the window's outer size, so the resize must come first.
    resize(784, 561);
    zsv::CentraSulDesktop(this);
}

QSize TFormFoto::DimensioneMassima() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->size() * screen->devicePixelRatio();
    return {};
}

// Throws only while the window is hidden. Once it is visible, a failure is shown inside the window
// by MostraFallita.
void TFormFoto::LoadImmagine(const QString& ANomeFile) {
    using zsv::viewer::FileKey;
    const FileKey key = FileKey::of(ANomeFile);
    if (const auto* e = FCache.Find(key)) {
        // Decoded ahead: the full picture at once.
        Image->SetPicture(e->picture, e->original);
        FMostrata = {key, true};
    } else {
        QSize originale;
        QImage prima;
        try {
            // originale receives the photo's full size, so the view can scale before the full
            // decode arrives.
            prima = PrimaImmagine(ANomeFile, key, originale);
        } catch (const std::exception& e) {
            // Opening: as designed, the window is not shown and the opener reports the error.
            if (!isVisible())
                throw;
            // Stepping onto it: the window says what is wrong instead of keeping the photo
            // before it.
            MostraFallita(ANomeFile, key, zsv::messageOf(e));
            return;
        }
        Image->SetPicture(prima, originale);
        FMostrata = {key, false};
    }
    setWindowTitle(zsv::path::namePart(ANomeFile));
    Indicatore->SetScale(Image->Scala());
    Indicatore->Flash();
    // The previous photo's request and neighbours are no longer this one's.
    FTicket = 0;
    FVicine.clear();
    // The shown photo's request is made before the neighbours' requests.
    VerificaQualita();
    PreparaAnticipo();
    // This fires only when a cached decode already fits the current view.
    if (ImmagineCompletaMostrata())
        emit ImmagineCompleta(ANomeFile);
}

void TFormFoto::MostraFallita(const QString& path, const zsv::viewer::FileKey& key,
                              const QString& motivo) {
    // A negative key.size is treated as a missing file and named by its path. Any other failure
    // shows the error's own words.
    Image->SetMessaggio(key.size < 0 ? QStringLiteral("Foto non trovata\n%1").arg(path) : motivo);
    FMostrata = {key, false};
    setWindowTitle(zsv::path::namePart(path));
    FTicket = 0;
    FVicine.clear();
    // Scale 0 is passed because no picture is shown.
    Indicatore->SetScale(0);
    Indicatore->Flash();
    // The neighbours are still prepared, so stepping on past a broken photo stays quick.
    PreparaAnticipo();
}

QImage TFormFoto::PrimaImmagine(const QString& path, const zsv::viewer::FileKey& key,
                                QSize& originale) {
    // The thumbnail, when it is not older than the photo, costs next to nothing to decode.  The
    // photo's own header is still read, so that a file that is no photo fails here.
    const QFileInfo miniatura(zsv::imaging::GetFileMiniatura(path));
    // The thumbnail is used only when it exists, the photo's modification time is known and the
    // thumbnail is not older. A photo changed after its thumbnail was made gets a new preview.
    if (miniatura.isFile() && key.modified.isValid() &&
        miniatura.fileTime(QFileDevice::FileModificationTime) >= key.modified) {
        originale = zsv::imaging::LeggiDimensioni(path);
        try {
            QSize dimensione;
            const QImage img =
                zsv::imaging::LeggiImmagineRidotta(miniatura.filePath(), QSize(), dimensione);
            if (!img.isNull())
                return img;
        } catch (const std::exception&) {
            // A broken thumbnail: the photo itself gives the first picture.
        }
    }
    // The path here is reached with no usable thumbnail, and also when the thumbnail decodes to a
    // null image. Its exceptions reach LoadImmagine.
    return zsv::imaging::LeggiAnteprima(path, originale);
}

// For example, with a 4000-pixel-wide photo zoomed to 0.3, at least 1200 pixels are needed. At any
// zoom above 1, all 4000 are needed. When the photo is fitted, the picture must equal exactly the
// size fitted to the device area.
bool TFormFoto::ImmagineCompletaMostrata() const {
    if (!FMostrata.completa || Image->PhotoSize().isEmpty())
        return false;
    if (Image->Ingrandita()) {
        const double scala = std::min(Image->Scala(), 1.0);
        return Image->PictureSize().width() >= int(std::ceil(Image->PhotoSize().width() * scala));
    }
    return Image->PictureSize() ==
           TImageArea::DimensioneVisualizzata(Image->PhotoSize(), Image->AreaDispositivo());
}

void TFormFoto::PreparaVicine(const QStringList& AFiles) {
    // The list replaces the previous neighbours rather than adding to them.
    FVicine = AFiles;
    PreparaAnticipo();
}

void TFormFoto::VerificaQualita() {
    const QString& path = FMostrata.key.path;
    // A hidden window has no final area yet: showing it asks.
    if (path.isEmpty() || Image->PhotoSize().isEmpty() || !isVisible())
        return;
    if (ImmagineCompletaMostrata())
        return;
    // A zoom of 0 asks for a picture fitted to the area.
    zsv::viewer::DecodeRequest richiesta{path, Image->AreaDispositivo(), 0, false};
    if (Image->Ingrandita()) {
        // A decode at full size is enough for any zoom above 1, so the request is capped at 1.
        const double scala = std::min(Image->Scala(), 1.0);
        // A running request at this scale or above covers it.
        if (FTicket && FRichiesta.zoom >= scala)
            return;
        richiesta.zoom = scala;
    } else {
        // When fitted, only an awaited fit request for the same area counts as already asked.
        if (FTicket && FRichiesta.zoom == 0 && FRichiesta.area == Image->AreaDispositivo())
            return;
        // The photo was being decoded ahead for this very view: that result will do.
        for (const Anticipo& a : std::as_const(FAnticipo))
            if (!a.annullato && a.richiesta.path == path && a.richiesta.area == Image->AreaDispositivo())
                return;
    }
    // The request is kept so that later calls can tell whether the running one still covers the
    // view.
    FRichiesta = richiesta;
    FTicket = FLoader->Request(richiesta);
}

// Until the window is visible there is no final area to decode for.
void TFormFoto::PreparaAnticipo() {
    if (!isVisible())
        return;
    QStringList vicine = FVicine;
    // With a single file, the next file would be the photo itself.
    if (FFiles && FFiles->size() > 1) {
        // The next file wraps around, so at index 4 of 5 files it is index 0.
        const QString prossima = FFiles->at((FIdxImmagine + 1) % FFiles->size());
        if (!vicine.contains(prossima))
            vicine.append(prossima);
    }
    vicine.removeAll(FMostrata.key.path);
    const QSize area = Image->AreaDispositivo();
    // What is no longer a neighbour (nor the photo shown) is dropped unless it already runs.
    for (auto it = FAnticipo.begin(); it != FAnticipo.end(); ++it) {
        const auto& r = it->richiesta;
        // An entry for the shown photo is kept whatever its area, because Decodificata may still
        // use it.
        const bool serve = r.path == FMostrata.key.path || (vicine.contains(r.path) && r.area == area);
        if (!serve && !it->annullato) {
            // The entry stays in FAnticipo, marked, until the loader reports it decoded, failed or
            // dropped. The marking keeps it from counting as in progress.
            it->annullato = true;
            FLoader->Cancel(it.key());
        }
    }
    for (const QString& p : std::as_const(vicine)) {
        const auto* e = FCache.Find(zsv::viewer::FileKey::of(p));
        // A neighbour already cached at this area needs no decode.
        if (e && e->area == area)
            continue;
        const bool inCorso = std::any_of(FAnticipo.cbegin(), FAnticipo.cend(), [&](const Anticipo& a) {
            return !a.annullato && a.richiesta.path == p && a.richiesta.area == area;
        });
        if (inCorso)
            continue;
        const zsv::viewer::DecodeRequest r{p, area, 0, true};
        // The entry is keyed by its ticket, so the loader's answers can find it.
        FAnticipo.insert(FLoader->Request(r), {r, false});
    }
}

void TFormFoto::Decodificata(quint64 ticket, const zsv::viewer::DecodedPhoto& photo) {
    FAnticipo.remove(ticket);
    // Only fitted pictures are cached. Zoomed decodes depend on the scale and would not fit
    // another view.
    if (photo.request.zoom == 0)
        FCache.Put({photo.key, photo.picture, photo.original, photo.request.area});
    const bool attesa = ticket == FTicket;
    if (attesa)
        FTicket = 0;
    // The answer to the request for the photo shown, or a decode ahead of it that fits the view.
    const bool serve = photo.key == FMostrata.key &&
                       (attesa || (!Image->Ingrandita() && photo.request.zoom == 0 &&
                                   photo.request.area == Image->AreaDispositivo()));
    if (serve) {
        Image->ReplacePicture(photo.picture);
        FMostrata.completa = true;
        // The view may have moved on while this was decoded.
        VerificaQualita();
        if (ImmagineCompletaMostrata())
            emit ImmagineCompleta(photo.key.path);
    }
    if (photo.request.ahead)
        emit VicinaPronta(photo.key.path);
}

void TFormFoto::Fallita(quint64 ticket, const QString& path, const QString& message) {
    const bool anticipo = FAnticipo.remove(ticket) > 0;
    // A neighbour that fails is reported when (and if) it is shown.
    if (ticket != FTicket && !(anticipo && path == FMostrata.key.path && !FMostrata.completa && !FTicket))
        return;
    FTicket = 0;
    zsv::Dialogs::Instance().Message(this, zsv::BoxKind::Error, message);
}

void TFormFoto::Abbandonata(quint64 ticket, const QString& path) {
    FAnticipo.remove(ticket);
    // A dropped decode for the shown photo is asked for again. Otherwise the neighbours are
    // refilled.
    if (path == FMostrata.key.path)
        VerificaQualita();
    else
        PreparaAnticipo();
}

void TFormFoto::Zoom(double fattore) {
    const QPoint p = Image->mapFromGlobal(QCursor::pos());
    // The zoom is anchored at the cursor when it is over the picture, so the spot under the cursor
    // stays put.
    Image->ZoomAt(fattore, Image->rect().contains(p) ? QPointF(p) : QRectF(Image->rect()).center());
}

void TFormFoto::LoadImmagini(const QStringList* AFiles) {
    // Only the pointer is kept, so the caller's list must outlive its use here. A null or empty
    // list shows nothing and starts no timer.
    FFiles = AFiles;
    FIdxImmagine = 0;
    if (!FFiles || FFiles->isEmpty())
        return;
    PosizioneNellaLista();
    LoadImmagine(FFiles->at(0));
    TimerSkip.start();
}

void TFormFoto::PosizioneNellaLista() {
    // The indicator counts from 1, so index 0 of 5 shows as 1 of 5.
    Indicatore->SetPosition(FIdxImmagine + 1, int(FFiles->size()));
}

void TFormFoto::ImpostaPosizione(const TPosizioneFoto& posizione) {
    // This is the position given by the opener when no list is being shown.
    FPosizione = posizione;
    Indicatore->SetPosition(posizione.Indice, posizione.Totale);
}

void TFormFoto::SchermoIntero() {
    // The maximised state under it comes back when full screen is left.
    setWindowState(windowState() ^ Qt::WindowFullScreen);
}

void TFormFoto::Pausa() {
    // Without a list there is nothing to pause, yet the Space key is still used up.
    if (!FFiles || FFiles->isEmpty())
        return;
    FInPausa = !FInPausa;
    if (FInPausa) {
        TimerSkip.stop();
        Indicatore->SetNote(kInPausa);
    } else {
        // A full interval before the next photo, as after the first one.
        TimerSkip.start();
        Indicatore->SetNote(QString());
    }
}

int TFormFoto::ShowModal() {
    // A saved maximised state is applied again each time the window opens.
    if (LeggiRidimensionamento() == 1)
        ImpostaRidimensionamento(1);
    return exec();
}

int TFormFoto::LeggiRidimensionamento() {
    return FRidimensionamento;
}

void TFormFoto::ImpostaRidimensionamento(qint16 stato) {
    // The button shows one action at a time: the other one is taken off it, or the button
    // would grow a menu of both.
    const auto daiAzione = [this](QAction* azione, QAction* altra) {
        ButtonRidimensionamento->removeAction(altra);
        ButtonRidimensionamento->setDefaultAction(azione);
    };
    if (stato == 1) {
        // The call is queued, so it runs from the event loop. Under ShowModal, that is after exec
        // has shown the window, so the show does not undo the maximise.
        QMetaObject::invokeMethod(this, &QWidget::showMaximized, Qt::QueuedConnection);
        daiAzione(ActionRiduci, ActionIngrandisci);
    } else if (stato == 2) {
        QMetaObject::invokeMethod(this, &QWidget::showNormal, Qt::QueuedConnection);
        daiAzione(ActionIngrandisci, ActionRiduci);
    }
    // A value other than 1 or 2 is only stored and passed on, and the window is left as it is.
    FRidimensionamento = stato;
    // The callback, when set, receives every state, including a state reapplied by ShowModal.
    if (FSalvaRidimensionamento)
        FSalvaRidimensionamento(stato);
}

void TFormFoto::Invia(quint16 valore) {
    // The message carries only Precedente or Successiva. Which photo comes next is decided by the
    // receiver.
    TMessageManager::DefaultManager().SendMessage(this, std::make_unique<TChangeFotoMessage>(valore));
}

void TFormFoto::ImageArrowLeftClick() {
    Invia(TChangeFotoMessage::Precedente);
}

void TFormFoto::ImageArrowRightClick() {
    Invia(TChangeFotoMessage::Successiva);
}

void TFormFoto::TimerSkipTimer() {
    if (!FFiles || FFiles->isEmpty())
        return;
    ++FIdxImmagine;
    // With 3 files, index 2 becomes 3, which is past 2, so it wraps to 0.
    if (FIdxImmagine > FFiles->size() - 1)
        FIdxImmagine = 0;
    PosizioneNellaLista();
    try {
        // The timer keeps running after an error box, so the advance goes on.
        LoadImmagine(FFiles->at(FIdxImmagine));
    } catch (const std::exception& e) {
        // The advance goes on with the next photo at the next tick.
        zsv::Dialogs::Instance().Message(this, zsv::BoxKind::Error, zsv::messageOf(e));
    }
}

void TFormFoto::ActionIngrandisciExecute() {
    ImpostaRidimensionamento(1);
}

void TFormFoto::ActionRiduciExecute() {
    ImpostaRidimensionamento(2);
}

void TFormFoto::ButtonChiudiClick() {
    close();
}

bool TFormFoto::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        try {
            if (watched == ImageArrowLeft)
                ImageArrowLeftClick();
            else if (watched == ImageArrowRight)
                ImageArrowRightClick();
        } catch (const std::exception& e) {
            zsv::Dialogs::Instance().Message(this, zsv::BoxKind::Error, zsv::messageOf(e));
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormFoto::keyPressEvent(QKeyEvent* event) {
    // Escape leaves full screen first; only then does it close the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isFullScreen()) {
        SchermoIntero();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFormFoto::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example on restore, and gets no flash.
    // A show made by the program does get one.
    if (!event->spontaneous())
        Indicatore->Flash();
    // These calls returned early while the window was hidden. Now the area is final, so the
    // decodes are asked for.
    VerificaQualita();
    PreparaAnticipo();
}

void TFormFoto::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The buttons stay centred at the bottom.
    PanelPulsanti->move((width() - PanelPulsanti->width()) / 2, 14);
}
