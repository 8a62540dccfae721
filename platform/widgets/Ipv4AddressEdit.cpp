#include "platform/widgets/Ipv4AddressEdit.h"

#include "protocol/TextParsers.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <algorithm>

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

// Octets are edited as digits only; '.', moves on and Backspace in an empty octet moves back.
class OctetKeys final : public QObject {
public:
    OctetKeys(std::array<QLineEdit*, 4>& octets, QObject* parent) : QObject(parent), octets_(octets) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int index = indexOf(watched);
        if (index < 0)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        QLineEdit* edit = octets_[static_cast<size_t>(index)];
        if (key->text() == QLatin1String(".")) {
            if (!edit->text().isEmpty() && !edit->hasSelectedText())
                focusOctet(index + 1);
            return true;
        }
        if (key->key() == Qt::Key_Backspace && edit->cursorPosition() == 0 && !edit->hasSelectedText()) {
            focusOctet(index - 1, false);
            return true;
        }
        if (key->key() == Qt::Key_Right && edit->cursorPosition() == edit->text().size()) {
            focusOctet(index + 1, false);
            return index + 1 < kOctets;
        }
        if (key->key() == Qt::Key_Left && edit->cursorPosition() == 0) {
            focusOctet(index - 1, false, true);
            return index > 0;
        }
        return false;
    }

private:
    int indexOf(QObject* watched) const
    {
        for (int i = 0; i < kOctets; ++i) {
            if (octets_[static_cast<size_t>(i)] == watched)
                return i;
        }
        return -1;
    }

    void focusOctet(int index, bool selectAll = true, bool atEnd = true)
    {
        if (index < 0 || index >= kOctets)
            return;
        QLineEdit* edit = octets_[static_cast<size_t>(index)];
        edit->setFocus(Qt::OtherFocusReason);
        if (selectAll)
            edit->selectAll();
        else
            edit->setCursorPosition(atEnd ? static_cast<int>(edit->text().size()) : 0);
    }

    std::array<QLineEdit*, 4>& octets_;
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
    auto* keys = new OctetKeys(octets_, this);
    const auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    for (int i = 0; i < kOctets; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), frame);
            dot->setAlignment(Qt::AlignCenter);
            row->addWidget(dot);
        }
        auto* edit = new QLineEdit(frame);
        edit->setFrame(false);
        edit->setAlignment(Qt::AlignCenter);
        edit->setMaxLength(kOctetDigits);
        edit->setValidator(digits);
        edit->setMinimumWidth(8);
        edit->installEventFilter(keys);
        row->addWidget(edit, 1);
        octets_[static_cast<size_t>(i)] = edit;

        connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            QLineEdit* octet = octets_[static_cast<size_t>(i)];
            bool ok = false;
            if (text.toInt(&ok) > kMaxOctet && ok)
                octet->setText(QString::number(kMaxOctet));
            if (octet->text().size() == kOctetDigits && i + 1 < kOctets) {
                QLineEdit* next = octets_[static_cast<size_t>(i + 1)];
                next->setFocus(Qt::OtherFocusReason);
                next->selectAll();
            }
        });
        connect(edit, &QLineEdit::textChanged, this, &Ipv4AddressEdit::AddressChanged);
    }
    setFocusProxy(octets_[0]);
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
