/*
 * Start-up helpers for the process and its QApplication: one stops the process leaving a memory
 * image, one builds the interface font from a list of fallback families, and one names the
 * application, sets that font and loads Qt's Chinese texts.
 */
#include "app/Application.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quelda::app {

void ForbidCoreDumps() {
  // Both the soft and the hard limit are zero, so an unprivileged process cannot raise the limit
  // again later.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

QFont InterfaceFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                    QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("SimSun")});
  font.setPixelSize(12);
  return font;
}

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Quelda"));
  QApplication::setApplicationDisplayName(QString());
  QApplication::setApplicationVersion(QStringLiteral("3.3"));
  QApplication::setFont(InterfaceFont());
  // Parented to app, so it lives as long as the application; it is installed only if the qtbase
  // catalogue for zh_CN loads from Qt's translations folder, and otherwise Qt's own texts stay
  // untranslated.
  auto* qt = new QTranslator(&app);
  if (qt->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(qt);
}

}  // namespace quelda::app
