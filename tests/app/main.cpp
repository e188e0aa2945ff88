// The window's tests run on Qt's offscreen platform with a real application
// object, set up as the program sets it up.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/Application.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  quelda::app::SetUpApplication(app);
  return RUN_ALL_TESTS();
}
