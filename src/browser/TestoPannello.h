#pragma once
// A panel text laid out in its fixed box: word-wrapped lines, as many whole lines as the box's
// height holds; a text that needs more ends with "..." on the last whole line instead of lines
// cut in half at the box's edges.  Window thread (fonts).
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QStringList>

struct TTestoAdattato {
    QStringList Righe;     // the lines to draw, the last one ending in "..." when Tagliato
    bool Tagliato = false; // the text needs more lines than the box holds
};

// The lines of `testo` in `font` within `box`.  A box lower than one line still gets one line.
TTestoAdattato AdattaTesto(const QString& testo, const QFont& font, QSize box);

// Draws the text in the painter's font into the box, left-aligned and centred vertically as the
// panel's texts are; a text that fits is drawn exactly as a word-wrapped drawText draws it.
// Returns whether the text was cut.
bool DisegnaTestoAdattato(QPainter* painter, const QRect& box, const QString& testo);
