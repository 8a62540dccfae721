#pragma once

// Typing as a user's keyboard does it: each key goes to the widget that has the focus then.
// Link Qt6::Test.

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <string>

// Types the text key by key into whichever widget has the focus at each key (the window
// must be shown and active); stops when nothing has the focus.
inline void TypeKeys(const std::string& text)
{
    for (const char c : text) {
        QWidget* focus = QApplication::focusWidget();
        if (focus == nullptr)
            return;
        QTest::keyClick(focus, c);
    }
}
