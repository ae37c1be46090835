#include "imaging/Rotation.h"

#include "imaging/TurboJpeg.h"
#include "platform/Error.h"

#include <QTransform>

#include <cmath>
#include <new>

namespace zsv::imaging {

namespace {

constexpr int kRotatedQuality = 100;

TjBuffer rotateLosslessly(void* handle, const QByteArray& jpeg, const QString& path) {
    tjtransform xform{};
    xform.op = TJXOP_ROT90;
    xform.options = TJXOPT_PERFECT | TJXOPT_COPYNONE;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjTransform(handle, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                               static_cast<unsigned long>(jpeg.size()), 1, &out, &size, &xform,
                               TJFLAG_STOPONWARNING);
    TjBuffer result{std::unique_ptr<unsigned char, TjBufferDeleter>(out), size};
    if (rc != 0)
        throw Error(QStringLiteral("File %1 non valido come JPEG").arg(path));
    return result;
}

// The pixel layout that keeps every component of the photo: grey as one byte, CMYK as four
// (carried in a 32-bit QImage whose channels mean nothing to Qt, which only moves them), colour
// as RGB.
struct Layout {
    int pixelFormat;
    QImage::Format imageFormat;
};

Layout layoutFor(const JpegHeader& h) {
    if (h.colorspace == TJCS_GRAY)
        return {TJPF_GRAY, QImage::Format_Grayscale8};
    if (h.colorspace == TJCS_CMYK || h.colorspace == TJCS_YCCK)
        return {TJPF_CMYK, QImage::Format_RGBX8888};
    return {TJPF_RGB, QImage::Format_RGB888};
}

TjBuffer rotateByReencoding(void* handle, const QByteArray& jpeg, const JpegHeader& h,
                            const QString& path) {
    const Layout layout = layoutFor(h);
    QImage image(h.width, h.height, layout.imageFormat);
    if (image.isNull())
        throw std::bad_alloc();
    decode(handle, jpeg, image.bits(), h.width, static_cast<int>(image.bytesPerLine()), h.height,
           layout.pixelFormat, 0, path);
    RuotaBitmap(image, 90);
    return encode(handle, image.constBits(), image.width(), static_cast<int>(image.bytesPerLine()),
                  image.height(), layout.pixelFormat, h.subsamp, kRotatedQuality, path);
}

} // namespace

bool rotatesLosslessly(int height, int subsamp) {
    // A block move transposes the sampling factors.  Turned 4:1:1 (1 x 4) has no TurboJPEG name,
    // so our own reader would refuse the result: that one is re-encoded as 4:1:1.
    return subsamp >= 0 && subsamp < TJ_NUMSAMP && subsamp != TJSAMP_411 &&
           height % tjMCUHeight[subsamp] == 0;
}

void RuotaJpeg(const QString& path) {
    const QByteArray jpeg = readWholeFile(path);
    const TjHandle handle = makeTjHandle();
    const JpegHeader header = readHeader(handle.get(), jpeg, path);
    const TjBuffer out = rotatesLosslessly(header.height, header.subsamp)
                             ? rotateLosslessly(handle.get(), jpeg, path)
                             : rotateByReencoding(handle.get(), jpeg, header, path);
    replaceFile(path, out.data.get(), out.size);
}

void RuotaBitmap(QImage& image, double angle) {
    const double quarters = angle / 90.0;
    if (!std::isfinite(quarters) || quarters != std::floor(quarters))
        throw Error(QStringLiteral("Rotazione di %1 gradi non gestita").arg(angle));
    int turns = static_cast<int>(std::fmod(quarters, 4.0));
    if (turns < 0)
        turns += 4;
    if (turns == 0 || image.isNull())
        return;
    // Qt's y axis points down, so a positive angle turns clockwise on screen; whole quarter turns
    // take its exact pixel-moving path, not the resampling one.
    image = image.transformed(QTransform().rotate(90.0 * turns));
}

} // namespace zsv::imaging
