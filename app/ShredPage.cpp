/*
 * Builds the shred page and runs its jobs through the window's job runner. ShredClicked takes the
 * list's byte names, sets fRunning, locks the add and clear actions, and judges the files as a
 * job. The judgement's completion calls AskAndRun, which warns, asks, and starts the shredder as a
 * second job under a busy cursor; Finish turns that job's result into boxes and a new list. EndRun
 * releases the list and appends the names held in fWaiting. It is reached from the runner's
 * finished signal once the runner is idle, or directly when the judging job does not start.
 */
#include "app/ShredPage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMetaObject>

#include <optional>
#include <utility>

#include "app/Text.h"
#include "app/Widgets.h"
#include "tools/Trash.h"

namespace quelda::app {

TShredPage::TShredPage(TAppContext& context, QWidget* parent)
    : TToolPage(context, QStringLiteral("TabShred"), QStringLiteral("安全删除文件"),
                QStringLiteral("以（右键）上下文菜单操作"), parent),
      fShredder(tools::ShredOptions{[this](const std::string& status) {
                                      // This callback runs on the shredding thread. The test hook
                                      // is called there directly, while the status bar is updated
                                      // through a queued call on the page's thread.
                                      const QString text = QString::fromStdString(status);
                                      if (fFileStartHook) fFileStartHook(text);
                                      QMetaObject::invokeMethod(
                                          this, [this, text] { fStatus->showMessage(text); },
                                          Qt::QueuedConnection);
                                    },
                                    {}}),
      fVolumes(tools::MountPoints),
      fJudge([](const std::vector<std::string>& entries, std::stop_token stop) {
        return tools::ShredJudge().JudgeEntries(entries, std::move(stop));
      }) {
  fList = new QTreeWidget(Body());
  fList->setObjectName(QStringLiteral("ListView1"));
  fList->setColumnCount(1);
  fList->setHeaderLabels({QStringLiteral("文件名")});
  // The column keeps a fixed 150-pixel width instead of stretching, which is why each item also
  // carries its whole name as a tooltip.
  fList->header()->setStretchLastSection(false);
  fList->setColumnWidth(0, 150);
  fList->setRootIsDecorated(false);
  fList->setUniformRowHeights(true);
  fList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fList->setToolTip(QStringLiteral("以拖曳或上下文菜单添加文件"));
  fList->setAccessibleName(QStringLiteral("文件名"));
  // CustomContextMenu makes the list emit customContextMenuRequested, which the connection below
  // answers by popping up fMenu.
  fList->setContextMenuPolicy(Qt::CustomContextMenu);

  fMenu = new QMenu(this);
  fMenu->setObjectName(QStringLiteral("PopupMenu1"));
  auto item = [this](const char* name, const QString& caption) {
    QAction* a = fMenu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  fAddFiles = item("Addfiles1", QStringLiteral("添加文件"));
  fClearList = item("Clearlist1", QStringLiteral("自列表中移除文件(&R)"));
  fShowErrors = item("ShowErrorMessages1", QStringLiteral("显示错误消息(&E)"));
  fShowErrors->setCheckable(true);
  fMenu->addSeparator()->setObjectName(QStringLiteral("N1"));
  fEmptyBin = item("EmptyRecycleBin1", QStringLiteral("清空回收站(&R)"));
  fOpenBin = item("OpenRecycleBin1", QStringLiteral("打开回收站(&O)"));
  // The position arrives in viewport coordinates, so it is mapped from the viewport rather than
  // from the list.
  connect(fList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { fMenu->popup(fList->viewport()->mapToGlobal(at)); });
  // Each menu command runs inside Context().Handle instead of being connected to the member
  // directly.
  auto handle = [this](QAction* action, void (TShredPage::*handler)()) {
    connect(action, &QAction::triggered, this,
            [this, handler] { Context().Handle([this, handler] { (this->*handler)(); }); });
  };
  handle(fAddFiles, &TShredPage::AddFilesTriggered);
  handle(fClearList, &TShredPage::ClearListTriggered);
  handle(fEmptyBin, &TShredPage::EmptyTrashTriggered);
  handle(fOpenBin, &TShredPage::OpenTrashTriggered);

  auto* label = new QLabel(QStringLiteral("粉碎数量:"), Body());
  label->setObjectName(QStringLiteral("Label2"));
  fCycles = MakeSpinEdit(Body(), QStringLiteral("SpinEdit2"), tools::kMinShredCycles, tools::kMaxShredCycles,
                         tools::kDefaultShredCycles);
  label->setBuddy(fCycles);
  fCycles->setAccessibleName(label->text());
  fRun = MakeNamed<QPushButton>(Body(), QStringLiteral("Button1"), QStringLiteral("执行(&S)"));
  auto* row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(fCycles);
  row->addStretch(1);
  row->addWidget(fRun);

  fStatus = new QStatusBar(this);
  fStatus->setObjectName(QStringLiteral("StatusBar1"));
  fStatus->setSizeGripEnabled(false);

  BodyLayout()->addWidget(fList, 1);
  BodyLayout()->addLayout(row);
  MakeJobPanel(BodyLayout());
  layout()->addWidget(fStatus);

  SetTabOrder({fList, fCycles, fRun, JobPanel()->CancelButton()});

  AddAction(fRun);
  OnClick(fRun, [this] { ShredClicked(); });
  // A stopped run still finishes the file in hand, so Cancel says it is stopping.
  connect(JobPanel()->CancelButton(), &QPushButton::clicked, this, [this] {
    if (fRunning) JobPanel()->CancelButton()->setText(QStringLiteral("正在停止…"));
  });

  // The wait cursor goes as soon as the work has stopped, whatever happened.
  connect(&context.Runner(), &TJobRunner::busyChanged, this, [this](bool busy) {
    if (busy || !fWaitCursor) return;
    fWaitCursor = false;
    QApplication::restoreOverrideCursor();
  });
  // The judgement's end may have started the run: only an idle runner ends it.
  connect(&context.Runner(), &TJobRunner::finished, this, [this] {
    // For example, if the user answers No after a judgement, no job follows, the runner is idle
    // and the run ends. After Yes, the shred job keeps the runner busy, and EndRun waits for that
    // job's own finished signal.
    if (fRunning && !Context().Runner().IsBusy()) EndRun();
  });
}

TShredPage::~TShredPage() {
  // A window closed in the middle of a run does not leave its cursor behind.
  if (fWaitCursor) QApplication::restoreOverrideCursor();
}

QStringList TShredPage::Entries() const {
  QStringList names;
  // Reads the shown text, while Names reads the bytes kept under Qt::UserRole.
  for (int i = 0; i < fList->topLevelItemCount(); ++i) names << fList->topLevelItem(i)->text(0);
  return names;
}

std::vector<std::string> TShredPage::Names() const {
  std::vector<std::string> names;
  for (int i = 0; i < fList->topLevelItemCount(); ++i)
    names.push_back(fList->topLevelItem(i)->data(0, Qt::UserRole).toByteArray().toStdString());
  return names;
}

void TShredPage::AddNames(const std::vector<std::string>& names) {
  // During a run, names are queued in order and appended by EndRun, so the list the run took stays
  // as it was.
  if (fRunning)
    fWaiting.insert(fWaiting.end(), names.begin(), names.end());
  else
    AppendItems(names);
}

void TShredPage::AddEntries(const QStringList& names) {
  std::vector<std::string> exact;
  for (const QString& name : names) {
    // A name whose bytes cannot be recovered gets its own error box; the other names are still
    // added.
    if (const std::optional<std::string> bytes = NameBytes(name))
      exact.push_back(*bytes);
    else
      Context().Prompts().Error(UnreadableNameText(name));
  }
  AddNames(exact);
}

// Each item shows its name and keeps the bytes given.
void TShredPage::AppendItems(const std::vector<std::string>& names) {
  QList<QTreeWidgetItem*> items;
  for (const std::string& name : names) {
    const QString shown = NameText(name);
    auto* item = new QTreeWidgetItem(QStringList{shown});
    item->setData(0, Qt::UserRole, QByteArray::fromStdString(name));
    item->setToolTip(0, shown);  // the column is narrow; the whole name shows here
    items << item;
  }
  fList->addTopLevelItems(items);
}

void TShredPage::AddFilesTriggered() {
  // Ignored while a run holds the list.
  if (fRunning) return;
  TFileDialog& dialog = Context().OpenFilesDialog;
  if (Context().Prompts().Choose(dialog)) AddEntries(dialog.files);
}

void TShredPage::ClearListTriggered() {
  if (!fRunning) fList->clear();
}

void TShredPage::ShredClicked() {
  // An empty list or a runner already busy with any job returns before fRunning is set.
  if (fList->topLevelItemCount() == 0 || Context().Runner().IsBusy()) return;
  // Both job lambdas get their own copy of this vector, so the judge and the later shred work on
  // the same names.
  std::vector<std::string> entries = Names();

  // The list is the run's from here on.
  fRunning = true;
  fAddFiles->setEnabled(false);
  fClearList->setEnabled(false);
  // First, off this thread, whether overwriting destroys each file's old
  // contents: a file system that hangs (a network share) must not hang the window.
  using Verdicts = std::optional<std::vector<tools::FileVerdict>>;
  const bool started = RunJob<Verdicts>(
      [this, entries](const tools::JobControl& control) -> Verdicts {
        std::vector<tools::FileVerdict> verdicts = fJudge(entries, control.stop);
        // A stop requested during judging becomes nullopt, so the completion skips AskAndRun and
        // any verdicts that came back are dropped.
        if (control.StopRequested()) return std::nullopt;
        return verdicts;
      },
      [this, entries](Verdicts& verdicts) mutable {
        // Cancelled while judging: nothing is asked, nothing happens.
        if (verdicts) AskAndRun(std::move(entries), *verdicts);
      });
  // If the judging job did not start, the run ends here: the actions are enabled again and
  // fWaiting is flushed.
  if (!started) EndRun();
}

void TShredPage::AskAndRun(std::vector<std::string> entries,
                           const std::vector<tools::FileVerdict>& verdicts) {
  // Where the old contents may survive, the user hears it before the question.
  if (const tools::ShredWarning warning = tools::MakeShredWarning(verdicts); !warning.Empty()) {
    QStringList names;
    for (const std::string& name : warning.names) names << QString::fromStdString(name);
    Context().Prompts().ListBox(TBoxKind::kWarning, CaptionOf(TBoxKind::kWarning),
                                QString::fromStdString(warning.text), names, TButtons::kOk);
  }
  // Only Yes starts a run; No, Escape and closing the box leave everything.
  if (Context().Prompts().Confirmation(FromUtf8(tools::kShredQuestion)) != TAnswer::kYes) return;

  // The pass count and the error-message flag are read after the question, so changes made while
  // the boxes were open still count.
  const int cycles = SpinEditValue(fCycles);
  fShredder.SetShowErrorMessages(fShowErrors->isChecked());
  QApplication::setOverrideCursor(Qt::BusyCursor);
  fWaitCursor = true;
  const bool started = RunJob<tools::Result<tools::ShredReport>>(
      [this, entries = std::move(entries), cycles](const tools::JobControl& control) {
        return fShredder.Run(entries, cycles, control);
      },
      [this](tools::Result<tools::ShredReport>& result) { Finish(result); });
  // If the shred job did not start, the cursor set above is put back here, and fWaitCursor is
  // cleared so the busyChanged handler does not restore it again.
  if (!started) {
    fWaitCursor = false;
    QApplication::restoreOverrideCursor();
  }
}

void TShredPage::Finish(tools::Result<tools::ShredReport>& result) {
  const tools::ShredReport& report = result.value;
  // Per-file messages come first, then the outcome box, then the summary.
  for (const std::string& message : report.messages)
    Context().Prompts().Plain(QString::fromStdString(message));
  Show(result);
  if (!report.summary.empty()) Context().Prompts().Plain(QString::fromStdString(report.summary));
  // The entries done leave the list; those not reached stay for another run.
  fList->clear();
  // After a failed or cancelled run, only report.left comes back, rebuilt from its bytes. After a
  // success the list stays empty.
  if (!result.Ok()) AppendItems(report.left);
  if (result.Ok()) fStatus->showMessage(FromUtf8(tools::kShredDoneStatus));
}

void TShredPage::EndRun() {
  fRunning = false;
  JobPanel()->CancelButton()->setText(QStringLiteral("取消"));
  fAddFiles->setEnabled(true);
  fClearList->setEnabled(true);
  // std::exchange leaves fWaiting empty, so each queued name is appended once.
  AppendItems(std::exchange(fWaiting, {}));
}

void TShredPage::EmptyTrashTriggered() {
  // Refused while any job holds the runner.
  if (Context().Runner().IsBusy()) return;
  std::vector<std::string> trashes =
      tools::TrashDirectories(fVolumes ? fVolumes() : std::vector<std::string>{});
  const std::size_t items = tools::TrashItemCount(trashes);
  // An empty trash asks nothing and starts nothing.
  if (items == 0) return;
  // Only Yes empties it: closing the box is No.
  if (Context().Prompts().Confirmation(QString::fromStdString(tools::EmptyTrashQuestion(items))) !=
      TAnswer::kYes)
    return;
  // A job like any other: the window goes on, and Cancel stops between items.
  RunJob<tools::Result<tools::TrashReport>>(
      [trashes = std::move(trashes), hook = fTrashItemHook](const tools::JobControl& control) {
        // Without a hook, the job's control is passed on unchanged. With a hook, a copy is used
        // whose progress forwards each report first to the runner's progress and then to the hook.
        if (!hook) return tools::EmptyTrash(trashes, control);
        tools::JobControl observed = control;
        observed.progress = [&control, &hook](std::uint64_t done, std::uint64_t total) {
          if (control.progress) control.progress(done, total);
          hook(done, total);
        };
        return tools::EmptyTrash(trashes, observed);
      },
      [this](tools::Result<tools::TrashReport>& result) { FinishTrash(result); });
}

// A run that did not remove everything says how far it came.
void TShredPage::FinishTrash(const tools::Result<tools::TrashReport>& result) {
  // For example, 7 removed of 10 reads "已删除 7 项，共 10 项。".
  const QString removed =
      QStringLiteral("已删除 %1 项，共 %2 项。").arg(result.value.removed).arg(result.value.total);
  // A cancelled emptying is reported as information together with the count, not as an error.
  if (result.Cancelled()) {
    Context().Prompts().Information(QStringLiteral("已停止清空回收站。\r") + removed);
    return;
  }
  tools::Outcome shown = result;
  // Only a failure gets the count appended, after a \r; other outcomes show their text unchanged.
  if (result.status == tools::Status::kFailed) shown.text.append("\r").append(removed.toStdString());
  Show(shown, TShowAs().RefusalIn(TBoxKind::kError).FailureAsRefusal());
}

void TShredPage::OpenTrashTriggered() {
  Show(tools::OpenTrash(), TShowAs().RefusalIn(TBoxKind::kError).FailureAsRefusal());
}

}  // namespace quelda::app
