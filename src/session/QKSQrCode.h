#pragma once
// QR Code of a text as a bitmap, for the phone app to read.  Error-correction level L, quiet zone
// of 4 modules, the smallest version that holds the text, and one mode for the whole text:
// numeric when it is all digits, else alphanumeric when every character is in that set, else
// bytes.  Failures (a text too long for any symbol) are zsv::Error.
#include <QImage>
#include <QString>

#include <vector>

namespace zsv::qr {

constexpr int kQuietZone = 4;

enum class Mode { Numeric, Alphanumeric, Byte };

Mode chooseMode(const QString& text);

// The modules of an encoded symbol with its quiet zone.
class Symbol {
public:
    Symbol(int version, Mode mode, int symbolSize, std::vector<bool> dark);
    int version() const { return version_; }
    Mode mode() const { return mode_; }
    // Modules per side, quiet zone on both sides included.
    int size() const { return symbolSize_ + 2 * kQuietZone; }
    // Row and column count within size(); quiet-zone modules are light.
    bool isDark(int row, int column) const;

private:
    int version_;
    Mode mode_;
    int symbolSize_;
    std::vector<bool> dark_; // symbolSize_ x symbolSize_, by rows
};

Symbol encode(const QString& text);

} // namespace zsv::qr

// A new bitmap with the QR Code of the text, each module scale x scale pixels: black modules
// on white, (modules + 8) x scale pixels on each side.
QImage CreaBitmapQrCode(const QString& text, int scale = 10);
