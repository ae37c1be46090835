#include "session/QKSQrCode.h"

#include "platform/Error.h"

#include <QPainter>
#include <QRegion>

#include <qrencode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace zsv::qr {

namespace {

struct InputDeleter {
    void operator()(QRinput* p) const { QRinput_free(p); }
};
struct CodeDeleter {
    void operator()(QRcode* p) const { QRcode_free(p); }
};
using InputPtr = std::unique_ptr<QRinput, InputDeleter>;
using CodePtr = std::unique_ptr<QRcode, CodeDeleter>;

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isAlphanumeric(QChar c) {
    static const QString others = QStringLiteral(" $%*+-./:");
    return isDigit(c) || (c >= u'A' && c <= u'Z') || others.contains(c);
}

// Bytes as ISO-8859-1, the reader's default for byte mode, when the text fits it; else UTF-8.
QByteArray byteModeData(const QString& text) {
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return text.toUtf8();
    }
    return text.toLatin1();
}

QRencodeMode libraryMode(Mode m) {
    switch (m) {
    case Mode::Numeric:
        return QR_MODE_NUM;
    case Mode::Alphanumeric:
        return QR_MODE_AN;
    case Mode::Byte:
        break;
    }
    return QR_MODE_8;
}

Error encodeError(const QString& text) {
    const QString reason = errno == ERANGE ? QStringLiteral("testo troppo lungo")
                                           : QString::fromLocal8Bit(strerror(errno));
    return Error(QStringLiteral("Impossibile creare il QRCode di \"%1\": %2").arg(text, reason));
}

} // namespace

Mode chooseMode(const QString& text) {
    if (std::all_of(text.begin(), text.end(), isDigit))
        return Mode::Numeric;
    if (std::all_of(text.begin(), text.end(), isAlphanumeric))
        return Mode::Alphanumeric;
    return Mode::Byte;
}

Symbol::Symbol(int version, Mode mode, int symbolSize, std::vector<bool> dark)
    : version_(version), mode_(mode), symbolSize_(symbolSize), dark_(std::move(dark)) {}

bool Symbol::isDark(int row, int column) const {
    const int r = row - kQuietZone, c = column - kQuietZone;
    if (r < 0 || c < 0 || r >= symbolSize_ || c >= symbolSize_)
        return false;
    return dark_[std::size_t(r) * symbolSize_ + c];
}

Symbol encode(const QString& text) {
    // The input API, not QRcode_encodeString: the string API splits a text into several modes
    // by its own rules, and the one mode of the whole text is ours to choose.
    const Mode mode = chooseMode(text);
    const QByteArray data = mode == Mode::Byte ? byteModeData(text) : text.toLatin1();
    InputPtr input(QRinput_new2(0, QR_ECLEVEL_L));
    if (!input)
        throw encodeError(text);
    if (!data.isEmpty() &&
        QRinput_append(input.get(), libraryMode(mode), int(data.size()),
                       reinterpret_cast<const unsigned char*>(data.constData())) != 0)
        throw encodeError(text);
    CodePtr code(QRcode_encodeInput(input.get()));
    if (!code)
        throw encodeError(text);
    const int n = code->width;
    std::vector<bool> dark(std::size_t(n) * n);
    for (std::size_t i = 0; i < dark.size(); ++i)
        dark[i] = (code->data[i] & 1) != 0; // bit 0 is the module's colour
    return Symbol(code->version, mode, n, std::move(dark));
}

} // namespace zsv::qr

QImage CreaBitmapQrCode(const QString& text, int scale) {
    const zsv::qr::Symbol symbol = zsv::qr::encode(text);
    const int cols = symbol.size();
    const int rows = symbol.size();

    QImage bitmap(cols * scale, rows * scale, QImage::Format_RGB32);
    bitmap.fill(QColor(255, 255, 255));

    // Edges of the drawing area, right and bottom exclusive.  The area is the largest square
    // centred in the bitmap, trimmed to a whole number of modules; with a bitmap made to measure
    // as here both steps leave it whole.
    int left = 0, top = 0, right = bitmap.width(), bottom = bitmap.height();
    const int width = right - left, height = bottom - top;
    if (height < width) {
        const int d = width - height;
        left += d / 2;
        right -= d / 2 + d % 2;
    } else if (width < height) {
        const int d = height - width;
        top += d / 2;
        bottom -= d / 2 + d % 2;
    }
    const int mw = (right - left) / cols;
    const int mh = (bottom - top) / rows;
    const int remX = (right - left) % cols;
    const int remY = (bottom - top) % rows;
    left += remX / 2;
    right -= remX / 2 + remX % 2;
    top += remY / 2;
    bottom -= remY / 2 + remY % 2;

    // Each row's dark runs become one rectangle each; a run never carries over to the next row.
    QRegion darkArea;
    for (int r = 0; r < rows; ++r) {
        const int cellTop = top + r * mh;
        int cellLeft = left;
        int runLeft = cellLeft, runRight = cellLeft;
        for (int c = 0; c < cols; ++c) {
            if (symbol.isDark(r, c)) {
                runRight = cellLeft + mw;
            } else {
                if (runRight > runLeft)
                    darkArea += QRect(runLeft, cellTop, runRight - runLeft, mh);
                runLeft = runRight = cellLeft + mw;
            }
            cellLeft += mw;
        }
        if (runRight > runLeft)
            darkArea += QRect(runLeft, cellTop, runRight - runLeft, mh);
    }

    QPainter painter(&bitmap);
    for (const QRect& rect : darkArea)
        painter.fillRect(rect, QColor(0, 0, 0));
    return bitmap;
}
