/*
 * Makes the widgets of a form on a parent and places them in dialog units measured from the
 * parent's font. Widgets with a nonzero id are also kept in a FormControls map under the object
 * name "id<N>". Each typed maker sets up its widget and then goes through Add and Place, so every
 * control is placed and kept the same way.
 */
#include "platform/widgets/FormBuilder.h"

#include "platform/widgets/ControlName.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

Qt::Alignment CentredVertically(Qt::Alignment align)
{
    // An explicit vertical alignment is kept; otherwise AlignVCenter is added, so AlignLeft
    // becomes AlignLeft | AlignVCenter.
    return (align & Qt::AlignVertical_Mask) ? align : align | Qt::AlignVCenter;
}

}  // namespace

void FormControls::Keep(int id, QWidget* control)
{
    if (id == 0)
        return;
    control->setObjectName(ControlName(id));
    // A later Keep with the same id replaces the map entry; the earlier control keeps its name.
    controls_[id] = control;
}

QWidget* FormControls::Control(int id) const
{
    const auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second;
}

FormBuilder::FormBuilder(QWidget& parent, FormControls& controls)
    : parent_(parent), controls_(controls), du_(parent.font())
{
}

void FormBuilder::Place(int id, QWidget* control, DuRect at)
{
    du_.Place(control, at.x, at.y, at.width, at.height);
    controls_.Keep(id, control);
}

QLabel* FormBuilder::Label(int id, const char* text, DuRect at, const LabelStyle& style)
{
    auto* label = new QLabel(QString::fromLatin1(text), &parent_);
    label->setTextFormat(style.format);
    label->setAlignment(CentredVertically(style.align));
    label->setWordWrap(style.wordWrap);
    return Add(id, label, at);
}

QLineEdit* FormBuilder::Edit(int id, DuRect at, const EditStyle& style)
{
    auto* edit = new QLineEdit(&parent_);
    edit->setAlignment(CentredVertically(style.align));
    edit->setReadOnly(style.readOnly);
    // A maxLength of zero or less leaves QLineEdit's own limit.
    if (style.maxLength > 0)
        edit->setMaxLength(style.maxLength);
    return Add(id, edit, at);
}

QPushButton* FormBuilder::Button(int id, const char* text, DuRect at, const ButtonStyle& style)
{
    auto* button = new QPushButton(QString::fromLatin1(text), &parent_);
    button->setDefault(style.isDefault);
    return Add(id, button, at);
}

QCheckBox* FormBuilder::Check(int id, const char* text, DuRect at)
{
    return Add(id, new QCheckBox(QString::fromLatin1(text), &parent_), at);
}

QRadioButton* FormBuilder::Radio(int id, const char* text, DuRect at)
{
    return Add(id, new QRadioButton(QString::fromLatin1(text), &parent_), at);
}

QGroupBox* FormBuilder::Group(int id, const char* text, DuRect at)
{
    return Add(id, new QGroupBox(QString::fromLatin1(text), &parent_), at);
}
