/*
 * Paints each photo panel of the grid from the row's values in the page buffer and from the
 * thumbnail the loader holds for the path that photoPath gives for that row. Both paint and the
 * tool tips take their areas from TPanelGeometry::Calcola, so that what is drawn and what is
 * hit-tested match. The thumbnail is drawn in one of three states (ready, waiting, failed), with
 * an amber badge when the picture is damaged. Tool tips give the full texts beside the thumbnail,
 * or the failure reason or damage text over it.
 */
#include "browser/PanelDelegate.h"

#include "browser/PanelGeometry.h"
#include "browser/TestoPannello.h"
#include "browser/ThumbnailLoader.h"
#include "imaging/PhotoDamage.h"
#include "platform/PageBuffer.h"
#include "ui/Fonts.h"
#include "ui/Lingua.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QHelpEvent>
#include <QLocale>
#include <QPainter>
#include <QToolTip>
#include <qdrawutil.h>

#include <algorithm>

TPanelDelegate::TPanelDelegate(const zsv::PageBuffer& buffer,
                               std::function<QString(int row)> photoPath, TThumbnailLoader& loader,
                               QObject* parent)
    : QStyledItemDelegate(parent), FBuffer(buffer), FPhotoPath(std::move(photoPath)),
      FLoader(loader) {}

QSize TPanelDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The width follows the view's item rect, with 985 used until that width is known. The height
    // is the one panel height stored, so every row is the same size.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 985, FAltezza);
}

QString TPanelDelegate::TestoDataOra(const QVariant& value) {
    // A null value gives an empty text. Otherwise the date uses the short format, and the time is
    // appended only when it is not midnight, so a date-only value shows no "00:00:00".
    if (value.isNull())
        return {};
    const QDateTime dt = value.toDateTime();
    const QLocale locale = zsv::LocaleInterfaccia();
    QString testo = locale.toString(dt.date(), QLocale::ShortFormat);
    if (dt.time() != QTime(0, 0)) {
        // The long time format without the time zone a locale may add.
        QString formato = locale.timeFormat(QLocale::LongFormat);
        // Removing 't' drops the zone field, and the collapsed double space and trimmed() clean up
        // what is left behind. For example, "HH:mm:ss t" becomes "HH:mm:ss ", which trims to
        // "HH:mm:ss".
        formato.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
        testo += u' ' + dt.time().toString(formato.trimmed());
    }
    return testo;
}

void TPanelDelegate::DisegnaAttesa(QPainter* p, const QRect& box) {
    // The size a 4:3 thumbnail takes, in a light grey, with three quarters of a small ring.
    const QRect area = TPanelGeometry::AdattaMiniatura(QSize(160, 120), box);
    p->fillRect(area, QColor(0xF2, 0xF2, 0xF2));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(QColor(0xA8, 0xA8, 0xA8), 2.0));
    const QRectF anello(area.center().x() - 7.5, area.center().y() - 7.5, 15, 15);
    // drawArc takes angles in sixteenths of a degree: it starts at 90 (the top) and spans 270,
    // which leaves a 15-pixel ring a quarter open.
    p->drawArc(anello, 90 * 16, 270 * 16);
    p->restore();
}

void TPanelDelegate::DisegnaFallita(QPainter* p, const QRect& box) {
    // The same light area as the placeholder of a thumbnail being made, in a warmer tone, with
    // a picture frame struck through instead of the busy ring.
    const QRect area = TPanelGeometry::AdattaMiniatura(QSize(160, 120), box);
    p->fillRect(area, QColor(0xF6, 0xEC, 0xEC));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(QColor(0xB0, 0x70, 0x70), 1.5));
    // A 23 by 17 frame centred in the area, with its diagonal running 3 pixels past two opposite
    // corners.
    const QRectF cornice(area.center().x() - 11.5, area.center().y() - 8.5, 23, 17);
    p->drawRect(cornice);
    p->drawLine(cornice.topLeft() + QPointF(-3, -3), cornice.bottomRight() + QPointF(3, 3));
    p->restore();
}

