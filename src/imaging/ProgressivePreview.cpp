#include "imaging/ProgressivePreview.h"

#include "imaging/JpegDecode.h"

// jpeglib.h needs the standard C declarations before it.
#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace zsv::imaging {

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to the
// phase that called the library.  The phases below hold no C++ object with a destructor, so the
// jump skips nothing.  Warnings are ignored: a first picture shows what decodes.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    const DecodeStop* stop;
};

void onError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void onMessage(j_common_ptr, int) {}

// Gives up on a raised stop flag, and on more scans than any photo has.
void onProgress(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    if (err->stop) {
        if (err->stop->onCheck)
            err->stop->onCheck();
        if (err->stop->requested())
            std::longjmp(err->jump, 1);
    }
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        std::longjmp(err->jump, 1);
}

// Reads the header and starts a buffered-image decode at 1/8 scale; false when the data is not a
// progressive JPEG or does not start.
bool start(jpeg_decompress_struct& cinfo, ErrorManager& err, const Bytes& jpeg, bool& cmyk) {
    if (setjmp(err.jump))
        return false;
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size));
    jpeg_read_header(&cinfo, TRUE);
    if (!cinfo.progressive_mode)
        return false;
    cinfo.mem->max_memory_to_use = long(std::min<std::int64_t>(
        coefficientBudget(jpeg.size) + (std::int64_t{32} << 20), std::int64_t{1} << 40));
    cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    cinfo.buffered_image = TRUE;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    // At 1/8 scale a block gives one pixel from its DC alone: estimating the missing AC
    // coefficients of the first scan would be work thrown away.
    cinfo.do_block_smoothing = FALSE;
    jpeg_start_decompress(&cinfo);
    return true;
}

// Outputs the first scan into the rows; false on a fatal error.
bool firstScan(jpeg_decompress_struct& cinfo, ErrorManager& err, unsigned char* pixels,
               qsizetype pitch) {
    if (setjmp(err.jump))
        return false;
    // Output in step with input: the rows are read as soon as the first scan holds them.
    jpeg_start_output(&cinfo, 1);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + qsizetype(cinfo.output_scanline) * pitch;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_output(&cinfo);
    return true;
}

} // namespace

QImage progressiveFirstScan(const Bytes& jpeg, const DecodeStop* stop) {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    err.stop = stop;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    jpeg_create_decompress(&cinfo);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = onProgress;
    cinfo.progress = &progress;
    bool cmyk = false;
    QImage image;
    if (start(cinfo, err, jpeg, cmyk)) {
        image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
        if (image.isNull() || !firstScan(cinfo, err, image.bits(), image.bytesPerLine()))
            image = QImage();
    }
    jpeg_destroy_decompress(&cinfo);
    if (cmyk && !image.isNull())
        cmykToRgb32(image);
    return image;
}

} // namespace zsv::imaging
