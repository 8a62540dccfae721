#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

// Runs fn on context's thread (the user-interface thread) from any thread; dropped if
// context is destroyed first.
template <typename Fn>
void PostToUi(QObject* context, Fn&& fn)
{
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
}
