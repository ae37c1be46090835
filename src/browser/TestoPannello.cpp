/*
 * Lays the text out with QTextLayout at the box's width, keeps as many lines as whole line
 * spacings fit in the box's height, and rebuilds the last kept line with ultimaRiga when more
 * lines were laid out. DisegnaTestoAdattato draws an uncut text with a plain word-wrapped
 * drawText, and a cut one line by line from those kept lines.
 */
#include "browser/TestoPannello.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>

namespace {

const QString kPuntini = QStringLiteral("...");

// The text from `inizio` on, shortened at its end until it fits `larghezza` with "..." after it.
QString ultimaRiga(const QString& testo, qsizetype inizio, qsizetype fine, const QFontMetricsF& fm,
                   qreal larghezza) {
    // What the line holds, then more words would not fit anyway: the line's own text, trimmed
    // until the dots fit after it.
    QString riga = testo.mid(inizio, fine - inizio);
    riga.replace(QChar::LineSeparator, u' ');
    riga = riga.trimmed();
    // The line is chopped one character at a time; a line too short to hold any text with the dots
    // ends up as the dots alone.
    while (!riga.isEmpty() && fm.horizontalAdvance(riga + kPuntini) > larghezza)
        riga.chop(1);
    // Not in the middle of a space run.
    while (riga.endsWith(u' '))
        riga.chop(1);
    return riga + kPuntini;
}

} // namespace

TTestoAdattato AdattaTesto(const QString& testo, const QFont& font, QSize box) {
    TTestoAdattato out;
    if (testo.isEmpty() || box.width() <= 0)
        return out;
    QString righe = testo;
    // A newline becomes a line separator, so the layout breaks there inside its single paragraph;
    // carriage returns would otherwise be laid out as characters.
    righe.replace(u'\n', QChar::LineSeparator);
    righe.remove(u'\r');
    QTextLayout layout(righe, font);
    QTextOption opzione;
    opzione.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opzione);
    const QFontMetricsF fm(font);
    const qreal passo = fm.lineSpacing();
    // Example: a 50-pixel box with 16-pixel spacing gives int(50.5 / 16) = 3 lines; a 10-pixel box
    // gives 0, raised to 1.
    const int massime = std::max(1, int((box.height() + 0.5) / passo));
    struct Tratto {
        qsizetype inizio, fine;
    };
    QList<Tratto> tratti;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(box.width());
        tratti.append({line.textStart(), line.textStart() + line.textLength()});
    }
    layout.endLayout();
    // Compared against every laid-out line, before the list is cut down to the kept ones.
    out.Tagliato = tratti.size() > massime;
    const qsizetype n = std::min<qsizetype>(tratti.size(), massime);
    for (qsizetype i = 0; i < n; ++i) {
        if (out.Tagliato && i == n - 1) {
            out.Righe.append(ultimaRiga(righe, tratti[i].inizio, tratti[i].fine, fm, box.width()));
        } else {
            QString riga = righe.mid(tratti[i].inizio, tratti[i].fine - tratti[i].inizio);
            // A line ended by a forced break holds that separator at its end.
            riga.remove(QChar::LineSeparator);
            out.Righe.append(riga);
        }
    }
    return out;
}

bool DisegnaTestoAdattato(QPainter* p, const QRect& box, const QString& testo) {
    const TTestoAdattato adattato = AdattaTesto(testo, p->font(), box.size());
    if (!adattato.Tagliato) {
        p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, testo);
        return false;
    }
    // Whole lines only, centred as a block.
    const QFontMetricsF fm(p->font());
    const qreal passo = fm.lineSpacing();
    const qreal alto = passo * adattato.Righe.size();
    // With one line forced into a box lower than a line, the block is taller than the box and
    // starts above it; the clip below keeps the drawing inside.
    qreal y = box.top() + (box.height() - alto) / 2;
    p->save();
    p->setClipRect(box);
    for (const QString& riga : adattato.Righe) {
        // drawText at a point takes the baseline, so the line's top plus the ascent.
        p->drawText(QPointF(box.left(), y + fm.ascent()), riga);
        y += passo;
    }
    p->restore();
    return true;
}
