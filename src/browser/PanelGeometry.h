#pragma once
// Where each element of a photo panel goes, for a panel W wide and H high.
#include <QRect>
#include <QSize>

struct TPanelGeometry {
    QRect Sfondo;          // white background
    QRect Miniatura;       // thumbnail box
    QRect Etichetta[4];    // caption column, rows 0..3
    QRect Valore[4];       // value column, rows 0..3
    QRect Note;

    static TPanelGeometry Calcola(int W, int H);
    // The thumbnail's rectangle: shrunk to fit the box keeping its proportions (never
    // enlarged) and centred in it.
    static QRect AdattaMiniatura(QSize immagine, const QRect& box);
};
