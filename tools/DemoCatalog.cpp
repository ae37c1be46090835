/*
 * Builds the fixed demo catalogue of six items and the list of photo rows spread over them.
 * demoPhotos first splits the count among the items by percentage shares, then fills each item's
 * rows in turn. Dates, view names and classifications come from a generator with a fixed seed,
 * while the other odd cases follow from the row index alone, so the same count and moment give the
 * same rows.
 */
#include "DemoCatalog.h"

#include <QRandomGenerator>

#include <algorithm>
#include <iterator>

namespace zsctl {

QList<DemoItem> demoItems() {
    return {
        {QStringLiteral("ART-1001"), QStringLiteral("Pompa centrifuga in acciaio inox")},
        {QStringLiteral("ART-1002"), QStringLiteral("Valvola a sfera DN50 flangiata")},
        {QStringLiteral("ART-1003"), QStringLiteral("Motore elettrico trifase 4 kW")},
        {QStringLiteral("ART-1004"), QStringLiteral("Quadro elettrico di comando")},
        {QStringLiteral("ART-1005"), QStringLiteral("Serbatoio di accumulo da 500 litri")},
        {QStringLiteral("ART-1006"), QStringLiteral("Nastro trasportatore modulare")},
    };
}

namespace {

// Shares of the photos per item, in percent.
constexpr int kShares[] = {30, 20, 15, 15, 12, 8};

const char* const kViews[] = {
    "vista frontale",       "vista laterale",       "vista dall'alto", "dettaglio targhetta",
    "particolare attacchi", "in fase di montaggio", "collaudo finale", "imballo per la spedizione"};
const char* const kClasses[] = {"Collaudo", "Montaggio", "Spedizione", "Non conformità",
                                "Manutenzione"};
const char* const kNotes[] = {
    "Foto scattata in reparto.",
    "Verificare il serraggio dei bulloni di fissaggio.",
    "Targhetta leggibile, numero di serie riportato sul rapporto.",
    "Graffio sul carter lato motore: segnalato al fornitore.",
    "Imballo integro alla consegna.",
    "Da rivedere con l'ufficio tecnico.",
};

} // namespace

QList<DemoPhoto> demoPhotos(int count, const QDateTime& now) {
    const QList<DemoItem> items = demoItems();
    // Every item gets a photo while there are enough; the first item gets the rest.
    QList<int> perItem;
    int assigned = 0;
    for (int share : kShares) {
        // For count = 10 the shares give 3, 2, 1, 1, 1, 0, the last raised to 1 since 10 >= 6,
        // total 9; the remainder step then gives the first item one more: 4, 2, 1, 1, 1, 1. For
        // count = 3 every share is 0 and the first item takes all three.
        const int n = std::max(count * share / 100, count >= int(items.size()) ? 1 : 0);
        // The cap stops the total from passing count once the minimum of 1 has lifted small
        // shares.
        perItem.append(std::min(n, count - assigned));
        assigned += perItem.last();
    }
    perItem[0] += count - assigned;

    // Draws happen in a fixed order per row (date, view, then class when present), so changing any
    // condition shifts every later draw.
    QRandomGenerator rng(20240611);
    const QDateTime end = now.addSecs(-3600); // nothing from the future of a slow clock
    // Dates fall within the 180 days before end.
    constexpr qint64 kSpan = 180LL * 24 * 3600;
    QList<DemoPhoto> photos;
    for (qsizetype it = 0; it < items.size(); ++it) {
        for (int k = 0; k < perItem[it]; ++k) {
            const int i = int(photos.size());
            DemoPhoto p;
            p.sequence = i + 1;
            p.item = items[it].code;
            p.extension = i % 9 == 4 ? QStringLiteral("A") : QString();
            p.taken = end.addSecs(-qint64(rng.bounded(quint64(kSpan))));
            // Rebuilding the time from hour, minute and second drops the milliseconds that now
            // carries.
            p.taken.setTime(
                QTime(p.taken.time().hour(), p.taken.time().minute(), p.taken.time().second()));
            p.title = items[it].description + QStringLiteral(" - ") +
                      QString::fromUtf8(kViews[rng.bounded(int(std::size(kViews)))]);
            if (i % 7 != 3)
                p.classification =
                    QString::fromUtf8(kClasses[rng.bounded(int(std::size(kClasses)))]);
            // Index 0 mod 4 gets an empty note, 2 a three-line note ending with the shift, 1 and 3
            // a single line.
            switch (i % 4) {
            case 0:
                p.note = QString();
                break;
            case 2:
                p.note = QString::fromUtf8(kNotes[i % 6]) + u'\n' +
                         QString::fromUtf8(kNotes[(i + 1) % 6]) + u'\n' +
                         QStringLiteral("Operatore: turno %1").arg(1 + i % 3);
                break;
            default:
                p.note = QString::fromUtf8(kNotes[(i / 4) % 6]);
            }
            p.otherFolder = i % 19 == 5;
            // Sequence 12 gives "IMG_0012"; that row has i = 11, so i % 23 == 11 and it stays
            // without ".jpg".
            p.fileName = QStringLiteral("IMG_%1").arg(p.sequence, 4, 10, QLatin1Char('0'));
            if (i % 23 != 11)
                p.fileName += QStringLiteral(".jpg");
            p.fileMissing = i == 8 || i == 150;
            p.status = i % 29 == 13 ? QStringLiteral("ANNULLATO") : QStringLiteral("ATTIVO");
            if (i == 2)
                p.size = QSize(4032, 3024);
            else if (i % 16 == 7)
                p.size = QSize(1200, 1600);
            else
                p.size = QSize(1600, 1200);
            photos.append(p);
        }
    }
    return photos;
}

QString diskFileName(const DemoPhoto& photo) {
    // "IMG_0012" becomes "IMG_0012.jpg"; a name already ending in ".jpg" is returned as is.
    return photo.fileName.endsWith(QLatin1String(".jpg")) ? photo.fileName
                                                          : photo.fileName + QStringLiteral(".jpg");
}

} // namespace zsctl
