// The page TabShred: the shred list, its context menu, the number of passes
// and the run. The run goes on the window's job runner; while it runs the
// list stays as it was given to the run, and files dropped meanwhile wait
// and land at its end once it is over.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/ToolPage.h"
#include "tools/Shredder.h"

namespace quelda::app {

class TShredPage : public TToolPage {
  Q_OBJECT

 public:
  explicit TShredPage(TAppContext& context, QWidget* parent = nullptr);
  ~TShredPage() override;

  QTreeWidget* ShredList() const { return fList; }
  QMenu* ContextMenu() const { return fMenu; }
  // The entries of the list, top to bottom.
  QStringList Entries() const;
  // Appends entries to the list as given; during a run they wait for its end.
  void AddEntries(const QStringList& names);

  void ShredClicked();
  void AddFilesTriggered();
  void ClearListTriggered();
  void EmptyTrashTriggered();
  void OpenTrashTriggered();

  // For tests: the volumes whose trash folders the recycle-bin commands take
  // besides the home trash (the mounted volumes by default), and a call on
  // the shredding thread as each file starts, with its status text.
  void SetVolumes(std::function<std::vector<std::string>()> volumes) { fVolumes = std::move(volumes); }
  void SetFileStartHook(std::function<void(const QString&)> hook) { fFileStartHook = std::move(hook); }

 private:
  void AppendItems(const QStringList& names);
  void Finish(tools::Result<tools::ShredReport>& result);
  void EndRun();

  tools::Shredder fShredder;  // its counters run on over every run of the window
  QTreeWidget* fList;
  QMenu* fMenu;
  QAction* fAddFiles;
  QAction* fClearList;
  QAction* fShowErrors;
  QAction* fEmptyBin;
  QAction* fOpenBin;
  QSpinBox* fCycles;
  QPushButton* fRun;
  QStatusBar* fStatus;

  bool fRunning = false;     // a run has the list
  bool fWaitCursor = false;  // the run set the busy cursor
  QStringList fWaiting;      // dropped during the run
  std::function<std::vector<std::string>()> fVolumes;
  std::function<void(const QString&)> fFileStartHook;
};

}  // namespace quelda::app
