#pragma once

#include "tests/support/CoreTestMain.h"

#include <QString>
#include <QStringList>

#include <ostream>

// Bodies of main() for test executables that need Qt. Both make the offscreen platform the
// default, create a QApplication and run every GoogleTest test.
int RunWidgetTests(int argc, char** argv);
// Calls RequireNetworkLab(argv[0]) first: the process ends unless it runs inside the lab.
int RunNetworkLabTests(int argc, char** argv);

// GoogleTest prints Qt strings as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '{';
    for (qsizetype i = 0; i < list.size(); ++i)
        *os << (i ? ", \"" : "\"") << list[i].toStdString() << '"';
    *os << '}';
}
