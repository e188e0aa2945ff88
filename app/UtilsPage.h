// The page TabUtils: appending one file to another, decoy files, a random
// number from the time-stamp counter, and the tools menu's button. Appending
// and decoy files run on the window's job runner.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "app/ToolPage.h"

namespace quelda::app {

// The file name a file-name box hands out: its text without surrounding
// double quotes, with a trailing "/" when it names an existing folder.
QString FileNameOf(const QLineEdit* box);

class TUtilsPage : public TToolPage {
  Q_OBJECT

 public:
  explicit TUtilsPage(TAppContext& context, QWidget* parent = nullptr);

  // The drop-down button of the tools menu ("ToolsBtn"); the menu is attached
  // to it from outside.
  QToolButton* ToolsBtn() const { return fToolsBtn; }

  void AppendSourceBrowseClick();
  void AppendTargetBrowseClick();
  void AppendClicked();
  void BtnDecoyClick();
  void SecureRandomBtnClick();

 private:
  QLineEdit* fSource;
  QLineEdit* fTarget;
  QPushButton* fSourceBrowse;
  QPushButton* fTargetBrowse;
  QPushButton* fAppend;
  QLineEdit* fDecoySize;
  QPushButton* fDecoy;
  QLineEdit* fRandom;
  QPushButton* fRandomBtn;
  QToolButton* fToolsBtn;
  // The dialogs of the two file-name boxes, each keeping its folder.
  TFileDialog fSourceDialog;
  TFileDialog fTargetDialog;
};

}  // namespace quelda::app
