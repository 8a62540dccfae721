#include "app/AboutPicture.h"

#include "resources/about_clock.xbm"

QImage AboutPicture()
{
    constexpr int kBytesPerLine = (about_clock_width + 7) / 8;
    QImage picture(about_clock_bits, about_clock_width, about_clock_height, kBytesPerLine, QImage::Format_MonoLSB);
    // XBM bits: 0 = white, 1 = black.
    picture.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    return picture;
}
