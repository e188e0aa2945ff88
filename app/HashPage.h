// The page TabHash: the digest of one file with the hash chosen in the list,
// as "$" and upper-case hexadecimal, which can be copied.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "app/ToolPage.h"

namespace quelda::app {

class THashPage : public TToolPage {
  Q_OBJECT

 public:
  explicit THashPage(TAppContext& context, QWidget* parent = nullptr);

  QComboBox* HAlgorithmCBx() const { return fAlgorithm; }

  void HInBrowseBtnClick();
  void HHashBtnClick();
  void HCopyBtnClick();

  // Puts a file in the box, as its exact bytes, and computes its digest
  // unless a job of the window runs.
  void PlaceFile(const std::string& name);

 private:
  void FocusAfterRefusal(tools::Status status) override;

  QGroupBox* fGroup;
  QLineEdit* fInFile;
  QPushButton* fInBrowse;
  QComboBox* fAlgorithm;
  QLineEdit* fOutput;
  QPushButton* fHash;
  QPushButton* fCopy;
};

}  // namespace quelda::app
