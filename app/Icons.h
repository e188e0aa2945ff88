// The program's icon, rendered from the packaged SVG (packaging/icons).
#pragma once

#include <QIcon>

namespace quelda::app {

QIcon AppIcon();

}  // namespace quelda::app
