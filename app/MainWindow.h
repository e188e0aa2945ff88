// TMainWindow, the main window: the navigation bar on the left, the page control
// with the seven pages on the right, the algorithm lists, Escape, and the
// saved placement.
#pragma once

#include <QRect>
#include <QStackedWidget>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/Context.h"
#include "app/JobRunner.h"
#include "app/NavBar.h"
#include "app/Prompts.h"
#include "app/WindowPlacement.h"

class QComboBox;
class QDropEvent;

namespace quelda::app {

class TEncryptPage;
class TGeneratorPage;
class THashPage;
class THelpPage;
class TShredPage;
class TSplitPage;
class TUtilsPage;

// The minimum size of the window and its designed placement.
inline constexpr int kMinWidth = 543;
inline constexpr int kMinHeight = 320;

class TMainWindow : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    QString settingsFile;   // the placement file; TWindowPlacement::DefaultFile() when empty
    std::vector<std::string> files;  // the command line's arguments after the program's name, as bytes
  };

  TMainWindow(TPrompts& prompts, Options options, QWidget* parent = nullptr);
  ~TMainWindow() override;

  TAppContext& Context() const { return *fContext; }
  TJobRunner& Runner() const { return *fRunner; }
  TNavBar* NavBar() const { return fNavBar; }
  QStackedWidget* Pages() const { return fPageControl; }
  TEncryptPage* EncryptPage() const { return fEncrypt; }
  THashPage* HashPage() const { return fHash; }
  TShredPage* ShredPage() const { return fShred; }
  TSplitPage* SplitPage() const { return fSplit; }
  TGeneratorPage* GeneratorPage() const { return fGenerator; }
  TUtilsPage* UtilsPage() const { return fUtils; }

  // Shows the page of that name ("TabEncrypt", ...).
  void ShowPage(const QString& pageName);
  // Clicks the navigation item of that name ("Encrypt", ..., "Exit").
  void NavBarItemClick(const QString& itemName);

  // A `quelda-cli window` request: brings the window to the front on the
  // page of that name ("encrypt", "hash", "shred", "split", "join") with the
  // files (exact bytes) in place; a file for a running job's page is placed
  // and nothing starts. False for an unknown page, a second file for a page
  // that takes one, or a name the page cannot carry exactly.
  bool ReceiveFiles(const QString& page, const std::vector<std::string>& files);

  // Writes the placement now (also done when the window is destroyed).
  void SavePlacement();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FormCreate();
  void RestorePlacement();
  void NoteNormalGeometry();
  // Files dragged over or dropped anywhere on the window: they go to the
  // shred list, whichever page is shown, and no control takes them itself.
  bool FileDrop(QObject* watched, QDropEvent* event);
  // False where the display server places windows itself (Wayland).
  static bool CanPlaceWindows();

  TPrompts& fPrompts;
  TJobRunner* fRunner;
  std::unique_ptr<TAppContext> fContext;
  TWindowPlacement fPlacement;

  TNavBar* fNavBar = nullptr;
  QStackedWidget* fPageControl = nullptr;
  TEncryptPage* fEncrypt = nullptr;
  TGeneratorPage* fGenerator = nullptr;
  TShredPage* fShred = nullptr;
  THelpPage* fHelp = nullptr;
  TUtilsPage* fUtils = nullptr;
  TSplitPage* fSplit = nullptr;
  THashPage* fHash = nullptr;

  bool fShown = false;         // the placement was restored
  bool fClosePending = false;  // close once the running job has stopped
  QPoint fStoredPos;           // Left and Top as read (kept where windows cannot be placed)
  QRect fNormal;               // the last normal rectangle
  QRect fPrevNormal;           // the one before it
};

}  // namespace quelda::app
