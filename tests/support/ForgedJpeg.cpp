/*
 * Builds JPEG inputs whose headers overstate the decoding work. forgedProgressive compresses a
 * uniform 64 x 64 image as progressive with libjpeg-turbo, writes the claimed size into the frame
 * header and pads the file. withRepeatedScan finds the end of the first scan's data and inserts
 * copies of that whole scan there.
 */
#include "support/ForgedJpeg.h"

#include <turbojpeg.h>

#include <stdexcept>
#include <vector>

namespace testsupport {

QByteArray forgedProgressive(int w, int h) {
    std::vector<unsigned char> px(64 * 64 * 3, 200);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows are width × 3 bytes. 4:4:4 at quality 90 with the progressive flag
    // produces the SOF2 header that is searched for next.
    tjCompress2(tj, px.data(), 64, 0, 64, TJPF_RGB, &out, &size, TJSAMP_444, 90,
                TJFLAG_PROGRESSIVE);
    QByteArray jpeg(reinterpret_cast<const char*>(out), qsizetype(size));
    tjFree(out);
    tjDestroy(tj);
    const qsizetype sof = jpeg.indexOf(QByteArrayLiteral("\xFF\xC2"));
    if (sof < 0)
        throw std::runtime_error("no progressive frame header");
    // In a JPEG frame header, height and width are 16-bit big-endian values 5 and 7 bytes after
    // the marker, so only sizes up to 65535 can be written.
    jpeg[sof + 5] = char(h >> 8);
    jpeg[sof + 6] = char(h & 0xFF);
    jpeg[sof + 7] = char(w >> 8);
    jpeg[sof + 8] = char(w & 0xFF);
    // One bit per 8 x 8 block: for 8000 x 8000 that is 1000 × 1000 / 8 + 64 = 125064 bytes.
    const qsizetype need = qsizetype(w / 8) * (h / 8) / 8 + 64;
    while (jpeg.size() < need)
        jpeg.append('\x11');
    return jpeg;
}

QByteArray withRepeatedScan(QByteArray jpeg, int scans) {
    const qsizetype sos = jpeg.indexOf(QByteArrayLiteral("\xFF\xDA"));
    if (sos < 0)
        throw std::runtime_error("no scan");
    // The scan's data ends at the first marker that is not a stuffed zero or a restart.
    qsizetype end = sos + 2;
    for (;;) {
        // 0xFF followed by 0 is a stuffed data byte, and 0xD0 to 0xD7 are restart markers; any
        // other follower ends the scan.
        end = jpeg.indexOf(char(0xFF), end + 1);
        if (end < 0)
            throw std::runtime_error("scan without an end");
        const uchar next = uchar(jpeg[end + 1]);
        if (next != 0 && !(next >= 0xD0 && next <= 0xD7))
            break;
    }
    const QByteArray scan = jpeg.mid(sos, end - sos);
    QByteArray flood;
    flood.reserve(scan.size() * scans);
    for (int i = 0; i < scans; ++i)
        flood.append(scan);
    // The copies go right after the first scan's data, before whatever marker followed it.
    return jpeg.insert(end, flood);
}

} // namespace testsupport
