/*
 * Builds the shared set of small pictures in code and hands them out by index. The constructor
 * draws each index in order into the list, so list position equals the enum value, and registers
 * itself as the process-wide instance that Instance returns. The destructor clears the instance
 * only when it is still this one.
 */
#include "ui/DataModuleMedia.h"

#include <QPainter>
#include <QPainterPath>

namespace {

TDataModuleMedia*& instance() {
    // This is a function-local static, so the pointer is null until a data module is constructed,
    // whatever the order of static initialisation.
    static TDataModuleMedia* current = nullptr;
    return current;
}

// The pictures are drawn rather than loaded: nothing to install, crisp at 16 x 16.
QPixmap draw(int index) {
    QPixmap pm(16, 16);
    // Any pixel a picture leaves undrawn stays transparent, so the icon shows the background of
    // its button or title bar.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor dark(40, 40, 40);
    switch (index) {
    case TDataModuleMedia::IcoMostraFoto:  // a framed landscape
        p.setPen(QPen(dark, 1));
        p.setBrush(QColor(135, 190, 235));
        // The half-pixel offsets put one-pixel pen lines on pixel centres, so antialiasing keeps
        // them one pixel wide and sharp.
        p.drawRect(QRectF(1.5, 2.5, 13, 11));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 150, 60));
        p.drawPolygon(QPolygonF({QPointF(2, 13), QPointF(6, 7), QPointF(9, 11), QPointF(11, 9),
                                 QPointF(14, 13)}));
        p.setBrush(QColor(250, 210, 40));
        p.drawEllipse(QPointF(11, 5.5), 1.6, 1.6);
        break;
    case TDataModuleMedia::IcoEsci:  // a door with an arrow out
        p.setPen(QPen(dark, 1));
        p.setBrush(QColor(170, 120, 70));
        p.drawRect(QRectF(2.5, 1.5, 7, 13));
        p.setPen(QPen(QColor(200, 30, 30), 2));
        p.drawLine(QPointF(7, 8), QPointF(14, 8));
        p.drawLine(QPointF(11, 5), QPointF(14, 8));
        p.drawLine(QPointF(11, 11), QPointF(14, 8));
        break;
    case TDataModuleMedia::IcoAggiorna:  // a circular arrow
    case TDataModuleMedia::IcoRuota: {   // the same, clockwise, in orange
        const QColor c = index == TDataModuleMedia::IcoRuota ? QColor(220, 120, 20)
                                                             : QColor(30, 120, 200);
        p.setPen(QPen(c, 2));
        // The arc starts at the top and runs 270 degrees clockwise, because of the negative span.
        // The arrowhead drawn next sits at its start.
        p.drawArc(QRectF(3, 3, 10, 10), 90 * 16, -270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF({QPointF(8, 0.5), QPointF(12, 3), QPointF(8, 5.5)}));
        break;
    }
    case TDataModuleMedia::IcoHelp:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 110, 200));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Tahoma"), 8, QFont::Bold));
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("?"));
        break;
    case TDataModuleMedia::IcoConferma:
        p.setPen(QPen(QColor(30, 150, 40), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
        break;
    case TDataModuleMedia::IcoAnnulla:
    case TDataModuleMedia::IcoElimina:
        p.setPen(QPen(QColor(200, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
        p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        // Elimina is the Annulla cross with a one-pixel frame around it.
        if (index == TDataModuleMedia::IcoElimina) {
            p.setPen(QPen(dark, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(0.5, 0.5, 15, 15));
        }
        break;
    case TDataModuleMedia::IcoNote:  // a page with lines
        p.setPen(QPen(dark, 1));
        p.setBrush(QColor(255, 250, 200));
        p.drawRect(QRectF(2.5, 1.5, 11, 13));
        p.setPen(QPen(QColor(60, 60, 160), 1));
        // Lines are drawn at y = 5, 7, 9 and 11, which gives four lines.
        for (int y = 5; y <= 12; y += 2)
            p.drawLine(QPointF(4.5, y + 0.5), QPointF(11.5, y + 0.5));
        break;
    case TDataModuleMedia::IcoSessione: {  // a small QR-like pattern
        // Antialiasing is off so the 2 x 2 squares fill whole pixels. Seven cells of 2 pixels
        // after a 1-pixel margin span 15 of the 16 pixels.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(0, 0, 16, 16, Qt::white);
        const char* rows[] = {"1110101", "1010011", "1110100", "0001011", "1101110", "0110101",
                              "1011101"};
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 7; ++c)
                if (rows[r][c] == '1')
                    p.fillRect(1 + c * 2, 1 + r * 2, 2, 2, Qt::black);
        break;
    }
    case TDataModuleMedia::IcoIngrandisci:
    case TDataModuleMedia::IcoRiduci: {  // arrows out / in on a frame
        p.setPen(QPen(dark, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(1.5, 1.5, 13, 13));
        p.setPen(QPen(QColor(30, 120, 200), 2));
        if (index == TDataModuleMedia::IcoIngrandisci) {
            p.drawLine(QPointF(5, 5), QPointF(11, 11));
            p.drawPolyline(QPolygonF({QPointF(4, 8), QPointF(4, 4), QPointF(8, 4)}));
            p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12), QPointF(8, 12)}));
        } else {
            p.drawLine(QPointF(4, 8), QPointF(12, 8));
        }
        break;
    }
    case TDataModuleMedia::IcoCerca:
        p.setPen(QPen(dark, 2));
        p.setBrush(QColor(220, 235, 250));
        p.drawEllipse(QRectF(2, 2, 8, 8));
        p.setPen(QPen(dark, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
        break;
    // An index without a case yields a blank, fully transparent picture.
    default:
        break;
    }
    return pm;
}

} // namespace

TDataModuleMedia::TDataModuleMedia(QObject* owner) : QObject(owner) {
    // Drawing in index order is what lets Icon and GetIco index the list with the enum values.
    for (int i = 0; i < NumeroIcone; ++i)
        FImageList.append(draw(i));
    // A later data module replaces an earlier one as the instance.
    instance() = this;
}

TDataModuleMedia::~TDataModuleMedia() {
    // This check means that destroying a replaced module does not clear its successor's
    // registration.
    if (instance() == this)
        instance() = nullptr;
}

TDataModuleMedia* TDataModuleMedia::Instance() {
    return instance();
}

QIcon TDataModuleMedia::Icon(int AIndex) const {
    // An index outside 0 to 12 gives a null icon instead of failing.
    if (AIndex < 0 || AIndex >= FImageList.size())
        return {};
    return QIcon(FImageList[AIndex]);
}

void TDataModuleMedia::GetIco(int AIndex, QIcon& ATo) const {
    ATo = Icon(AIndex);
}
