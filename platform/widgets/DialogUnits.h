#pragma once

#include <QFont>
#include <QRect>

class QWidget;

// Dialog-unit geometry as a dialog template uses it: horizontal units are a quarter of the
// font's average character width, vertical units an eighth of its height.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    int X(int du) const;  // pixels for du horizontal units
    int Y(int du) const;  // pixels for du vertical units
    QRect Rect(int x, int y, int width, int height) const;
    void Place(QWidget* widget, int x, int y, int width, int height) const;

    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }

private:
    int baseX_ = 6;
    int baseY_ = 13;
};

// The font used for dialogs declared with "MS Sans Serif" 8 / "MS Shell Dlg" 8.
QFont DialogFont();
