// The run dialog of the tools menu: one command line, started detached and
// without a shell; a file, folder or address opens through the desktop's
// opener.
#pragma once

#include <QDialog>

#include <functional>

#include "tools/Launch.h"

class QComboBox;
class QPushButton;

namespace quelda::app {

class TRunDialog : public QDialog {
  Q_OBJECT

 public:
  // Titled "Quelda" with `icon` (the program's); starts through `spawn`.
  TRunDialog(const QIcon& icon, tools::Spawner spawn, QWidget* parent = nullptr);

  QComboBox* Command() const { return fCommand; }
  QPushButton* OkButton() const { return fOk; }

  // Shows a failure to the user: a warning box by default.
  std::function<void(const QString& text)> ShowFailure;

  // Starts what is typed; closes the dialog when it started, otherwise shows
  // why and stays open.
  void Run();

 private:
  void Browse();

  tools::Spawner fSpawn;
  QComboBox* fCommand;
  QPushButton* fOk;
};

}  // namespace quelda::app
