#include "platform/widgets/DialogUnits.h"

#include <QFontMetrics>
#include <QWidget>

namespace {

// The 52 letters whose mean width is a font's average character width.
const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
constexpr int kAlphabetLength = 52;
constexpr int kDialogFontPoints = 8;

// du * base / divisor, rounded to the nearest pixel (half away from zero).
int Scale(int du, int base, int divisor)
{
    const long long product = static_cast<long long>(du) * base;
    const long long half = divisor / 2;
    return static_cast<int>(product >= 0 ? (product + half) / divisor : -((-product + half) / divisor));
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(kAlphabet);
    // Rounded mean width, as the platform computes it: (width / 26 + 1) / 2.
    const int averageWidth = (width / (kAlphabetLength / 2) + 1) / 2;
    if (averageWidth > 0)
        baseX_ = averageWidth;
    if (metrics.height() > 0)
        baseY_ = metrics.height();
}

int DialogUnits::X(int du) const
{
    return Scale(du, baseX_, 4);
}

int DialogUnits::Y(int du) const
{
    return Scale(du, baseY_, 8);
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const
{
    return QRect(X(x), Y(y), X(width), Y(height));
}

void DialogUnits::Place(QWidget* widget, int x, int y, int width, int height) const
{
    if (widget)
        widget->setGeometry(Rect(x, y, width, height));
}

QFont DialogFont()
{
    QFont font(QStringLiteral("Sans Serif"), kDialogFontPoints);
    font.setStyleHint(QFont::SansSerif);
    return font;
}
