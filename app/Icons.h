// The program's icon and the navigation bar's icons, drawn at run time.
#pragma once

#include <QIcon>

namespace quelda::app {

QIcon AppIcon();

}  // namespace quelda::app
