/*
 * Turns a picture into the bytes of a bitmap file in memory. All sizes are worked out first
 * because the headers state them; then the headers, the colour table for 8 bits and the padded
 * rows are appended in file order.
 */
#include "Strivel/Strivel/View/ScreenBitmap.h"

#include "Shared/Bytes.h"

namespace {
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
}  // namespace

std::string ScreenBitmapBytes(const QImage& picture, int bitsPerPixel) {
    if (picture.isNull() || (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)) return {};
    const int width = picture.width(), height = picture.height();
    const uint32_t colours = bitsPerPixel <= 8 ? 1u << bitsPerPixel : 0;
    // Rounds a row up to whole 32-bit words: 5 pixels at 24 bits are 15 bytes and take 16.
    const uint32_t rowSize = ((uint32_t(width) * uint32_t(bitsPerPixel) + 31) / 32) * 4;
    const uint32_t imageSize = rowSize * uint32_t(height);
    // At 8 bits this is 14 + 40 + 4 * 256 = 1078; without a table it is 54.
    const uint32_t pixelOffset = kFileHeaderSize + kInfoHeaderSize + 4 * colours;

    QImage pixels;
    if (bitsPerPixel == 8) pixels = picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    else pixels = picture.convertToFormat(QImage::Format_RGB32);

    strivel::ByteWriter w;
    w.U8('B').U8('M').U32LE(pixelOffset + imageSize).U32LE(0).U32LE(pixelOffset);
    w.U32LE(kInfoHeaderSize).I32LE(width).I32LE(height).U16LE(1).U16LE(uint16_t(bitsPerPixel)).U32LE(0);
    w.U32LE(imageSize).I32LE(0).I32LE(0).U32LE(0).U32LE(0);
    std::string out = w.Str();
    if (colours) {
        const QList<QRgb> table = pixels.colorTable();
        for (uint32_t i = 0; i < colours; ++i) {
            // A shorter table is filled up with black, since the pixel offset counts all 256
            // entries.
            const QRgb c = i < uint32_t(table.size()) ? table[int(i)] : 0;
            out += char(qBlue(c));
            out += char(qGreen(c));
            out += char(qRed(c));
            out += '\0';
        }
    }
    out.reserve(out.size() + imageSize);
    for (int y = height - 1; y >= 0; --y) {
        const uchar* line = pixels.constScanLine(y);
        std::string row;
        if (bitsPerPixel == 8) {
            row.assign(reinterpret_cast<const char*>(line), size_t(width));
        } else {
            const auto* px = reinterpret_cast<const QRgb*>(line);
            for (int x = 0; x < width; ++x) {
                row += char(qBlue(px[x]));
                row += char(qGreen(px[x]));
                row += char(qRed(px[x]));
                if (bitsPerPixel == 32) row += '\0';
            }
        }
        // Adds the zero padding that imageSize already includes.
        row.resize(rowSize, '\0');
        out += row;
    }
    return out;
}
