/*
 * Reads only a JPEG's frame header from memory with libjpeg itself, turning libjpeg's fatal errors
 * into a false result through setjmp and longjmp. libjpeg's colour space and component count are
 * mapped to a TurboJPEG TJCS value.
 */
#include "imaging/LibjpegHeader.h"

#include <turbojpeg.h>

// jpeglib.h needs the standard C declarations before it.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace zsv::imaging {

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to
// readInto(), whose frame holds no C++ object with a destructor.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void onError(j_common_ptr cinfo) {
    // The cast holds because pub is ErrorManager's first member, so cinfo->err points at the whole
    // struct.
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings and trace messages are dropped rather than printed.
void onMessage(j_common_ptr, int) {}

// A component count that does not fit the space gives -1: YCbCr with 4 components, for example.
int tjColorspaceOf(J_COLOR_SPACE cs, int components) {
    switch (cs) {
    case JCS_GRAYSCALE:
        return components == 1 ? TJCS_GRAY : -1;
    case JCS_YCbCr:
        return components == 3 ? TJCS_YCbCr : -1;
    case JCS_RGB:
        return components == 3 ? TJCS_RGB : -1;
    case JCS_CMYK:
        return components == 4 ? TJCS_CMYK : -1;
    case JCS_YCCK:
        return components == 4 ? TJCS_YCCK : -1;
    default:
        return -1;
    }
}

bool readInto(jpeg_decompress_struct& cinfo, ErrorManager& err, const unsigned char* data,
              std::size_t size, LibjpegHeader& out) {
    // setjmp returns nonzero when onError jumps back here after a fatal error.
    if (setjmp(err.jump))
        return false;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    out.width = int(cinfo.image_width);
    out.height = int(cinfo.image_height);
    out.colorspace = tjColorspaceOf(cinfo.jpeg_color_space, cinfo.num_components);
    return true;
}

} // namespace

bool readLibjpegHeader(const unsigned char* data, std::size_t size, LibjpegHeader& out) {
    if (!data || size == 0)
        return false;
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    jpeg_create_decompress(&cinfo);
    const bool ok = readInto(cinfo, err, data, size, out);
    // Runs on both outcomes, including after a jump, since the jump lands inside readInto and this
    // frame is never skipped.
    jpeg_destroy_decompress(&cinfo);
    return ok;
}

} // namespace zsv::imaging
