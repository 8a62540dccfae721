#pragma once

#include <QIcon>

// The window's icon (32 x 32), used as both its large and small icon.
QIcon ClockIcon();
