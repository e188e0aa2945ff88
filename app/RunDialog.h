// The run dialog of the tools menu: one command line, started detached and
// without a shell; a file, folder or address opens through the desktop's
// opener.
#pragma once

#include <QDialog>

#include "app/Prompts.h"
#include "tools/Launch.h"

class QComboBox;
class QPushButton;

namespace quelda::app {

class TRunDialog : public QDialog {
  Q_OBJECT

 public:
  // Titled "Quelda" with `icon` (the program's); starts through `spawn` and
  // shows a failure in a warning box.
  TRunDialog(const QIcon& icon, tools::Spawner spawn, TPrompts& prompts, QWidget* parent = nullptr);

  QComboBox* Command() const { return fCommand; }
  QPushButton* OkButton() const { return fOk; }

  // Starts what is typed; closes the dialog when it started, otherwise shows
  // why and stays open.
  void Run();
  // Picks a file through the prompts and puts its name, quoted, in the box.
  void Browse();

 private:
  tools::Spawner fSpawn;
  TPrompts& fPrompts;
  TFileDialog fBrowseDialog;  // keeps its folder while the dialog lives
  QComboBox* fCommand;
  QPushButton* fOk;
};

}  // namespace quelda::app
