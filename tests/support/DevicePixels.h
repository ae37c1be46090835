#pragma once
// Helpers of the tests that run once at the platform's own scale and once more under
// QT_SCALE_FACTOR=2 (ctest sets ZSV_TEST_SCALE=2 for that run).
#include <QImage>
#include <QPainter>
#include <QString>

#include <cmath>
#include <cstdlib>

namespace testsupport {

// The device pixel ratio the run was started for: 1, or the value of ZSV_TEST_SCALE.
inline double expectedScale() {
    const QString s = qEnvironmentVariable("ZSV_TEST_SCALE");
    return s.isEmpty() ? 1.0 : s.toDouble();
}

// A black and white checkerboard of `cell` pixels, whose detail survives a reduction by `cell`
// / 2 and is lost at a reduction by `cell`.
inline QImage checkerboard(QSize size, int cell) {
    QImage img(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = ((x / cell + y / cell) % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
    }
    return img;
}

// Mean absolute difference of the grey levels of two images of the same size; 255 when the
// sizes differ.
inline double meanDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage y = b.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c)
            sum += std::abs(int(x.constScanLine(r)[c]) - int(y.constScanLine(r)[c]));
    return sum / (double(x.width()) * x.height());
}

} // namespace testsupport
