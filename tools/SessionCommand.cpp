// session: reads the pairing QR Code a viewer shows, from a photo or a screenshot of it.
#include "CommandLine.h"
#include "Commands.h"

#include "platform/Error.h"

#include <ZXing/ReadBarcode.h>

#include <QFileInfo>
#include <QImage>

using zsv::Error;

namespace zsctl {

namespace {
// A viewer's session code is this prefix followed by the session number in decimal; any other QR
// text is rejected below.
const QString kPrefix = QStringLiteral("QKSSESSVIEWER");
}

int runSession(const QStringList& args) {
    const CommandLine cl(args, {}, 1);
    const QString file = cl.positionals().first();
    if (!QFileInfo(file).isFile())
        throw Error(QStringLiteral("file %1 non trovato").arg(file));
    const QImage image(file);
    if (image.isNull())
        throw Error(QStringLiteral("%1 non è un'immagine leggibile").arg(file));
    // Eight-bit grayscale gives one byte per pixel, as ZXing's Lum format reads it; bytesPerLine
    // is passed as the row stride because Qt pads each scanline to a multiple of four bytes.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                ZXing::ImageFormat::Lum, int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) {
        printError(QStringLiteral("zolscanctl session: nessun QR Code trovato in %1").arg(file));
        return 1;
    }
    const QString text = QString::fromStdString(result.text());
    // The decoded text is printed before it is checked, so even a foreign QR Code shows what it
    // holds.
    printLine(text);
    bool ok = false;
    // For "QKSSESSVIEWER42" the rest "42" parses to 42 with ok true; without the prefix, or with a
    // non-numeric rest, ok stays false.
    const qint64 session = text.startsWith(kPrefix) ? text.mid(kPrefix.size()).toLongLong(&ok) : 0;
    if (!ok) {
        printError(
            QStringLiteral("zolscanctl session: il QR Code non è di una sessione del viewer"));
        return 1;
    }
    printLine(QString::number(session));
    return 0;
}

} // namespace zsctl
