// The page TabSplit: splitting a file into numbered pieces with an index
// file, and joining the pieces an index names. The work runs on the
// window's job runner.
#pragma once

#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <string>

#include "app/ToolPage.h"
#include "tools/Outcome.h"

namespace quelda::app {

class TSplitPage : public TToolPage {
  Q_OBJECT

 public:
  explicit TSplitPage(TAppContext& context, QWidget* parent = nullptr);

  // FSRadioGroup1's selected item: 0 split, 1 join.
  int ItemIndex() const { return fJoin->isChecked() ? 1 : 0; }
  void SetItemIndex(int index) { (index == 1 ? fJoin : fSplit)->setChecked(true); }

  void FileSpltBrowseBtnClick();
  void FileSplitBtnClick();

  // Puts a file in the box, as its exact bytes, in split (0) or join (1) mode.
  void PlaceFile(const std::string& name, int itemIndex);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void JobProgress(quint64 done, quint64 total) override;

 private:
  void Report(const tools::Outcome& outcome, const std::string& path);

  QGroupBox* fMode;
  QRadioButton* fSplit;
  QRadioButton* fJoin;
  QLineEdit* fPieceSize;
  QLineEdit* fFile;
  QPushButton* fBrowse;
  QPushButton* fRun;
  QProgressBar* fBar;
};

// Whether Edit2 takes a typed key: digits, backspace and the keys that move
// the focus or the cursor; every other character, the control characters of
// copy and paste included, is dropped.
bool PieceSizeKeyAccepted(const QKeyEvent& key);

}  // namespace quelda::app
