#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>

// Bodies of main() for test executables that need Qt. Both make the offscreen platform the
// default, create a QApplication and run every GoogleTest test.
int RunWidgetTests(int argc, char** argv);
// Calls RequireNetworkLab(argv[0]) first: the process ends unless it runs inside the lab.
int RunNetworkLabTests(int argc, char** argv);

// Runs the Qt event loop until done() is true or timeoutMs have passed; returns done().
// done() is checked after every batch of events and at least every few milliseconds, so it
// may also do work (drain a peer).
bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the Qt event loop for periodMs (to see that nothing more arrives).
void RunEventsFor(int periodMs);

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
