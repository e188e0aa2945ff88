#include "app/Icons.h"

namespace quelda::app {

// The PNGs rendered from the packaged SVG, carried in the program.
QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/%1x%1/quelda.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace quelda::app
