#pragma once
// JPEGs in sampling layouts that TurboJPEG has no name for, written by libjpeg's own encoder (as
// cjpeg -sample 3x2 writes them): the test picture of JpegFixtures.h with chosen sampling
// factors per component.
#include "imaging/JpegFixtures.h"

#include <QByteArray>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace imagingtest {

// Horizontal and vertical sampling factor of each component, in the file's order.
using Factors = std::vector<std::pair<int, int>>;

enum class Coding { Colour, Cmyk, Ycck };

inline QByteArray makeSampledJpeg(int w, int h, Coding coding, const Factors& factors,
                                  bool progressive = false) {
    const Kind kind = coding == Coding::Colour ? Kind::Colour : Kind::Cmyk;
    const int ch = channelsOf(kind);
    std::vector<unsigned char> pixels(std::size_t(w) * h * ch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::vector<int> b = inkBytes(inkAt(x, y, w, h), kind);
            for (int c = 0; c < ch; ++c)
                pixels[(std::size_t(y) * w + x) * ch + c] = static_cast<unsigned char>(b[c]);
        }

    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    // A wrong table of factors is the test's own mistake: libjpeg's default handler ends it.
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(w);
    cinfo.image_height = JDIMENSION(h);
    cinfo.input_components = ch;
    cinfo.in_color_space = kind == Kind::Cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (coding != Coding::Colour)
        jpeg_set_colorspace(&cinfo, coding == Coding::Ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&cinfo, 92, TRUE);
    EXPECT_EQ(int(factors.size()), cinfo.num_components);
    for (int c = 0; c < cinfo.num_components && c < int(factors.size()); ++c) {
        cinfo.comp_info[c].h_samp_factor = factors[std::size_t(c)].first;
        cinfo.comp_info[c].v_samp_factor = factors[std::size_t(c)].second;
    }
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = &pixels[std::size_t(cinfo.next_scanline) * w * ch];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray jpeg(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return jpeg;
}

// Whether TurboJPEG's own header reader takes the file (it refuses layouts it has no name for).
inline bool turboJpegNamesIt(const QByteArray& jpeg) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsamp = -1, cs = -1;
    const bool ok =
        tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                            jpeg.size(), &w, &h, &subsamp, &cs) == 0;
    tjDestroy(tj);
    return ok;
}

// A decoded QImage in the layout of Decoded (RGB), for expectPattern.
inline Decoded fromImage(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    Decoded d;
    d.width = rgb.width();
    d.height = rgb.height();
    d.channels = 3;
    d.pixels.resize(std::size_t(d.width) * d.height * 3);
    for (int y = 0; y < d.height; ++y)
        std::memcpy(&d.pixels[std::size_t(y) * d.width * 3], rgb.constScanLine(y),
                    std::size_t(d.width) * 3);
    return d;
}

} // namespace imagingtest
