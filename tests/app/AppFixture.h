// A main window for one test: its own settings file in a fresh folder, the
// scripted boxes, and helpers to reach controls by object name.
#pragma once

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "app/MainWindow.h"
#include "tests/app/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

namespace quelda::test {

class WindowTest : public ::testing::Test {
 protected:
  // Creates the window (not shown) over the settings file in Dir().
  app::TMainWindow& Open(std::vector<std::string> arguments = {}) {
    fForm = std::make_unique<app::TMainWindow>(
        prompts, app::TMainWindow::Options{SettingsFile(), std::move(arguments)});
    return *fForm;
  }
  // Creates and shows it, and waits until it is exposed.
  app::TMainWindow& Show() {
    app::TMainWindow& form = fForm ? *fForm : Open();
    form.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
    return form;
  }
  // Destroys the window, which writes its placement.
  void Destroy() { fForm.reset(); }

  app::TMainWindow& Form() { return *fForm; }
  QString SettingsFile() const { return QString::fromStdString(dir / "quelda.ini"); }
  std::string Path(const std::string& name) const { return dir / name; }
  QString QPath(const std::string& name) const { return QString::fromStdString(dir / name); }

  template <class T = QWidget>
  T* Find(const char* name) {
    T* w = fForm->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // Runs the event loop until the window's job has finished, and the job
  // its end started (a shred's run after its judgement).
  void WaitForJob() {
    while (fForm->Runner().IsBusy()) {
      QSignalSpy done(&fForm->Runner(), &app::TJobRunner::finished);
      ASSERT_TRUE(done.wait(60000));
    }
  }

  TempDir dir;
  ScriptedPrompts prompts;

 private:
  std::unique_ptr<app::TMainWindow> fForm;
};

}  // namespace quelda::test
