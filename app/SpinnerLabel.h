#pragma once

#include <QPixmap>
#include <QStaticText>
#include <QWidget>

#include <map>

// The main window's spinner: one character centred at the top of its box. It paints every
// pixel of the box itself, over a copy of what lies behind it, so that a turn repaints this
// box alone, with no layout pass and nothing beneath it painted again.
class SpinnerLabel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpinnerLabel)
    // The character shown, as a label's text reads.
    Q_PROPERTY(QString text READ text)

public:
    explicit SpinnerLabel(char glyph, QWidget* parent = nullptr);

    char Glyph() const { return glyph_; }
    QString text() const;
    // Shows glyph; while off screen it is only kept, and painted on the return.
    void SetGlyph(char glyph);
    // Off screen: the window is hidden or minimised.
    void SetOnScreen(bool onScreen);

protected:
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the parent and the siblings beneath draw in this box.
    QPixmap RenderBehind() const;

    char glyph_;
    bool onScreen_ = true;
    bool stale_ = false;  // the glyph changed while off screen
    QPixmap behind_;      // null until painted, and again after a move or a change of look
    // Laid out once per character and font: a turn shapes no text.
    std::map<char, QStaticText> layouts_;
};
