// The page TabEncrypt: a file is encrypted into another under a passphrase
// with the cipher chosen in the list, or decrypted back. The work runs on the
// window's job runner.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/ToolPage.h"
#include "tools/Outcome.h"

namespace quelda::app {

class TEncryptPage : public TToolPage {
  Q_OBJECT

 public:
  explicit TEncryptPage(TAppContext& context, QWidget* parent = nullptr);

  QComboBox* CAlgorithmCBx() const { return fAlgorithm; }

  void CInBrowseBtnClick();
  void COutBrowseBtnClick();
  void ShowPassphraseToggled();
  void CEncryptBtnClick();
  void CDecryptBtnClick();

 private:
  enum class Direction { kEncrypt, kDecrypt };
  void Run(Direction direction);
  void FocusAfterRefusal(tools::Status status) override;

  QGroupBox* fGroup;
  QComboBox* fAlgorithm;
  QLineEdit* fInFile;
  QPushButton* fInBrowse;
  QLineEdit* fOutFile;
  QPushButton* fOutBrowse;
  QLineEdit* fPassphrase;
  QPushButton* fEncrypt;
  QPushButton* fDecrypt;
  QCheckBox* fShow;
};

}  // namespace quelda::app
