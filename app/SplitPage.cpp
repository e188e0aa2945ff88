/*
 * Implements the split and join page. A radio pair picks the mode, one edit takes the piece size
 * in KB and another the file, and the run button starts tools::SplitFile or tools::JoinFiles as a
 * job of the window's runner. An event filter lets only digits and editing or moving keys reach
 * the piece-size edit. The page's own bar follows the job's progress; the job panel's bar is
 * hidden and only its Cancel button is used. Report shows the outcome and clears the file box
 * after a success.
 */
#include "app/SplitPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "app/Text.h"
#include "app/Widgets.h"
#include "tools/Platform.h"
#include "tools/Splitter.h"

namespace quelda::app {
namespace {

const QString kSplitFilter =
    QStringLiteral("全部文件 (*.*)|*.*|程序文件 (*.exe)|*.exe|压缩文件 (*.zip)|*.zip");
const QString kJoinFilter = QStringLiteral("Quelda 主体文件 (*.qlf)|*.qlf");

}  // namespace

// Editing, focus and dialog keys always pass, and Ctrl or Meta chords never do, which also stops
// Ctrl+V pasting. Keys without text pass except Insert, and otherwise only a single ASCII digit
// passes. For example, 7 passes, while a minus sign or a full-width digit does not.
bool PieceSizeKeyAccepted(const QKeyEvent& key) {
  switch (key.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: return true;
    default: break;
  }
  if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  const QString text = key.text();
  if (text.isEmpty()) return key.key() != Qt::Key_Insert;  // moving keys; Shift+Insert would paste
  return text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9');
}

TSplitPage::TSplitPage(TAppContext& context, QWidget* parent)
    : TToolPage(context, QStringLiteral("TabSplit"), QStringLiteral("切割／合并文件"),
                QStringLiteral("切割文件以分段存放于移动存储器中"), parent) {
  fMode = new QGroupBox(QStringLiteral("选项:"), Body());
  fMode->setObjectName(QStringLiteral("FSRadioGroup1"));
  fSplit = MakeNamed<QRadioButton>(fMode, QStringLiteral("FSRadioGroup1Item0"), QStringLiteral("切割文件"));
  fJoin = MakeNamed<QRadioButton>(fMode, QStringLiteral("FSRadioGroup1Item1"), QStringLiteral("合并文件"));
  fSplit->setChecked(true);
  auto* modes = new QHBoxLayout(fMode);
  modes->setContentsMargins(8, 2, 8, 4);
  modes->addWidget(fSplit);
  modes->addWidget(fJoin);
  modes->addStretch(1);

  auto* grid = new QGridLayout;
  grid->setColumnStretch(1, 1);
  fPieceSize = MakeEdit(Body(), QStringLiteral("Edit2"));
  // The piece size starts at 1000 KB.
  fPieceSize->setText(QStringLiteral("1000"));
  // Key presses on this edit go first to eventFilter below.
  fPieceSize->installEventFilter(this);
  auto* kb = new QLabel(QStringLiteral("KB"), Body());
  kb->setObjectName(QStringLiteral("FSLabel3"));
  AddRow(grid, 0, QStringLiteral("文件片段大小:"), fPieceSize, kb)->setObjectName(QStringLiteral("FSLabel2"));
  fFile = MakeEdit(Body(), QStringLiteral("FSEdit"));
  fBrowse = MakeBrowseButton(Body(), QStringLiteral("FileSpltBrowseBtn"), QStringLiteral("选择文件"));
  AddRow(grid, 1, QStringLiteral("文件名称："), fFile, fBrowse)->setObjectName(QStringLiteral("FSLabel1"));

  fRun = MakeNamed<QPushButton>(Body(), QStringLiteral("FileSplitBtn"), QStringLiteral("执行(&G)"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(fRun);

  // The page's own bar shows the progress; the job panel beside it gives Cancel.
  fBar = new QProgressBar(Body());
  fBar->setObjectName(QStringLiteral("FSProgressBar1"));
  fBar->setRange(0, 100);
  fBar->setValue(0);
  fBar->setTextVisible(false);
  fBar->setAccessibleName(QStringLiteral("进度"));
  auto* progress = new QHBoxLayout;
  progress->addWidget(fBar, 1);
  MakeJobPanel(progress);
  // The job panel's own bar is hidden so that fBar is the only progress shown.
  JobPanel()->Bar()->hide();

  BodyLayout()->addWidget(fMode);
  BodyLayout()->addLayout(grid);
  BodyLayout()->addLayout(buttons);
  BodyLayout()->addLayout(progress);
  BodyLayout()->addStretch(1);

  SetTabOrder({fSplit, fJoin, fPieceSize, fFile, fBrowse, fRun, JobPanel()->CancelButton()});

  AddAction(fRun);
  OnClick(fBrowse, [this] { FileSpltBrowseBtnClick(); });
  OnClick(fRun, [this] { FileSplitBtnClick(); });
}

void TSplitPage::JobProgress(quint64 done, quint64 total) {
  // For example, 250 done of 1000 gives 25. min caps a done value above total at 100, and a total
  // of 0 leaves the bar unchanged instead of dividing by zero.
  if (total > 0) fBar->setValue(static_cast<int>(std::min<quint64>(done, total) * 100 / total));
}

bool TSplitPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == fPieceSize && event->type() == QEvent::KeyPress)
    return !PieceSizeKeyAccepted(*static_cast<QKeyEvent*>(event));
  return TToolPage::eventFilter(watched, event);
}

void TSplitPage::FileSpltBrowseBtnClick() {
  // The filter stays as set here, also for the shred list's next use.
  TFileDialog& dialog = Context().OpenFilesDialog;
  // Mode index 0 takes the split filter; any other index takes the join filter.
  const QString& filter = ItemIndex() == 0 ? kSplitFilter : kJoinFilter;
  // The index is reset to 1 only when the filter really changes, so a filter picked in the dialog
  // survives repeated browsing in the same mode.
  if (dialog.filter != filter) {
    dialog.filter = filter;
    dialog.filterIndex = 1;
  }
  if (Context().Prompts().Choose(dialog)) fFile->setText(dialog.fileName);
}

void TSplitPage::FileSplitBtnClick() {
  // The piece size is read in both modes; a text that is no integer ends here.
  const QByteArray sizeText = fPieceSize->text().toUtf8();
  const std::int32_t pieceKb =
      tools::StrToInt(std::string_view(sizeText.constData(), static_cast<std::size_t>(sizeText.size())));
  // The exact bytes in the box are checked, and a name made only of blanks counts as no name.
  const std::string path = ExactNameOf(fFile);
  if (tools::TrimBlanks(path).empty()) {
    Context().Prompts().Error(FromUtf8(tools::kSpecifyFileFirst));
    return;
  }
  // The bar is reset before each job, so a finished run's 100 does not linger.
  fBar->setValue(0);
  if (ItemIndex() == 0) {
    // path and pieceKb are copied into the job, and the completion also keeps path so Report can
    // compare it with the box.
    RunJob<tools::Result<tools::SplitOutput>>(
        [path, pieceKb](const tools::JobControl& control) {
          return tools::SplitFile(path, pieceKb, control);
        },
        [this, path](tools::Result<tools::SplitOutput>& r) { Report(r, path); });
  } else {
    RunJob<tools::Result<tools::JoinOutput>>(
        [path](const tools::JobControl& control) { return tools::JoinFiles(path, control); },
        [this, path](tools::Result<tools::JoinOutput>& r) { Report(r, path); });
  }
}

// The mode is set before the name, and the name goes in as exact bytes.
void TSplitPage::PlaceFile(const std::string& name, int itemIndex) {
  SetItemIndex(itemIndex);
  SetExactName(fFile, name);
}

void TSplitPage::Report(const tools::Outcome& outcome, const std::string& path) {
  // A success fills the bar and a cancel empties it. A failure leaves the bar where the last
  // progress report put it.
  if (outcome.Ok()) fBar->setValue(100);
  if (outcome.Cancelled()) fBar->setValue(0);
  Show(outcome, TShowAs().RefusalIn(TBoxKind::kError).WithSuccess());
  // A file placed in the box meanwhile stays.
  if (outcome.Ok() && ExactNameOf(fFile) == path) fFile->clear();
}

}  // namespace quelda::app
