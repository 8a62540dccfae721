#pragma once

#include "platform/widgets/DialogUnits.h"

#include <QWidget>

#include <map>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// A form's controls by their dialog id, as Control(id) finds them.
class FormControls {
public:
    // Names the control "id<N>" and keeps it under id; id 0 leaves it unnamed and not kept.
    void Keep(int id, QWidget* control);
    // nullptr for an id the form does not hold.
    QWidget* Control(int id) const;
    // The control with the given id as its class; nullptr when it is not one.
    template <typename Widget>
    Widget* Get(int id) const
    {
        return qobject_cast<Widget*>(Control(id));
    }

private:
    std::map<int, QWidget*> controls_;
};

// A control's place in dialog units: left, top, width, height.
struct DuRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Alignments are centred vertically unless they name a vertical alignment themselves.
struct LabelStyle {
    Qt::Alignment align = Qt::AlignLeft;
    Qt::TextFormat format = Qt::AutoText;
    bool wordWrap = false;
};

struct EditStyle {
    Qt::Alignment align = Qt::AlignLeft;
    bool readOnly = false;
    int maxLength = 0;  // characters; 0 keeps QLineEdit's own limit
};

struct ButtonStyle {
    bool isDefault = false;  // Enter presses it
};

// Makes the controls of one form on its parent widget: each placed in dialog units of the
// parent's font, named and kept by its id (0: a control no code refers to). Controls are
// made in the order of the calls, which is their tab order, each above those made before.
// Texts are single-byte (Latin-1).
class FormBuilder {
public:
    FormBuilder(QWidget& parent, FormControls& controls);

    const DialogUnits& Units() const { return du_; }

    QLabel* Label(int id, const char* text, DuRect at, const LabelStyle& style = {});
    QLabel* Label(const char* text, DuRect at, const LabelStyle& style = {}) { return Label(0, text, at, style); }
    QLineEdit* Edit(int id, DuRect at, const EditStyle& style = {});
    QPushButton* Button(int id, const char* text, DuRect at, const ButtonStyle& style = {});
    QCheckBox* Check(int id, const char* text, DuRect at);
    QRadioButton* Radio(int id, const char* text, DuRect at);
    QGroupBox* Group(int id, const char* text, DuRect at);

    // A control of a class of the window's own, made with the form's parent as its parent.
    template <typename Widget>
    Widget* Add(int id, Widget* control, DuRect at)
    {
        Place(id, control, at);
        return control;
    }

private:
    void Place(int id, QWidget* control, DuRect at);

    QWidget& parent_;
    FormControls& controls_;
    DialogUnits du_;
};
