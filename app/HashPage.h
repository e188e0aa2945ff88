// The page TabHash: the digest of one file with the hash chosen in the list,
// as "$" and upper-case hexadecimal, which can be copied.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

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
