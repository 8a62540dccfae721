#include "app/CHListBox.h"

#include "platform/widgets/DialogUnits.h"
#include "platform/core/Text.h"
#include "protocol/TextParsers.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// The width of a thin window border; three of them are added to a row's width.
constexpr int kBorderPixels = 1;
// Beyond the last tab stop, tabs fall on multiples of this many average character widths.
constexpr int kDefaultTabChars = 8;
// Space left of the first field, as a list box leaves it.
constexpr int kTextMarginPixels = 2;

// Draws a row's tab-separated fields at the list's tab stops.
class TabStopDelegate final : public QStyledItemDelegate {
public:
    explicit TabStopDelegate(CHListBox* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QString row = opt.text;
        opt.text.clear();
        const QWidget* widget = opt.widget;
        QStyle* style = widget != nullptr ? widget->style() : nullptr;
        if (style != nullptr)
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        painter->save();
        const bool selected = (opt.state & QStyle::State_Selected) != 0;
        painter->setPen(opt.palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(opt.font);
        painter->setClipRect(opt.rect);
        const QStringList fields = row.split(QLatin1Char('\t'));
        const std::vector<int> positions = list_->FieldPositions(row);
        const int left = opt.rect.left() + kTextMarginPixels;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            const QRect place(left + positions[static_cast<size_t>(i)], opt.rect.top(),
                              std::max(1, opt.fontMetrics.horizontalAdvance(fields[i]) + 1), opt.rect.height());
            painter->drawText(place, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fields[i]);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return {list_->HorizontalExtent(), option.fontMetrics.height()};
    }

private:
    CHListBox* list_;
};

}  // namespace

CHListBox::CHListBox(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new TabStopDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTextElideMode(Qt::ElideNone);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        if (!programmatic_)
            emit SelChange();
    });
}

CHListBox::~CHListBox() = default;

int CHListBox::AddRow(const std::string& row)
{
    auto* item = new QListWidgetItem(Latin1(row));
    addItem(item);
    return static_cast<int>(count()) - 1;
}

int CHListBox::AddLines(const std::string& text)
{
    int last = -1;
    for (const std::string& row : ListRows(text)) {
        last = AddRow(row);
        if (last >= 0)
            UpdateExtent(row);
    }
    return last;
}

void CHListBox::UpdateExtent(const std::string& row)
{
    const int width = RowWidth(Latin1(row)) + 3 * kBorderPixels;
    if (width > extent_) {
        extent_ = width;
        SetHorizontalExtent(width);
    }
}

void CHListBox::ResetContent()
{
    programmatic_ = true;
    clear();
    programmatic_ = false;
    extent_ = 0;
}

void CHListBox::SetTabStops(const std::vector<int>& dialogUnits)
{
    const DialogUnits units(font());
    tabStops_.clear();
    for (int du : dialogUnits)
        tabStops_.push_back(units.X(du));
    viewport()->update();
}

void CHListBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        advancesValid_ = false;
    QListWidget::changeEvent(event);
}

void CHListBox::MakeAdvances() const
{
    if (advancesValid_)
        return;
    const QFontMetrics metrics(font());
    for (size_t c = 0; c < advances_.size(); ++c)
        advances_[c] = metrics.horizontalAdvance(QChar(static_cast<char16_t>(c)));
    defaultTab_ = std::max(1, kDefaultTabChars * metrics.averageCharWidth());
    advancesValid_ = true;
}

int CHListBox::TextWidth(QStringView text) const
{
    MakeAdvances();
    int width = 0;
    for (const QChar c : text) {
        width += c.unicode() < advances_.size() ? advances_[c.unicode()]
                                                 : QFontMetrics(font()).horizontalAdvance(c);
    }
    return width;
}

int CHListBox::Layout(const QString& row, std::vector<int>* positions) const
{
    MakeAdvances();
    int x = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype tab = row.indexOf(QLatin1Char('\t'), start);
        const qsizetype end = tab < 0 ? row.size() : tab;
        if (positions != nullptr)
            positions->push_back(x);
        x += TextWidth(QStringView(row).mid(start, end - start));
        if (tab < 0)
            return x;
        const auto next = std::upper_bound(tabStops_.begin(), tabStops_.end(), x);
        x = next != tabStops_.end() ? *next : (x / defaultTab_ + 1) * defaultTab_;
        start = tab + 1;
    }
}

std::vector<int> CHListBox::FieldPositions(const QString& row) const
{
    std::vector<int> positions;
    Layout(row, &positions);
    return positions;
}

int CHListBox::RowWidth(const QString& row) const
{
    return Layout(row, nullptr);
}

void CHListBox::SetHorizontalExtent(int pixels)
{
    horizontalExtent_ = pixels;
    scheduleDelayedItemsLayout();
}

void CHListBox::SelectRow(int row)
{
    programmatic_ = true;
    if (row < 0 || row >= count())
        clearSelection();
    else
        setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    programmatic_ = false;
}

int CHListBox::SelectedRow() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : row(selected.front());
}

std::string CHListBox::RowText(int index) const
{
    const QListWidgetItem* entry = item(index);
    return entry != nullptr ? Bytes(entry->text()) : std::string();
}
