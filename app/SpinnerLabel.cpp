/*
 * Draws a single character over a cached copy of whatever lies beneath it, so that a glyph change
 * redraws only this widget. While the window is on screen, SetGlyph paints at once. While it is
 * off screen, SetGlyph only marks the glyph stale, and SetOnScreen asks for a paint when the
 * window returns. paintEvent rebuilds the cached background when it is null or its size or pixel
 * ratio no longer fits. moveEvent and the look-changing events clear that copy, and a font change
 * empties the per-character layout cache.
 */
#include "app/SpinnerLabel.h"

#include <QEvent>
#include <QPainter>

SpinnerLabel::SpinnerLabel(char glyph, QWidget* parent) : QWidget(parent), glyph_(glyph)
{
    // Every pixel is painted here, so Qt paints nothing beneath the box for a turn.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QString SpinnerLabel::text() const
{
    return QString(QLatin1Char(glyph_));
}

void SpinnerLabel::SetGlyph(char glyph)
{
    if (glyph == glyph_)
        return;
    glyph_ = glyph;
    // Painted at once, within the timer's wake-up: an update would post a request that wakes
    // the event loop a second time for every turn.
    if (onScreen_)
        repaint();
    else
        stale_ = true;
}

void SpinnerLabel::SetOnScreen(bool onScreen)
{
    onScreen_ = onScreen;
    if (onScreen_ && stale_) {
        stale_ = false;
        update();
    }
}

QPixmap SpinnerLabel::RenderBehind() const
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap is in device pixels: a 20x30 box at ratio 2 gives 40x60. Its device-independent
    // size stays 20x30, which is what paintEvent compares against.
    QPixmap behind(size() * ratio);
    behind.setDevicePixelRatio(ratio);
    behind.fill(Qt::transparent);
    QWidget* parent = parentWidget();
    if (parent == nullptr)
        return behind;
    // Only the parent's own background under this box is drawn here; siblings are added by the
    // loop below.
    parent->render(&behind, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground);
    // Children are kept in stacking order: those after this one lie above it.
    for (QObject* child : parent->children()) {
        if (child == this)
            break;
        auto* sibling = qobject_cast<QWidget*>(child);
        if (sibling == nullptr || !sibling->isVisibleTo(parent) || !sibling->geometry().intersects(geometry()))
            continue;
        const QRect overlap = sibling->geometry().intersected(geometry());
        // The target is the overlap's corner in this box's coordinates, and the source is in the
        // sibling's. With this box at (100,10) and a sibling at (90,0), an overlap starting at
        // (100,10) lands at (0,0) and is read from (10,10) in the sibling.
        sibling->render(&behind, overlap.topLeft() - pos(), QRegion(overlap.translated(-sibling->pos())));
    }
    return behind;
}

void SpinnerLabel::paintEvent(QPaintEvent*)
{
    // A new screen scale or a resize also forces a fresh copy, since the old one would no longer
    // line up pixel for pixel.
    if (behind_.isNull() || behind_.deviceIndependentSize() != QSizeF(size())
        || behind_.devicePixelRatio() != devicePixelRatioF())
        behind_ = RenderBehind();
    auto found = layouts_.find(glyph_);
    if (found == layouts_.end()) {
        QStaticText layout(text());
        layout.setTextFormat(Qt::PlainText);
        layout.prepare(QTransform(), font());
        found = layouts_.emplace(glyph_, layout).first;
    }
    const QStaticText& layout = found->second;
    QPainter painter(this);
    painter.drawPixmap(0, 0, behind_);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    // The glyph is centred across the width and top-aligned; a glyph wider than the box gets a
    // negative x.
    painter.drawStaticText(QPointF((width() - layout.size().width()) / 2, 0), layout);
}

void SpinnerLabel::moveEvent(QMoveEvent* event)
{
    behind_ = QPixmap();
    QWidget::moveEvent(event);
}

void SpinnerLabel::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
        // Cached layouts were prepared with the old font, so they are rebuilt on demand.
        layouts_.clear();
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ActivationChange:
    case QEvent::EnabledChange:
        // Each of these can change what the parent draws behind the box, so the next paint takes a
        // new copy.
        behind_ = QPixmap();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}
