#pragma once

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "platform/widgets/ControlName.h"
#include "tests/support/CoreTestMain.h"
#include "tests/support/TestFiles.h"

// The test executable's QApplication: the running one, else one made on first use (offscreen
// unless the environment says otherwise). The user's settings are a scratch folder's.
inline QApplication& TestApplication()
{
    KeepSettingsInScratchFolder();
    static int argc = 1;
    static char name[] = "qv-app-test";
    static char* argv[] = {name, nullptr};
    if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *running;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

// The lines of the log file without their 20-character time stamps.
inline std::vector<std::string> LogTexts(const std::string& contents)
{
    std::vector<std::string> texts;
    std::istringstream in(contents);
    std::string line;
    while (std::getline(in, line))
        texts.push_back(line.size() >= 20 ? line.substr(20) : line);
    return texts;
}

// The window's own control with objectName "id<N>" that has the property (not a control of
// a dialog it owns, which may reuse the id); null when there is none.
inline QWidget* OwnControl(QWidget& window, int id, const char* property = "text")
{
    for (QWidget* control : window.findChildren<QWidget*>(QStringLiteral("id%1").arg(id))) {
        if (control->window() == &window && control->property(property).isValid())
            return control;
    }
    return nullptr;
}

// The single-byte text of the window's own label with objectName "id<N>": a QLabel, or a
// widget with a text property as the spinner has.
inline std::string LabelText(QWidget& window, int id)
{
    const QWidget* label = OwnControl(window, id);
    if (label == nullptr) {
        ADD_FAILURE() << "no label id" << id;
        return {};
    }
    const QVariant text = label->property("text");
    const QByteArray bytes = text.toString().toLatin1();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}
