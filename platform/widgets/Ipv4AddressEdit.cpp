#include "platform/widgets/Ipv4AddressEdit.h"

#include "protocol/TextParsers.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

constexpr int kOctets = 4;
constexpr int kMaxOctet = 255;
constexpr int kOctetDigits = 3;

// The value of an octet's text; -1 for an empty text.
int OctetValue(const QString& text)
{
    if (text.isEmpty())
        return -1;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::min(value, kMaxOctet) : kMaxOctet;
}

// Where the cursor lands in an octet that takes the focus from its neighbour.
enum class Landing { SelectAll, Start, End };

void FocusOctet(const std::array<QLineEdit*, 4>& octets, int index, Landing landing)
{
    if (index < 0 || index >= kOctets)
        return;
    QLineEdit* edit = octets[static_cast<size_t>(index)];
    edit->setFocus(Qt::OtherFocusReason);
    if (landing == Landing::SelectAll)
        edit->selectAll();
    else
        edit->setCursorPosition(landing == Landing::End ? static_cast<int>(edit->text().size()) : 0);
}

// An octet that takes no further digit: three of them, or a value whose next digit would
// pass 255.
bool IsFullOctet(const QString& text)
{
    return text.size() >= kOctetDigits || OctetValue(text) * 10 > kMaxOctet;
}

bool IsModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_AltGr
           || key == Qt::Key_Meta;
}

// One octet, edited as digits only. '.', a full octet and Right at its end move on to the
// next octet; Backspace and Left at its start move back to the end of the previous one. The
// '.' typed right after a full octet moved on is absorbed, so that "10.78.2.200" typed with
// its dots lands as typed.
class OctetEdit final : public QLineEdit {
public:
    // offset: -1 for the previous octet, +1 for the next; automatic: a full octet moved on.
    using Move = std::function<void(int offset, Landing landing, bool automatic)>;

    OctetEdit(QWidget* parent, Move move) : QLineEdit(parent), move_(std::move(move)) {}

    // The focus came here from a full octet: the next key, if it is '.', is the one that
    // octet's own dot.
    void AbsorbNextDot() { absorbDot_ = true; }

protected:
    void focusOutEvent(QFocusEvent* event) override
    {
        absorbDot_ = false;
        QLineEdit::focusOutEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // A modifier pressed on its own (Shift for '.' on some layouts) keeps the dot absorbed.
        if (IsModifierKey(event->key())) {
            QLineEdit::keyPressEvent(event);
            return;
        }
        const bool absorbDot = std::exchange(absorbDot_, false);
        const int end = static_cast<int>(text().size());
        // Shift, Ctrl and Alt arrows keep their own meaning (select, jump) inside the octet.
        const bool plainArrow = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (event->text() == QLatin1String(".")) {
            if (!absorbDot && !text().isEmpty())
                move_(+1, Landing::SelectAll, false);
            return;
        }
        if (event->key() == Qt::Key_Backspace && cursorPosition() == 0 && !hasSelectedText()) {
            move_(-1, Landing::End, false);
            return;
        }
        if (event->key() == Qt::Key_Right && plainArrow && cursorPosition() == end) {
            move_(+1, Landing::Start, false);
            return;
        }
        if (event->key() == Qt::Key_Left && plainArrow && cursorPosition() == 0) {
            move_(-1, Landing::End, false);
            return;
        }
        const QString before = text();
        QLineEdit::keyPressEvent(event);
        const bool typedDigit = event->text().size() == 1 && event->text().front().isDigit();
        if (typedDigit && text() != before && cursorPosition() == text().size() && IsFullOctet(text()))
            move_(+1, Landing::SelectAll, true);
    }

private:
    Move move_;
    bool absorbDot_ = false;
};

}  // namespace

Ipv4AddressEdit::Ipv4AddressEdit(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    frame->setBackgroundRole(QPalette::Base);
    frame->setAutoFillBackground(true);
    outer->addWidget(frame);

    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    const auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < kOctets; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), frame);
            dot->setAlignment(Qt::AlignCenter);
            row->addWidget(dot);
        }
        auto* edit = new OctetEdit(frame, [this, i](int offset, Landing landing, bool automatic) {
            const int next = i + offset;
            if (next < 0 || next >= kOctets)
                return;
            FocusOctet(octets_, next, landing);
            if (automatic)
                static_cast<OctetEdit*>(octets_[static_cast<size_t>(next)])->AbsorbNextDot();
        });
        edit->setFrame(false);
        edit->setAlignment(Qt::AlignCenter);
        edit->setMaxLength(kOctetDigits);
        edit->setValidator(digits);
        edit->setMinimumWidth(8);
        // The field is named by its label (a buddy of the field); each octet by its place.
        edit->setAccessibleName(QStringLiteral("octet %1 of %2").arg(i + 1).arg(kOctets));
        // The field is one Tab stop, entered at its first octet; a click still reaches any.
        if (i > 0)
            edit->setFocusPolicy(Qt::ClickFocus);
        row->addWidget(edit, 1);
        octets_[static_cast<size_t>(i)] = edit;

        connect(edit, &QLineEdit::textEdited, this, [edit](const QString& text) {
            bool ok = false;
            if (text.toInt(&ok) > kMaxOctet && ok)
                edit->setText(QString::number(kMaxOctet));
        });
        connect(edit, &QLineEdit::textChanged, this, &Ipv4AddressEdit::AddressChanged);
    }
    setFocusProxy(octets_[0]);
}

bool Ipv4AddressEdit::focusNextPrevChild(bool next)
{
    // Tab leaves the whole field: the first control after its last octet, or before its
    // first, that Tab can reach.
    QWidget* focus = window()->focusWidget();
    if (focus == nullptr || !isAncestorOf(focus))
        return QWidget::focusNextPrevChild(next);
    QWidget* edge = octets_[next ? kOctets - 1 : 0];
    const auto step = [next](QWidget* w) { return next ? w->nextInFocusChain() : w->previousInFocusChain(); };
    for (QWidget* test = step(edge); test != nullptr && test != edge; test = step(test)) {
        const bool reachable = (test->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && test->isEnabled()
                               && test->window() == window() && test->isVisibleTo(window());
        if (reachable && !isAncestorOf(test)) {
            test->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

uint32_t Ipv4AddressEdit::Address() const
{
    uint32_t address = 0;
    for (const QLineEdit* octet : octets_)
        address = (address << 8) | static_cast<uint32_t>(std::max(OctetValue(octet->text()), 0));
    return address;
}

void Ipv4AddressEdit::SetAddress(uint32_t address)
{
    for (int i = 0; i < kOctets; ++i) {
        const uint32_t value = (address >> (8 * (kOctets - 1 - i))) & 0xFFu;
        octets_[static_cast<size_t>(i)]->setText(QString::number(value));
    }
}

std::string Ipv4AddressEdit::Text() const
{
    return DottedIp(Address());
}

void Ipv4AddressEdit::SetText(const std::string& dotted)
{
    const std::array<int, 4> octets = DottedOctets(dotted);
    for (size_t i = 0; i < octets.size(); ++i)
        octets_[i]->setText(octets[i] < 0 ? QString() : QString::number(octets[i]));
}

void Ipv4AddressEdit::Clear()
{
    for (QLineEdit* octet : octets_)
        octet->clear();
}

bool Ipv4AddressEdit::IsBlank() const
{
    for (const QLineEdit* octet : octets_) {
        if (!octet->text().isEmpty())
            return false;
    }
    return true;
}
