#pragma once
// Decoding a photo for the screen: a JPEG is decoded at the smallest DCT scale that still covers
// the size it is shown at, so that a 12 MP photo opens fast and small.  Recoverable damage is
// shown as libjpeg decodes it (grey where the data does not reach).  A raised `stop` abandons a
// decode in progress ("Lettura di ... interrotta").  Any thread.
#include "imaging/DecodeBudget.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace zsv::imaging {

// The picture of the file, decoded no larger than needed to show it within `massima` (never
// below the size it is shown at; an invalid size means the photo's own).  `originale` receives
// the photo's own size.  Files that are not JPEG go through Qt's readers.  Throws zsv::Error when
// the file is not a regular file, cannot be read, or does not decode.
QImage LeggiImmagineRidotta(const QString& path, QSize massima, QSize& originale,
                            const DecodeStop* stop = nullptr);

// The picture of the file decoded to cover its own size times `scala` (at most 1).  Throws as
// LeggiImmagineRidotta.
QImage LeggiImmagineInScala(const QString& path, double scala, QSize& originale,
                            const DecodeStop* stop = nullptr);

// A first, coarse picture of the photo: a JPEG at its smallest DCT scale (1/8), as fast as a
// decode gets.  Throws as LeggiImmagineRidotta.
QImage LeggiAnteprima(const QString& path, QSize& originale, const DecodeStop* stop = nullptr);

// The photo's own size, read from its header alone: nothing is decoded, and only the bytes
// before the first scan are read (the file's size is checked to hold such a picture, as for a
// decode).  Throws as LeggiImmagineRidotta.
QSize LeggiDimensioni(const QString& path);

// The size the photo is decoded at to cover `target`: the smallest DCT scale that does.
QSize DimensioneDecodifica(QSize originale, QSize target);

} // namespace zsv::imaging
