// The page TabHash: the digest of one file with the hash chosen in the list,
// as "$" and upper-case hexadecimal, which can be copied; and the digest
// checked against an expected value, another file or a checksum file, with
// the verdict shown as a mark and a colour.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>

#include "tools/Outcome.h"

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
  // Runs the check the mode list chooses.
  void VerifyClick();

  // What the mode list offers, in its order.
  enum class VerifyMode { kExpected, kOtherFile, kChecksumFile };

  // Puts a file in the box, as its exact bytes, and computes its digest
  // unless a job of the window runs.
  void PlaceFile(const std::string& name);

 private:
  void FocusAfterRefusal(tools::Status status) override;
  void ModeChanged();
  void VerifyBrowseClick();
  // Shows a verdict: a mark and the text in green (good) or red.
  void ShowVerdict(bool good, const QString& text);
  // Forgets the verdict and the checksum list: the inputs changed.
  void ClearVerdict();
  // Shows an outcome of a check; a refusal puts the focus on focus, when
  // given, instead of where the hash's refusals put it.
  void ShowCheck(const tools::Outcome& outcome, QWidget* focus = nullptr);

  QGroupBox* fGroup;
  QLineEdit* fInFile;
  QPushButton* fInBrowse;
  QComboBox* fAlgorithm;
  QLineEdit* fOutput;
  QPushButton* fHash;
  QPushButton* fCopy;

  QComboBox* fMode;
  QStackedWidget* fVerifyInputs;
  QLineEdit* fExpected;
  QLineEdit* fOtherFile;
  QLineEdit* fChecksumFile;
  QPushButton* fVerifyBrowse;
  QPushButton* fVerify;
  QWidget* fVerdict;
  QLabel* fVerdictMark;
  QLabel* fVerdictText;
  QListWidget* fResults;
  // Counts changes of the inputs, so a check whose inputs changed while it
  // ran shows no verdict on them.
  quint64 fInputsVersion = 0;
  QWidget* fRefusalFocus = nullptr;  // while ShowCheck shows a refusal
};

}  // namespace quelda::app
