#include "viewer/FormFoto.h"

#include "imaging/ScaledDecode.h"
#include "platform/Error.h"
#include "platform/MessageManager.h"
#include "platform/Paths.h"
#include "qks/QKSTabX.h"
#include "qks/QKSUser.h"
#include "ui/DataModuleMedia.h"
#include "ui/Dialogs.h"
#include "ui/SecondaryWindow.h"
#include "ui/WindowPlacement.h"
#include "viewer/ChangeFotoMessage.h"
#include "viewer/ImageArea.h"

#include <QAction>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

namespace {
const QString kChiaveRidimensionamento = QStringLiteral("ZolScanViewer_Foto_Ridimensionamento");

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
    PanelPulsanti->setGeometry(340, 14, 107, 28);
    ButtonRidimensionamento = new QToolButton(PanelPulsanti);
    ButtonRidimensionamento->setGeometry(0, 0, 28, 28);
    ButtonRidimensionamento->setDefaultAction(ActionIngrandisci);
    ButtonChiudi = new QPushButton(QStringLiteral("Chiudi"), PanelPulsanti);
    ButtonChiudi->setGeometry(27, 0, 80, 28);
    connect(ButtonChiudi, &QPushButton::clicked, this, [this] { ButtonChiudiClick(); });

    TimerSkip.setInterval(2000);
    connect(&TimerSkip, &QTimer::timeout, this, [this] { TimerSkipTimer(); });
    resize(784, 561);
    zsv::CentraSulDesktop(this);
}

QSize TFormFoto::DimensioneMassima() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->size() * screen->devicePixelRatio();
    return {};
}

void TFormFoto::LoadImmagine(const QString& ANomeFile) {
    QSize originale;
    const QImage img = zsv::imaging::LeggiImmagineRidotta(ANomeFile, DimensioneMassima(), originale);
    Image->SetPicture(img, originale);
    setWindowTitle(zsv::path::namePart(ANomeFile));
}

void TFormFoto::LoadImmagini(const QStringList* AFiles) {
    FFiles = AFiles;
    FIdxImmagine = 0;
    if (!FFiles || FFiles->isEmpty())
        return;
    LoadImmagine(FFiles->at(0));
    TimerSkip.start();
}

int TFormFoto::ShowModal() {
    if (LeggiRidimensionamento() == 1)
        ImpostaRidimensionamento(1);
    return exec();
}

int TFormFoto::LeggiRidimensionamento() {
    if (!FQKSTabX || !FQKSUser)
        return 0;
    bool ok = false;
    const int stato = FQKSTabX->GetParametroTesto(kChiaveRidimensionamento, FQKSUser->CodiceUtente())
                          .toInt(&ok);
    return ok ? stato : 0;
}

void TFormFoto::ImpostaRidimensionamento(qint16 stato) {
    // The button shows one action at a time: the other one is taken off it, or the button
    // would grow a menu of both.
    const auto daiAzione = [this](QAction* azione, QAction* altra) {
        ButtonRidimensionamento->removeAction(altra);
        ButtonRidimensionamento->setDefaultAction(azione);
    };
    if (stato == 1) {
        QMetaObject::invokeMethod(this, &QWidget::showMaximized, Qt::QueuedConnection);
        daiAzione(ActionRiduci, ActionIngrandisci);
    } else if (stato == 2) {
        QMetaObject::invokeMethod(this, &QWidget::showNormal, Qt::QueuedConnection);
        daiAzione(ActionIngrandisci, ActionRiduci);
    }
    if (FQKSTabX && FQKSUser)
        FQKSTabX->SetParametroTesto(kChiaveRidimensionamento, QString::number(stato),
                                    FQKSUser->CodiceUtente());
}

void TFormFoto::Invia(quint16 valore) {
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
    if (FIdxImmagine > FFiles->size() - 1)
        FIdxImmagine = 0;
    try {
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

void TFormFoto::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The buttons stay centred at the bottom.
    PanelPulsanti->move((width() - PanelPulsanti->width()) / 2, 14);
}
