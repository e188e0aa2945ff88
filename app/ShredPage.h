// The page TabShred: the shred list, its context menu, the number of passes
// and the run. A run first judges, as a job of the window's job runner,
// whether overwriting each file destroys its old contents, warns where it
// may not, asks, and then shreds as another job. From the click to the run's
// end the list stays as it was given to the run, and files dropped
// meanwhile wait and land at its end once it is over.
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
#include <stop_token>
#include <string>
#include <vector>

#include "app/ToolPage.h"
#include "tools/ShredVerdict.h"
#include "tools/Shredder.h"
#include "tools/Trash.h"

namespace quelda::app {

class TShredPage : public TToolPage {
  Q_OBJECT

 public:
  explicit TShredPage(TAppContext& context, QWidget* parent = nullptr);
  ~TShredPage() override;

  QTreeWidget* ShredList() const { return fList; }
  QMenu* ContextMenu() const { return fMenu; }
  // The entries of the list, top to bottom, as shown.
  QStringList Entries() const;
  // The same as the bytes given, which the run takes.
  std::vector<std::string> Names() const;
  // Appends file names (bytes, exactly as given) to the list; during a run
  // they wait for its end.
  void AddNames(const std::vector<std::string>& names);
  // Appends names the toolkit gives as text (a dialog's choice); one whose
  // bytes were lost on the way is refused in an error box.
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
  // For tests: how the files of a run are judged (tools::ShredJudge by
  // default). Called on the job's thread.
  using Judge =
      std::function<std::vector<tools::FileVerdict>(const std::vector<std::string>&, std::stop_token)>;
  void SetJudge(Judge judge) { fJudge = std::move(judge); }

  // A call on the emptying thread with each progress report of the trash
  // (items done, items in all).
  void SetTrashItemHook(std::function<void(std::uint64_t, std::uint64_t)> hook) {
    fTrashItemHook = std::move(hook);
  }

 private:
  void AppendItems(const std::vector<std::string>& names);
  // After the judgement: the warning, the question, the run.
  void AskAndRun(std::vector<std::string> entries, const std::vector<tools::FileVerdict>& verdicts);
  void Finish(tools::Result<tools::ShredReport>& result);
  void EndRun();
  void FinishTrash(const tools::Result<tools::TrashReport>& result);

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
  std::vector<std::string> fWaiting;  // dropped during the run
  std::function<std::vector<std::string>()> fVolumes;
  std::function<void(const QString&)> fFileStartHook;
  Judge fJudge;
  std::function<void(std::uint64_t, std::uint64_t)> fTrashItemHook;
};

}  // namespace quelda::app
