#include "imaging/JpegDecode.h"

#include "imaging/PhotoDamage.h"
#include "platform/Error.h"

#include <QColorSpace>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// jpeglib.h needs the standard C declarations before it.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace zsv::imaging {

namespace {

Error notJpeg(const QString& path) {
    return Error(QStringLiteral("File %1 non valido come JPEG").arg(path));
}

// Room libjpeg may take beyond the coefficient buffer: its row buffers and tables.
constexpr long kLibjpegOverhead = 32L << 20;

// One decode's libjpeg state.  libjpeg reports a fatal error through error_exit, which must not
// return: it jumps back to run(), whose frame holds no C++ object with a destructor.
struct Session {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    const DecodeStop* stop = nullptr;
    bool refuseWarnings = false;
    bool warned = false;
    int firstWarning = 0; // libjpeg's code of the first warning
    bool stopped = false;
    bool tooManyScans = false;
    bool wrongSize = false;
    JOCTET* icc = nullptr; // the colour profile, allocated by libjpeg with malloc
    unsigned int iccSize = 0;
    bool wantIcc = false;
};

Session& sessionOf(j_common_ptr cinfo) {
    return *static_cast<Session*>(cinfo->client_data);
}

void onError(j_common_ptr cinfo) {
    std::longjmp(sessionOf(cinfo).jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
    if (level >= 0)
        return;
    Session& s = sessionOf(cinfo);
    if (!s.warned)
        s.firstWarning = cinfo->err->msg_code;
    s.warned = true;
    if (s.refuseWarnings)
        std::longjmp(s.jump, 1);
}

// Called by libjpeg for every row of blocks it takes in and every call for rows out.
void onProgress(j_common_ptr cinfo) {
    Session& s = sessionOf(cinfo);
    if (s.stop) {
        if (s.stop->onCheck)
            s.stop->onCheck();
        if (s.stop->requested()) {
            s.stopped = true;
            std::longjmp(s.jump, 1);
        }
    }
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans) {
        s.tooManyScans = true;
        std::longjmp(s.jump, 1);
    }
}

bool colourSpaceOf(int pixelFormat, J_COLOR_SPACE& out) {
    switch (pixelFormat) {
    case TJPF_RGB:
        out = JCS_EXT_RGB;
        return true;
    case TJPF_BGRX:
        out = JCS_EXT_BGRX;
        return true;
    case TJPF_XRGB:
        out = JCS_EXT_XRGB;
        return true;
    case TJPF_GRAY:
        out = JCS_GRAYSCALE;
        return true;
    case TJPF_CMYK:
        out = JCS_CMYK;
        return true;
    }
    return false;
}

// The TurboJPEG scaling factor that gives exactly this size; {0, 0} when none does.
tjscalingfactor factorFor(int fullWidth, int fullHeight, int width, int height) {
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors && i < count; ++i)
        if (TJSCALED(fullWidth, factors[i]) == width && TJSCALED(fullHeight, factors[i]) == height)
            return factors[i];
    return {0, 0};
}

// The whole decode; false when libjpeg gave up (the session says why).
bool run(Session& s, const Bytes& jpeg, JSAMPROW* rows, int width, int height, J_COLOR_SPACE out,
         int flags, long memoryLimit) {
    if (setjmp(s.jump))
        return false;
    jpeg_mem_src(&s.cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size));
    // Only APP2 segments are kept, and only when asked for: a photo without a profile costs
    // nothing.
    if (s.wantIcc)
        jpeg_save_markers(&s.cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&s.cinfo, TRUE);
    if (s.wantIcc && !jpeg_read_icc_profile(&s.cinfo, &s.icc, &s.iccSize)) {
        s.icc = nullptr;
        s.iccSize = 0;
    }
    s.cinfo.mem->max_memory_to_use = memoryLimit;
    s.cinfo.out_color_space = out;
    if (flags & TJFLAG_FASTDCT)
        s.cinfo.dct_method = JDCT_IFAST;
    if (flags & TJFLAG_FASTUPSAMPLE)
        s.cinfo.do_fancy_upsampling = FALSE;
    const tjscalingfactor f =
        factorFor(int(s.cinfo.image_width), int(s.cinfo.image_height), width, height);
    if (f.num == 0) {
        s.wrongSize = true;
        return false;
    }
    s.cinfo.scale_num = unsigned(f.num);
    s.cinfo.scale_denom = unsigned(f.denom);
    jpeg_calc_output_dimensions(&s.cinfo);
    if (int(s.cinfo.output_width) != width || int(s.cinfo.output_height) != height) {
        s.wrongSize = true;
        return false;
    }
    jpeg_start_decompress(&s.cinfo);
    while (s.cinfo.output_scanline < s.cinfo.output_height)
        jpeg_read_scanlines(&s.cinfo, rows + s.cinfo.output_scanline,
                            s.cinfo.output_height - s.cinfo.output_scanline);
    jpeg_finish_decompress(&s.cinfo);
    return true;
}

} // namespace

