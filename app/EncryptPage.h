// The page TabEncrypt: a file is encrypted into another under a passphrase
// with the cipher chosen in the list, or decrypted back. The work runs on the
// window's job runner.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>

#include "app/ToolPage.h"
#include "tools/Age.h"
#include "tools/Outcome.h"

namespace quelda::app {

class TEncryptPage : public TToolPage {
  Q_OBJECT

 public:
  explicit TEncryptPage(TAppContext& context, QWidget* parent = nullptr);

  QComboBox* CAlgorithmCBx() const { return fAlgorithm; }

  // The work factor (log2 of scrypt's N) of the age files this page writes.
  void SetAgeWorkFactor(int workFactor) {
    fAgeWorkFactor = workFactor;
    ShowStrength();
  }

  void CInBrowseBtnClick();
  void COutBrowseBtnClick();
  void ShowPassphraseToggled();
  void CEncryptBtnClick();
  void CDecryptBtnClick();

  // Puts a file in the input box, as its exact bytes; the output box stays.
  void PlaceInput(const std::string& name);

 private:
  enum class Direction { kEncrypt, kDecrypt };
  void Run(Direction direction);
  void FocusAfterRefusal(tools::Status status) override;
  // The strength meter under the passphrase, for the format and cipher chosen.
  void ShowStrength();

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
  QCheckBox* fAgeFormat;
  QLabel* fStrength;
  int fAgeWorkFactor = tools::kAgeDefaultWorkFactor;
};

}  // namespace quelda::app