void TPanelDelegate::DisegnaDanno(QPainter* p, const QRect& area) {
    // A small amber badge with "!" in the thumbnail's top-right corner: the picture is only what
    // could be decoded of the photo.
    const int lato = std::clamp(area.height() / 5, 14, 24);
    const QRect badge(area.right() - lato - 2, area.top() + 3, lato, lato);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(QPen(QColor(0x70, 0x40, 0x00), 1.0));
    p->setBrush(QColor(0xFF, 0xC4, 0x30));
    // Inset by half a pixel so the antialiased 1-pixel border falls inside the badge.
    p->drawRoundedRect(QRectF(badge).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    QFont f = zsv::Tahoma(12, true);
    // The glyph is 4 pixels smaller than the badge so the "!" fits within it.
    f.setPixelSize(lato - 4);
    p->setFont(f);
    p->drawText(badge, Qt::AlignCenter, QStringLiteral("!"));
    p->restore();
}

QString TPanelDelegate::TestiInteri(int row) const {
    const auto testo = [&](const QString& column) {
        return FBuffer.Value(row, column).toString();
    };
    const QString valori[3] = {testo(QStringLiteral("TITOLO")),
                               testo(QStringLiteral("CLASSIFICAZIONE")),
                               testo(QStringLiteral("NOTE"))};
    // All three empty gives an empty text, and helpEvent then leaves the event to the base
    // delegate.
    if (valori[0].isEmpty() && valori[1].isEmpty() && valori[2].isEmpty())
        return {};
    const QString etichette[3] = {QStringLiteral("Titolo:"), QStringLiteral("Classificazione:"),
                                  QStringLiteral("Note:")};
    // Rich text, so that the tool tip wraps a long note instead of running off the screen.
    QStringList righe;
    // Only non-empty values get a line. Each value is HTML-escaped first, so that its text cannot
    // turn into markup, and its newlines then become <br>.
    for (int i = 0; i < 3; ++i)
        if (!valori[i].isEmpty())
            righe.append(QStringLiteral("<b>%1</b> %2").arg(
                etichette[i],
                valori[i].toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"))));
    return QStringLiteral("<p style='white-space:pre-wrap'>") +
           righe.join(QStringLiteral("<br>")) + QStringLiteral("</p>");
}

QString TPanelDelegate::Suggerimento(const QPoint& pos, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    const QRect r = option.rect;
    const TPanelGeometry g = TPanelGeometry::Calcola(r.width(), r.height());
    // Beside the thumbnail: the panel's texts, whole.
    if (!g.Miniatura.contains(pos - r.topLeft()))
        return r.contains(pos) ? TestiInteri(index.row()) : QString();
    const QString foto = FPhotoPath(index.row());
    if (foto.isEmpty())
        return {};
    const TThumbnailLoader::Vista vista = FLoader.Miniatura(foto, FLoader.Scala());
    // A failed thumbnail gives its reason and a ready one gives its damage text (empty when
    // intact). A thumbnail still waiting gives no tip.
    if (vista.Esito == TThumbnailLoader::Stato::Fallita)
        return vista.Motivo;
    if (vista.Esito == TThumbnailLoader::Stato::Pronta)
        return zsv::imaging::damageOf(vista.Immagine);
    return {};
}

bool TPanelDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                               const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Only tool tip requests on a valid row are handled here. An empty text falls through to the
    // base class.
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        const QString testo = Suggerimento(event->pos(), option, index);
        if (!testo.isEmpty()) {
            QToolTip::showText(event->globalPos(), testo, view, option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void TPanelDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    const int row = index.row();
    const QRect r = option.rect;
    const bool corrente = option.state & QStyle::State_Selected;
    p->save();
    // From here on, drawing is in panel-local coordinates, matching Calcola. The restore at the
    // end undoes this.
    p->translate(r.topLeft());
    const int W = r.width(), H = r.height();
    p->fillRect(0, 0, W, H, corrente ? option.palette.highlight() : option.palette.window());
    qDrawShadePanel(p, 0, 0, W, H, option.palette, false, 1);
    const TPanelGeometry g = TPanelGeometry::Calcola(W, H);
    p->fillRect(g.Sfondo, Qt::white);

    // A row without a photo leaves the area white.
    const QString foto = FPhotoPath(row);
    if (!foto.isEmpty()) {
        // The thumbnail is asked for at the device's pixel ratio, or at 1.0 when the painter has
        // no device.
        const double scala = p->device() ? p->device()->devicePixelRatio() : 1.0;
        const TThumbnailLoader::Vista vista = FLoader.Miniatura(foto, scala);
        if (vista.Esito == TThumbnailLoader::Stato::Pronta) {
            // Laid out by the thumbnail's size, as designed; the picture may have more pixels.
            const QRect area = TPanelGeometry::AdattaMiniatura(vista.Dimensione, g.Miniatura);
            const QImage& img = vista.Immagine;
            // At scale 1 the image is stretched into the area. At a higher ratio, an image whose
            // device-independent size equals the area is drawn unscaled. Any other image is scaled
            // smoothly into the area.
            if (scala == 1.0) {
                p->drawImage(area, img);
            } else if (img.deviceIndependentSize() == QSizeF(area.size())) {
                p->drawImage(area.topLeft(), img);
            } else {
                p->save();
                p->setRenderHint(QPainter::SmoothPixmapTransform);
                p->drawImage(QRectF(area), img);
                p->restore();
            }
            // The damage badge is drawn over the thumbnail just painted.
            if (!zsv::imaging::damageOf(img).isEmpty())
                DisegnaDanno(p, area);
        } else if (vista.Esito == TThumbnailLoader::Stato::InAttesa) {
            DisegnaAttesa(p, g.Miniatura);
        } else {
            // Every state other than ready or waiting is drawn as failed.
            DisegnaFallita(p, g.Miniatura);
        }
    }

    const auto testo = [&](const QString& column) {
        return FBuffer.Value(row, column).toString();
    };
    QString codice = testo(QStringLiteral("CODICEITEM"));
    const QString estensione = testo(QStringLiteral("ESTENSIONECODICE"));
    // The extension is joined to the code only when it is present, for example "A12 - B".
    if (!estensione.isEmpty())
        codice += QStringLiteral(" - ") + estensione;
    const QString etichette[4] = {QStringLiteral("Data ora:"), QStringLiteral("Codice item:"),
                                  QStringLiteral("Titolo:"), QStringLiteral("Classificazione:")};
    const QString valori[4] = {TestoDataOra(FBuffer.Value(row, QStringLiteral("DATAORA"))), codice,
                               testo(QStringLiteral("TITOLO")), testo(QStringLiteral("CLASSIFICAZIONE"))};
    const QColor testoFinestra = option.palette.color(QPalette::WindowText);
    p->setFont(zsv::Tahoma(13));
    p->setPen(Qt::gray);
    // Labels are drawn grey and right-aligned; the values that follow use the window text colour
    // unless a colour is set for them.
    for (int i = 0; i < 4; ++i)
        p->drawText(g.Etichetta[i], Qt::AlignRight | Qt::AlignVCenter, etichette[i]);
    p->setPen(testoFinestra);
    // The date and time keep to a single line and are not fitted with "...".
    p->drawText(g.Valore[0], Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, valori[0]);
    // Texts longer than their rows end with "..." on their last whole line; the tool tip has
    // them whole.
    p->setFont(zsv::Tahoma(19, true));
    p->setPen(QColor(0, 128, 128));
    DisegnaTestoAdattato(p, g.Valore[1], valori[1]);
    p->setFont(zsv::Tahoma(13));
    p->setPen(testoFinestra);
    DisegnaTestoAdattato(p, g.Valore[2], valori[2]);
    p->setFont(zsv::Tahoma(13, true));
    DisegnaTestoAdattato(p, g.Valore[3], valori[3]);
    p->setFont(zsv::Tahoma(13));
    p->setPen(Qt::blue);
    // The notes go in the blue Note area, which is the same area a double click in the grid tests
    // to open the notes.
    DisegnaTestoAdattato(p, g.Note, testo(QStringLiteral("NOTE")));
    p->restore();
}