PhotoDamage decode(const Bytes& jpeg, unsigned char* pixels, int width, int pitch, int height,
                   int pixelFormat, int flags, Damage damage, const QString& path,
                   const DecodeStop* stop, QByteArray* iccProfile) {
    J_COLOR_SPACE out = JCS_UNKNOWN;
    if (!colourSpaceOf(pixelFormat, out) || width <= 0 || height <= 0)
        throw notJpeg(path);
    // Rows the data never reaches keep this grey.
    if (damage == Damage::Tolerate)
        for (int y = 0; y < height; ++y)
            std::memset(pixels + std::ptrdiff_t(y) * pitch, 0x80,
                        std::size_t(width) * tjPixelSize[pixelFormat]);
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[std::size_t(y)] = pixels + std::ptrdiff_t(y) * pitch;

    Session s;
    s.stop = stop;
    s.refuseWarnings = damage == Damage::Refuse;
    s.wantIcc = iccProfile != nullptr;
    s.cinfo.err = jpeg_std_error(&s.err);
    s.err.error_exit = onError;
    s.err.emit_message = onMessage;
    s.cinfo.client_data = &s;
    jpeg_create_decompress(&s.cinfo);
    s.progress.progress_monitor = onProgress;
    s.cinfo.progress = &s.progress;
    const long limit = long(std::min<std::int64_t>(coefficientBudget(jpeg.size) + kLibjpegOverhead,
                                                   std::int64_t{1} << 40));
    const bool ok = run(s, jpeg, rows.data(), width, height, out, flags, limit);
    jpeg_destroy_decompress(&s.cinfo);
    if (s.icc) {
        if (iccProfile)
            *iccProfile = QByteArray(reinterpret_cast<const char*>(s.icc), qsizetype(s.iccSize));
        std::free(s.icc);
    }
    if (s.stopped)
        throw Error(QStringLiteral("Lettura di %1 interrotta").arg(path));
    // A warning that libjpeg read past is damage all the same.
    if (ok || (damage == Damage::Tolerate && s.warned && !s.tooManyScans && !s.wrongSize))
        return s.warned ? damageOfWarning(s.firstWarning) : PhotoDamage::None;
    if (damage == Damage::Refuse && s.warned && !s.tooManyScans && !s.wrongSize)
        throw Error(turnRefusedText(damageOfWarning(s.firstWarning), path));
    throw notJpeg(path);
}

QImage decodeImage(const Bytes& jpeg, const JpegHeader& h, tjscalingfactor f, int flags,
                   Damage damage, const QString& path, const DecodeStop* stop) {
    // The byte order of QImage::Format_RGB32 pixels.
    constexpr int kRgb32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRX : TJPF_XRGB;
    const int w = TJSCALED(h.width, f);
    const int hh = TJSCALED(h.height, f);
    // A header's size is a claim: the picture is not made larger than its file can honestly
    // hold (a thumbnail's small scale always fits).
    checkWorkBudget(std::int64_t{w} * hh * 4, h, jpeg.size, path);
    QImage image(w, hh, QImage::Format_RGB32);
    if (image.isNull())
        throw std::bad_alloc();
    const bool cmyk = h.colorspace == TJCS_CMYK || h.colorspace == TJCS_YCCK;
    QByteArray icc;
    const PhotoDamage damaged =
        decode(jpeg, image.bits(), w, static_cast<int>(image.bytesPerLine()), hh,
               cmyk ? TJPF_CMYK : kRgb32, flags, damage, path, stop, cmyk ? nullptr : &icc);
    if (cmyk)
        cmykToRgb32(image);
    // Colours as shot: a photo with a profile of another colour space than the screen's sRGB
    // (Display P3, Adobe RGB) is converted; one without is taken as sRGB, as before.
    if (!icc.isEmpty()) {
        const QColorSpace space = QColorSpace::fromIccProfile(icc);
        if (space.isValid() && space != QColorSpace(QColorSpace::SRgb)) {
            image.setColorSpace(space);
            image.convertToColorSpace(QColorSpace::SRgb);
        }
    }
    markDamage(image, damaged);
    return image;
}

void cmykToRgb32(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            const int c = p[0], m = p[1], ye = p[2], k = p[3];
            const QRgb rgb = qRgb(c * k / 255, m * k / 255, ye * k / 255);
            std::memcpy(p, &rgb, sizeof rgb);
        }
    }
}

} // namespace zsv::imaging
