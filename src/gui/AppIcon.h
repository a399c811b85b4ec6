#pragma once

#include <QIcon>

namespace tolmira {

// The program's icon, drawn like resources/tolmira.svg (the system has no
// SVG reader for window icons everywhere).
QIcon AppIcon();

}  // namespace tolmira
