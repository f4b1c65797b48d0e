#pragma once

// The screen picture's file: a bitmap file header, the 40-byte information
// header, the colour table (for 8 bits a pixel or fewer) and the pixels,
// bottom row first, each row padded to 4 bytes. Integers little-endian.

#include <QImage>

#include <string>

// The file's bytes for the picture at `bitsPerPixel` (8, 24 or 32); empty for a null picture.
std::string ScreenBitmapBytes(const QImage& picture, int bitsPerPixel);
