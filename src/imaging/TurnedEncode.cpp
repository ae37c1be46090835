#include "imaging/TurnedEncode.h"

#include "imaging/TurboJpeg.h"
#include "platform/Error.h"

#include <algorithm>
#include <cstring>
#include <vector>

// jpeglib.h needs the standard C declarations before it.
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace zsv::imaging {

namespace {

// Room for the whole output, given in advance; libjpeg asking for more is an error.
struct Destination {
    jpeg_destination_mgr pub{};
};

void initDestination(j_compress_ptr) {}
boolean fullDestination(j_compress_ptr cinfo) {
    ERREXIT(cinfo, JERR_BUFFER_SIZE);
    return FALSE;
}
void termDestination(j_compress_ptr) {}

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to
// run(), whose frame holds no C++ object with a destructor.
struct Session {
    jpeg_decompress_struct src{};
    jpeg_compress_struct dst{};
    jpeg_error_mgr srcErr{};
    jpeg_error_mgr dstErr{};
    Destination dest;
    std::jmp_buf jump{};
};

void onError(j_common_ptr cinfo) {
    std::longjmp(static_cast<Session*>(cinfo->client_data)->jump, 1);
}

void onMessage(j_common_ptr, int) {}

Error cannotWrite(const QString& path) {
    return Error(QStringLiteral("Impossibile scrivere il file %1").arg(path));
}

void transpose(JQUANT_TBL* table) {
    for (int v = 0; v < DCTSIZE; ++v)
        for (int u = v + 1; u < DCTSIZE; ++u)
            std::swap(table->quantval[v * DCTSIZE + u], table->quantval[u * DCTSIZE + v]);
}

// Row pointers of one plane for whole iMCU rows: rows past the padded plane repeat its last row
// (libjpeg never codes them, but reads the pointers).
std::vector<JSAMPROW> rowsOf(const TurnedPlanes& p, int i, int rowsNeeded) {
    std::vector<JSAMPROW> rows(std::size_t(std::max(rowsNeeded, 1)));
    const int padded = blockPadded(p.height[i]);
    for (int y = 0; y < rowsNeeded; ++y)
        rows[std::size_t(y)] = p.data[i] + std::ptrdiff_t(std::min(y, padded - 1)) * p.stride[i];
    return rows;
}

// The planes' padding filled with their last column and row, so the edge blocks cost little.
void pad(TurnedPlanes& p) {
    for (int i = 0; i < p.count; ++i) {
        const int w = p.width[i], h = p.height[i];
        const int pw = blockPadded(w), ph = blockPadded(h);
        for (int y = 0; y < h; ++y) {
            unsigned char* row = p.data[i] + std::ptrdiff_t(y) * p.stride[i];
            std::memset(row + w, row[w - 1], std::size_t(pw - w));
        }
        const unsigned char* last = p.data[i] + std::ptrdiff_t(h - 1) * p.stride[i];
        for (int y = h; y < ph; ++y)
            std::memcpy(p.data[i] + std::ptrdiff_t(y) * p.stride[i], last, std::size_t(pw));
    }
}

bool run(Session& s, const Bytes& source, int width, int height, TurnedPlanes& planes,
         std::vector<JSAMPROW>* rows, const int* rowsPerPlane) {
    if (setjmp(s.jump))
        return false;
    jpeg_mem_src(&s.src, source.data(), static_cast<unsigned long>(source.size));
    jpeg_read_header(&s.src, TRUE);
    if (s.src.num_components != planes.count ||
        (s.src.jpeg_color_space != JCS_YCbCr && s.src.jpeg_color_space != JCS_GRAYSCALE))
        return false;

    // Tables, component ids, sampling and JFIF density as the photo has them; then turned.
    jpeg_copy_critical_parameters(&s.src, &s.dst);
    s.dst.image_width = JDIMENSION(width);
    s.dst.image_height = JDIMENSION(height);
    s.dst.input_components = s.dst.num_components;
    s.dst.in_color_space = s.dst.jpeg_color_space;
    std::swap(s.dst.X_density, s.dst.Y_density);
    for (int c = 0; c < s.dst.num_components; ++c)
        std::swap(s.dst.comp_info[c].h_samp_factor, s.dst.comp_info[c].v_samp_factor);
    for (JQUANT_TBL* table : s.dst.quant_tbl_ptrs)
        if (table)
            transpose(table);
    s.dst.raw_data_in = TRUE;
    s.dst.dct_method = JDCT_ISLOW;
    // A progressive photo stays progressive (its Huffman tables are always optimised); a baseline
    // one takes the standard tables in one pass, as cameras write them: optimising them would
    // need a second pass over a whole-picture coefficient buffer, for a few per cent.
    if (s.src.progressive_mode)
        jpeg_simple_progression(&s.dst);
    jpeg_start_compress(&s.dst, TRUE);

    const int rowsPerMcu = s.dst.max_v_samp_factor * DCTSIZE;
    JSAMPARRAY slices[3] = {};
    for (JDIMENSION y = 0; y < s.dst.image_height; y += JDIMENSION(rowsPerMcu)) {
        const int mcuRow = int(y) / rowsPerMcu;
        for (int c = 0; c < planes.count; ++c)
            slices[c] = rows[c].data() + std::ptrdiff_t(mcuRow) * rowsPerPlane[c];
        jpeg_write_raw_data(&s.dst, slices, JDIMENSION(rowsPerMcu));
    }
    jpeg_finish_compress(&s.dst);
    return true;
}

} // namespace

Bytes encodeTurnedLikeSource(const Bytes& source, const JpegLayout& layout, int width, int height,
                             TurnedPlanes& planes, const QString& path) {
    if ((planes.count != 1 && planes.count != 3) || layout.components != planes.count)
        throw cannotWrite(path);
    pad(planes);

    // Row pointers for every iMCU row of every plane.  A turn swaps the sampling factors, so a
    // plane of the turned picture takes 8 x its horizontal factor in the photo rows an iMCU row.
    int maxV = 1;
    for (int c = 0; c < planes.count; ++c)
        maxV = std::max(maxV, layout.hSamp[c]);
    const int mcuRows = (height + maxV * DCTSIZE - 1) / (maxV * DCTSIZE);
    std::vector<JSAMPROW> rows[3];
    int rowsPerPlane[3] = {};
    for (int c = 0; c < planes.count; ++c) {
        rowsPerPlane[c] = layout.hSamp[c] * DCTSIZE;
        rows[c] = rowsOf(planes, c, mcuRows * rowsPerPlane[c]);
    }

    Bytes out{outputBufferFor(width, height, TJSAMP_444, planes.count), 0};
    Session s;
    s.src.err = jpeg_std_error(&s.srcErr);
    s.dst.err = jpeg_std_error(&s.dstErr);
    s.srcErr.error_exit = s.dstErr.error_exit = onError;
    s.srcErr.emit_message = s.dstErr.emit_message = onMessage;
    s.src.client_data = s.dst.client_data = &s;
    jpeg_create_decompress(&s.src);
    jpeg_create_compress(&s.dst);
    s.dest.pub.next_output_byte = out.buffer.data();
    s.dest.pub.free_in_buffer = out.buffer.size();
    s.dest.pub.init_destination = initDestination;
    s.dest.pub.empty_output_buffer = fullDestination;
    s.dest.pub.term_destination = termDestination;
    s.dst.dest = &s.dest.pub;
    const bool ok = run(s, source, width, height, planes, rows, rowsPerPlane);
    out.size = out.buffer.size() - s.dest.pub.free_in_buffer;
    jpeg_destroy_compress(&s.dst);
    jpeg_destroy_decompress(&s.src);
    if (!ok)
        throw cannotWrite(path);
    return out;
}

} // namespace zsv::imaging
