#pragma once
// Decoding a photo for the screen: a JPEG is decoded at the smallest DCT scale that still covers
// the largest size it can be shown at, so that a 12 MP photo opens fast and small.
#include <QImage>
#include <QSize>
#include <QString>

namespace zsv::imaging {

// The picture of the file, decoded no larger than needed to show it within `massima` (never
// below the size it is shown at).  `originale` receives the photo's own size.  Files that are
// not JPEG go through Qt's readers.  Throws zsv::Error when the file cannot be read.
QImage LeggiImmagineRidotta(const QString& path, QSize massima, QSize& originale);

// The scale of the DCT decode: the smallest factor whose result still covers `target`.
QSize DimensioneDecodifica(QSize originale, QSize target);

} // namespace zsv::imaging
