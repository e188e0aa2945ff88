// The page TabGenerator: random passwords of a chosen length from one of
// three character classes, reversed, copied or saved behind a header line.
#pragma once

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include "app/SecretClipboard.h"
#include "app/ToolPage.h"
#include "tools/PasswordGenerator.h"

namespace quelda::app {

class TGeneratorPage : public TToolPage {
  Q_OBJECT

 public:
  explicit TGeneratorPage(TAppContext& context, QWidget* parent = nullptr);

  tools::PasswordClass PasswordCharClass() const { return fClass; }

  void DigitsChosen() { fClass = tools::PasswordClass::kDigits; }
  void LettersChosen() { fClass = tools::PasswordClass::kLetters; }
  void DigitsOrLettersChosen() { fClass = tools::PasswordClass::kDigitsOrLetters; }
  void RPasswBtnClick();
  void ReverseBtnClick();
  void CopyBtnClick();
  void SaveBtnClick();

 private:
  tools::PasswordClass fClass = tools::PasswordClass::kLetters;
  QRadioButton* fDigits;
  QRadioButton* fLetters;
  QRadioButton* fBoth;
  QLineEdit* fPassword;
  QSpinBox* fLength;
  QPushButton* fGenerate;
  QPushButton* fReverse;
  QPushButton* fCopy;
  QToolButton* fSave;
  // A copied password: kept off clipboard histories, cleared after a while.
  TSecretClipboard* fSecretClipboard;
};

}  // namespace quelda::app
