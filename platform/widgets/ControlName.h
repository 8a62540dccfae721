#pragma once

#include <QString>

// The object name of a dialog control with a numeric id ("id1001"): tests find controls
// by it.
inline QString ControlName(int id)
{
    return QStringLiteral("id%1").arg(id);
}
