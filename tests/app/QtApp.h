// The one QApplication of the app tests, on the offscreen platform unless
// another is asked for.
#pragma once

#include <QApplication>

namespace quelda::test {

inline QApplication& EnsureApplication() {
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

}  // namespace quelda::test
