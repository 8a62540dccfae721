#pragma once

#include <QImage>

// Bitmap 143 of the About box: a 770 x 770 one-bit clock face drawn for this utility,
// embedded in the program (resources/about_clock.xbm, made by resources/make_about_picture.py).
// Black on white; the image shares the embedded bits.
QImage AboutPicture();
