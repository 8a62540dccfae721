#pragma once

#include <QIcon>

// The window's icon: every size the build rendered from resources/qvpcutility.svg, the
// picture the desktop entry shows. Used as both the large and the small icon.
QIcon ClockIcon();
