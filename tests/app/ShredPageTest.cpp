/*
 * Drives the shred page of the main window through its widgets. ScriptedPrompts answers every box
 * and dialog, and a judge function decides which files need a warning. SetUp shows the window,
 * switches to the Shred page and installs a judge that passes every entry. Run and StartHeldRun
 * answer the question and click the run button; StartHeldRun also holds the job runner, so the
 * test can act during a run until it calls ReleaseHeldJob. The tests check the recorded box texts,
 * the list entries, the status bar and the files left on disk.
 */
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <utility>

#include "app/ShredPage.h"
#include "tests/app/AppFixture.h"
#include "tests/support/Mounts.h"

namespace quelda::test {
namespace {

namespace fs = std::filesystem;
using app::TAnswer;
using app::TBoxKind;

// A drag of local files over a widget, as a file manager sends it: enter,
// then the drop. True when the drop was accepted.
bool DropFiles(QWidget* target, const QStringList& files) {
  // The mime data stays on the stack: sendEvent delivers both events synchronously, and they only
  // point at it.
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& f : files) urls << QUrl::fromLocalFile(f);
  mime.setUrls(urls);
  // Text is set as well as URLs, as a file manager sends; a later test shows that text alone is
  // not taken as files.
  mime.setText(files.join(QLatin1Char('\n')));
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // If the enter event is refused, no drop is sent and false is returned.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // An accepted drop still counts as failed unless the action chosen was Copy.
  return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

class ShredPageTest : public WindowTest {
 protected:
  void SetUp() override {
    Show();
    page = Form().ShredPage();
    list = Find<QTreeWidget>("ListView1");
    run = Find<QPushButton>("Button1");
    status = Find<QStatusBar>("StatusBar1");
    Form().NavBarItemClick("Shred");
    // Where the test's files lie decides nothing here: every file is
    // overwritten in place unless a test says otherwise.
    page->SetJudge([](const std::vector<std::string>& entries, std::stop_token) {
      std::vector<tools::FileVerdict> verdicts;
      for (const std::string& e : entries) verdicts.push_back({e, tools::VerdictReason::kNone, false});
      return verdicts;
    });
  }

  // Clicks the run button and answers the question Yes; the run that
  // follows waits, before its first step, for Form().Runner().ReleaseHeldJob().
  void StartHeldRun() {
    // The flag sits in a shared_ptr so that the onBox copy kept in prompts can still use it after
    // this call returns.
    auto held = std::make_shared<bool>(false);
    prompts.onBox = [this, held] {
      // onBox runs while the question is open, before the job is queued; exchange lets only the
      // first box place the hold, so error and summary boxes later in the run leave the runner
      // alone.
      if (!std::exchange(*held, true)) Form().Runner().HoldNextJob();
    };
    prompts.answers.push_back(TAnswer::kYes);
    QTest::mouseClick(run, Qt::LeftButton);
    // QTRY_VERIFY spins the event loop until the held job occupies the runner.
    QTRY_VERIFY(*held && Form().Runner().IsBusy());
  }

  QStringList Entries() const { return page->Entries(); }
  QAction* Action(const char* name) { return Find<QAction>(name); }

  // Answers the confirmation, runs the list and waits for its end.
  void Run(TAnswer answer = TAnswer::kYes) {
    // The answer has to be queued before the click, because ScriptedPrompts takes it from the
    // queue when the box is shown.
    prompts.answers.push_back(answer);
    QTest::mouseClick(run, Qt::LeftButton);
    WaitForJob();
  }

  QStringList BoxTexts() const {
    QStringList texts;
    for (const ShownBox& b : prompts.boxes) texts << b.text;
    return texts;
  }

  // The \r and \r\n breaks and the padding spaces are part of the expected text; e.g. Summary(2,
  // 3) reports 2 files and [3] errors.
  static QString Summary(int files, int errors) {
    return QStringLiteral("已完成粉碎：\r        %1 文件  \r\n发生[%2]次错误").arg(files).arg(errors);
  }

  app::TShredPage* page = nullptr;
  QTreeWidget* list = nullptr;
  QPushButton* run = nullptr;
  QStatusBar* status = nullptr;
};

TEST_F(ShredPageTest, TheListAndItsMenuAreAsDesigned) {
  EXPECT_EQ(list->headerItem()->text(0), "文件名");
  EXPECT_EQ(list->columnWidth(0), 150);
  EXPECT_EQ(list->toolTip(), "以拖曳或上下文菜单添加文件");
  EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
  QStringList menu;
  for (QAction* a : page->ContextMenu()->actions())
    menu << (a->isSeparator() ? "-" : a->objectName() + ":" + a->text());
  EXPECT_EQ(menu, (QStringList{"Addfiles1:添加文件", "Clearlist1:自列表中移除文件(&R)",
                               "ShowErrorMessages1:显示错误消息(&E)", "-", "EmptyRecycleBin1:清空回收站(&R)",
                               "OpenRecycleBin1:打开回收站(&O)"}));
  QAction* showErrors = Action("ShowErrorMessages1");
  EXPECT_TRUE(showErrors->isCheckable());
  EXPECT_FALSE(showErrors->isChecked());
  showErrors->trigger();
  EXPECT_TRUE(showErrors->isChecked());

  auto* cycles = Find<QSpinBox>("SpinEdit2");
  EXPECT_EQ(cycles->minimum(), 2);
  EXPECT_EQ(cycles->maximum(), 25);
  EXPECT_EQ(cycles->value(), 2);
  // A number past the maximum is taken while typed and clamped on leaving.
  cycles->setFocus();
  // Focus arrives through the event loop, so the test waits for it; the spin box clamps only when
  // focus leaves it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return cycles->hasFocus(); }));
  cycles->findChild<QLineEdit*>()->selectAll();
  QTest::keyClicks(cycles->findChild<QLineEdit*>(), "30");
  EXPECT_EQ(cycles->text(), "30");
  QTest::keyClick(cycles->findChild<QLineEdit*>(), Qt::Key_Tab);
  // 30 is above the maximum of 25; Tab moves focus away, and the value is clamped to 25.
  EXPECT_EQ(cycles->text(), "25");
  EXPECT_EQ(cycles->value(), 25);
  EXPECT_EQ(run->text(), "执行(&S)");
  EXPECT_FALSE(status->isSizeGripEnabled());
}

TEST_F(ShredPageTest, AddFilesAppendsEveryPickInOrderAndClearEmptiesTheList) {
  // Three picks: two files, then an empty list that cancels and adds nothing, then one file; a
  // dialog is still recorded for the cancelled pick.
  prompts.picks = {{QPath("a"), QPath("b")}, {}, {QPath("c")}};
  for (int i = 0; i < 3; ++i) Action("Addfiles1")->trigger();
  EXPECT_EQ(Entries(), (QStringList{QPath("a"), QPath("b"), QPath("c")}));
  ASSERT_EQ(prompts.dialogs.size(), 3u);
  EXPECT_EQ(prompts.dialogs[0].name, "OpenDialog1");
  EXPECT_EQ(prompts.dialogs[0].title, "可单选或复选文件");
  EXPECT_TRUE(prompts.dialogs[0].multiSelect);
  Action("Clearlist1")->trigger();
  EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(ShredPageTest, OnlyYesStartsARun) {
  // With an empty list the click shows no box at all.
  QTest::mouseClick(run, Qt::LeftButton);  // an empty list: not even the question
  EXPECT_TRUE(prompts.boxes.empty());

  WriteFile(Path("keep.txt"), "data");
  page->AddEntries({QPath("keep.txt")});
  // No, closing the box and Cancel all refuse: the file, the list and the status stay as they
  // were.
  for (TAnswer answer : {TAnswer::kNo, TAnswer::kClosed, TAnswer::kCancel}) {
    prompts.Clear();
    Run(answer);
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kConfirmation);
    EXPECT_EQ(prompts.boxes[0].buttons, app::TButtons::kYesNo);
    EXPECT_EQ(prompts.boxes[0].text, "文件一旦被粉碎，则无法恢复！\r确认继续？");
    EXPECT_EQ(ReadFile(Path("keep.txt")), "data");
    EXPECT_EQ(Entries(), QStringList{QPath("keep.txt")});
    EXPECT_EQ(status->currentMessage(), "");
  }
}

// On screen, Escape and the window's close button answer the question No.
TEST(ShredQuestion, EscapeAndClosingTheBoxAnswerNo) {
  // These are the real Qt prompts, not the scripted ones.
  app::TQtPrompts prompts;
  for (bool escape : {true, false}) {
    // The timer is queued before each Confirmation call, as that call blocks until the box closes.
    QTimer::singleShot(0, [escape] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      if (escape)
        QTest::keyClick(box, Qt::Key_Escape);
      else
        box->close();
    });
    // Both routes have to give kNo, not kClosed or kCancel; the streamed flag names the round that
    // failed.
    EXPECT_EQ(prompts.Confirmation(QString::fromUtf8(tools::kShredQuestion.data())), TAnswer::kNo) << escape;
  }
}

// One run over every kind of entry: what is shredded goes, what cannot be is
// reported and counted, the run reaches its summary; a second run adds to
// the totals.
TEST_F(ShredPageTest, ARunReportsEachEntryInOrderAndTheTotalsAddUp) {
  // One entry of each case: a plain file, a missing file, a read-only file, a symlink out of the
  // folder and a running program.
  WriteFile(Path("a.bin"), std::string(5000, 'a'));
  WriteFile(Path("readonly.txt"), "r");
  ::chmod(Path("readonly.txt").c_str(), 0444);
  fs::create_directory(Path("outside"));
  WriteFile(Path("outside/target"), "not mine");
  // The link is reported as not found, and neither the link nor its target is changed.
  fs::create_symlink(Path("outside/target"), Path("link"));
  // While busy runs, opening it for writing fails with ETXTBSY, which gives the open-failure box
  // and then the cannot-shred box.
  RunningProgram busy(Path("busy"));
  ASSERT_TRUE(busy.Started());

  QStringList started;
  page->SetFileStartHook([&started](const QString& text) { started << text; });
  page->AddEntries({QPath("a.bin"), QPath("missing"), QPath("readonly.txt"), QPath("link"), QPath("busy")});
  Run();
  // Summary(2, 3): a.bin and readonly.txt are shredded; missing, link and busy are the three
  // errors.
  EXPECT_EQ(BoxTexts(), (QStringList{"文件一旦被粉碎，则无法恢复！\r确认继续？",
                                     "出错，文件未找到：     " + QPath("missing"),
                                     "出错，文件未找到：     " + QPath("link"),
                                     QString::fromStdString(tools::OpenFailureText(Path("busy"), ETXTBSY)),
                                     "出错：无法粉碎        " + QPath("busy"), Summary(2, 3)}));
  for (std::size_t i = 1; i < prompts.boxes.size(); ++i) {
    EXPECT_EQ(prompts.boxes[i].kind, TBoxKind::kPlain);
    EXPECT_EQ(prompts.boxes[i].caption, "Quelda");
  }
  // The start hook runs only for entries that reach shredding; missing and link are rejected
  // before that.
  EXPECT_EQ(started, (QStringList{"正在粉碎  a.bin", "正在粉碎  readonly.txt", "正在粉碎  busy"}));
  EXPECT_EQ(status->currentMessage(), "完成");
  // After a run that completes, the list is empty, failed entries included.
  EXPECT_TRUE(Entries().isEmpty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(fs::exists(Path("a.bin")));
  EXPECT_FALSE(fs::exists(Path("readonly.txt")));
  EXPECT_TRUE(fs::is_symlink(Path("link")));
  EXPECT_EQ(ReadFile(Path("outside/target")), "not mine");
  EXPECT_TRUE(fs::exists(Path("busy")));
  // No file named kShredTempName is left behind.
  EXPECT_FALSE(fs::exists(Path(std::string(tools::kShredTempName))));

  busy.Stop();
  prompts.Clear();
  page->AddEntries({QPath("busy")});
  // Now busy shreds, and the summary keeps adding up: Summary(3, 3) is 2+1 files and 3+0 errors.
  Run();
  EXPECT_EQ(BoxTexts(), (QStringList{"文件一旦被粉碎，则无法恢复！\r确认继续？", Summary(3, 3)}));
}

// Cancel: the entries done leave the list, the rest stay with what was
// dropped meanwhile behind them; the summary still comes.
TEST_F(ShredPageTest, CancelKeepsTheEntriesNotDoneAndDropsWaitForTheEnd) {
  for (const char* name : {"one", "two", "three"}) WriteFile(Path(name), std::string(100, 'x'));
  page->AddEntries({QPath("one"), QPath("two"), QPath("three")});
  // The stop is asked for when "two" starts; "one" is already gone, and "two" stays intact.
  page->SetFileStartHook([this](const QString& text) {
    if (text.endsWith("two")) Form().Runner().RequestStop();
  });
  StartHeldRun();

  // While the run is held: a busy cursor, the list actions disabled, and every job button of the
  // other pages disabled.
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(Action("Addfiles1")->isEnabled());
  EXPECT_FALSE(Action("Clearlist1")->isEnabled());
  for (const char* other : {"Button1", "FileSplitBtn", "Button3", "BtnDecoy", "CEncryptBtn"})
    EXPECT_FALSE(Find<QPushButton>(other)->isEnabled()) << other;  // one job at a time
  // A drop during the run is accepted but not added yet; Clearlist1 is disabled, so its trigger
  // changes nothing.
  EXPECT_TRUE(DropFiles(list, {QPath("dropped")}));
  Action("Clearlist1")->trigger();
  EXPECT_EQ(Entries(), (QStringList{QPath("one"), QPath("two"), QPath("three")}));

  Form().Runner().ReleaseHeldJob();
  WaitForJob();
  EXPECT_EQ(BoxTexts().last(), Summary(1, 0));
  // After the end, the entries not done stay in order, with the dropped name behind them.
  EXPECT_EQ(Entries(), (QStringList{QPath("two"), QPath("three"), QPath("dropped")}));
  EXPECT_FALSE(fs::exists(Path("one")));
  EXPECT_EQ(ReadFile(Path("two")), std::string(100, 'x'));
  EXPECT_EQ(ReadFile(Path("three")), std::string(100, 'x'));
  EXPECT_FALSE(fs::exists(Path(std::string(tools::kShredTempName))));
  // After a cancel, the status keeps the last started message instead of the completion text.
  EXPECT_EQ(status->currentMessage(), "正在粉碎  two");
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(Action("Addfiles1")->isEnabled());
}

TEST_F(ShredPageTest, CancelSaysItIsStoppingUntilTheRunHasEnded) {
  WriteFile(Path("one"), "1");
  page->AddEntries({QPath("one")});
  StartHeldRun();
  QPushButton* cancel = page->JobPanel()->CancelButton();
  // The cancel comes while the job is held, before any file is touched.
  QTest::mouseClick(cancel, Qt::LeftButton);
  // The button shows the stopping text and stays disabled until the job ends; then it shows "取消"
  // again.
  EXPECT_EQ(cancel->text(), "正在停止…");
  EXPECT_FALSE(cancel->isEnabled());
  Form().Runner().ReleaseHeldJob();
  WaitForJob();
  EXPECT_EQ(cancel->text(), "取消");
  // A cancelled run still gives its summary, here Summary(0, 0).
  EXPECT_EQ(BoxTexts().last(), Summary(0, 0));
  EXPECT_EQ(Entries(), QStringList{QPath("one")});
  EXPECT_EQ(ReadFile(Path("one")), "1");
}

// Where overwriting may not destroy a file's old contents, a warning comes
// first; the question after it is unchanged and still decides.
TEST_F(ShredPageTest, AWarningComesBeforeTheUnchangedQuestionWhereOverwritingMayNotDestroy) {
  for (const char* name : {"cow", "flash", "fine"}) WriteFile(Path(name), name);
  // Two verdicts give reasons for a warning; the single one with true as its third field accounts
  // for the "1" in the encrypted-volume sentence. kNone and kNoSuchFile entries are not listed.
  page->SetJudge([this](const std::vector<std::string>&, std::stop_token) {
    return std::vector<tools::FileVerdict>{{Path("cow"), tools::VerdictReason::kCopyOnWrite, false},
                                           {Path("flash"), tools::VerdictReason::kFlash, true},
                                           {Path("fine"), tools::VerdictReason::kNone, false},
                                           {Path("gone"), tools::VerdictReason::kNoSuchFile, false}};
  });
  page->AddEntries({QPath("cow"), QPath("flash"), QPath("fine"), QPath("gone")});
  const QString warning =
      "有 2 个文件无法确保粉碎后不可恢复：\r"
      "· 写时复制的文件系统或卷（btrfs、ZFS、bcachefs、LVM 快照）把新数据写到别处，旧数据仍留在磁盘上\r"
      "· 闪存设备（固态硬盘、存储卡、U 盘）的控制器把每次写入重新映射到别处，旧数据可能仍留在芯片中\r"
      "其中 1 个文件位于加密卷上，残留的旧数据没有密钥无法读出；"
      "对其余文件，全盘加密可使残留的旧数据无法读出。\r"
      "对闪存设备，可使用设备自带的安全擦除功能清除旧数据。\r"
      "涉及的文件：\r" +
      QPath("cow") + "\r" + QPath("flash");

  // OK to the warning and No to the question: nothing is shredded, all four entries stay, and the
  // list is usable again.
  prompts.answers = {TAnswer::kOk, TAnswer::kNo};
  QTest::mouseClick(run, Qt::LeftButton);
  WaitForJob();
  ASSERT_EQ(prompts.boxes.size(), 2u);
  EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kWarning);
  EXPECT_EQ(prompts.boxes[0].caption, "警告");
  EXPECT_EQ(prompts.boxes[0].buttons, app::TButtons::kOk);
  EXPECT_EQ(prompts.boxes[0].text, warning);
  EXPECT_EQ(prompts.boxes[1].text, "文件一旦被粉碎，则无法恢复！\r确认继续？");
  EXPECT_EQ(ReadFile(Path("cow")), "cow");
  EXPECT_EQ(Entries().size(), 4);
  EXPECT_TRUE(Action("Clearlist1")->isEnabled());

  // Closing the warning refuses nothing: Yes to the question shreds.
  prompts.Clear();
  // Closing the warning goes on to the question, and Yes then shreds.
  prompts.answers = {TAnswer::kClosed, TAnswer::kYes};
  QTest::mouseClick(run, Qt::LeftButton);
  WaitForJob();
  EXPECT_EQ(BoxTexts().mid(0, 2), (QStringList{warning, "文件一旦被粉碎，则无法恢复！\r确认继续？"}));
  // Summary(3, 1): cow, flash and fine are shredded; gone is the one error.
  EXPECT_EQ(BoxTexts().last(), Summary(3, 1));
  EXPECT_FALSE(fs::exists(Path("cow")));
  EXPECT_TRUE(Entries().isEmpty());
}

// The window's own judgement: a file in memory is overwritten where it lies.
TEST_F(ShredPageTest, AFileOnTmpfsGetsTheQuestionAlone) {
  const std::string shm = TmpfsFolder();
  // TmpfsFolder gives an empty string when /dev/shm is not tmpfs, and the test is skipped.
  if (shm.empty()) GTEST_SKIP() << "/dev/shm is not tmpfs";
  TempDir memory{fs::path(shm)};
  WriteFile(memory / "f", "f");
  // The real ShredJudge runs here; for a tmpfs file it gives no warning, so only the question
  // comes.
  page->SetJudge([](const std::vector<std::string>& entries, std::stop_token stop) {
    return tools::ShredJudge().JudgeEntries(entries, std::move(stop));
  });
  page->AddEntries({QString::fromStdString(memory / "f")});
  Run(TAnswer::kNo);
  EXPECT_EQ(BoxTexts(), QStringList{"文件一旦被粉碎，则无法恢复！\r确认继续？"});
}

// Cancel while the files are judged: nothing is asked, nothing changes.
TEST_F(ShredPageTest, CancelWhileJudgingAsksNothing) {
  WriteFile(Path("one"), "1");
  page->AddEntries({QPath("one")});
  // The hold is placed before the click, so the judging step itself waits and the cancel lands
  // during it.
  Form().Runner().HoldNextJob();
  QTest::mouseClick(run, Qt::LeftButton);
  EXPECT_FALSE(Action("Clearlist1")->isEnabled());
  QTest::mouseClick(page->JobPanel()->CancelButton(), Qt::LeftButton);
  Form().Runner().ReleaseHeldJob();
  WaitForJob();
  // Not even the question is shown.
  EXPECT_TRUE(prompts.boxes.empty());
  EXPECT_EQ(Entries(), QStringList{QPath("one")});
  EXPECT_EQ(ReadFile(Path("one")), "1");
  EXPECT_TRUE(Action("Clearlist1")->isEnabled());
  EXPECT_EQ(page->JobPanel()->CancelButton()->text(), "取消");
}

// Files dropped over any control of any page land at the list's end, whole,
// and the page stays; the control itself takes nothing.
TEST_F(ShredPageTest, FilesDroppedAnywhereReachTheListWhole) {
  // The Encrypt page is shown; drops on its line edit and on the navigation bar still have to
  // reach the shred list.
  Form().NavBarItemClick("Encrypt");
  auto* box = Find<QLineEdit>("CInFileBox");
  // A path of over 500 characters checks that the entry arrives untruncated.
  const QString longName = QPath(std::string(300, 'n') + "/" + std::string(200, 'm') + ".txt");
  page->AddEntries({"first"});
  EXPECT_TRUE(DropFiles(box, {QPath("a b.txt"), longName}));
  EXPECT_TRUE(DropFiles(Form().NavBar(), {QPath("c")}));
  EXPECT_EQ(Entries(), (QStringList{"first", QPath("a b.txt"), longName, QPath("c")}));
  EXPECT_EQ(box->text(), "");
  EXPECT_EQ(Form().Pages()->currentWidget()->objectName(), "TabEncrypt");

  // A drag of plain text is the text box's own business.
  QMimeData text;
  text.setText("typed");
  QDragEnterEvent enter(box->rect().center(), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &enter);
  QDropEvent drop(QPointF(box->rect().center()), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(box, &drop);
  EXPECT_EQ(box->text(), "typed");
  EXPECT_EQ(Entries().size(), 4);
}

// The recycle bin: the home trash and the user's trash folders of other
// volumes; only Yes empties them.
TEST_F(ShredPageTest, EmptyingTheRecycleBinAsksAndOnlyYesEmpties) {
  // XDG_DATA_HOME and PATH are saved here and restored after the last action.
  const std::optional<std::string> savedData =
      std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
  const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
  // A volume's trash is .Trash-<uid> at its root; the volume itself comes from SetVolumes.
  const std::string volumeTrash = Path("volume/.Trash-") + std::to_string(::getuid());
  // Each trash holds one folder and one file under files, 4 items in total, the count the question
  // reports.
  for (const std::string& trash : {Path("data/Trash"), volumeTrash}) {
    fs::create_directories(trash + "/files/folder");
    fs::create_directories(trash + "/info");
    WriteFile(trash + "/files/item", "x");
  }
  page->SetVolumes([this] { return std::vector<std::string>{Path("volume")}; });

  for (TAnswer answer : {TAnswer::kNo, TAnswer::kClosed, TAnswer::kYes}) {
    prompts.Clear();
    prompts.answers.push_back(answer);
    Action("EmptyRecycleBin1")->trigger();
    WaitForJob();
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kConfirmation);
    EXPECT_EQ(prompts.boxes[0].text, "确实要永久删除回收站中的这 4 项吗？");
    // Only Yes removes the items; No and closing leave both trashes as they were.
    EXPECT_EQ(fs::exists(volumeTrash + "/files/item"), answer != TAnswer::kYes);
    EXPECT_EQ(fs::exists(Path("data/Trash/files/folder")), answer != TAnswer::kYes);
  }
  prompts.Clear();
  Action("EmptyRecycleBin1")->trigger();  // nothing left: nothing to ask
  EXPECT_TRUE(prompts.boxes.empty());

  fs::create_directory(Path("bin"));
  ::setenv("PATH", Path("bin").c_str(), 1);
  Action("OpenRecycleBin1")->trigger();
  ::setenv("PATH", savedPath.c_str(), 1);
  // The environment is restored before the ASSERT below, which could return early.
  if (savedData)
    ::setenv("XDG_DATA_HOME", savedData->c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kError);
  EXPECT_EQ(prompts.boxes[0].text, "无法打开回收站：找不到 xdg-open");
}

// A name that is no UTF-8 reaches the shredder as the bytes given, from the
// command line and from a drop, and shows with a replacement mark; a file
// bearing the replaced name is never taken for it. A dialog cannot give such
// a name exactly, so its choice is refused.
TEST_F(ShredPageTest, NamesThatAreNoUtf8AreShreddedByTheirOwnBytesOrRefused) {
  // latin1 and dropped hold the byte 0xE9, which is invalid UTF-8; replaced is latin1's name with
  // U+FFFD encoded in UTF-8 in its place.
  const std::string latin1 = Path("caf\xe9.txt"), dropped = Path("r\xe9sum\xe9"),
                    replaced = Path("caf\xef\xbf\xbd.txt");
  for (const std::string& f : {latin1, dropped, replaced}) WriteFile(f, "data");
  // The window is rebuilt so that latin1 arrives as a command-line argument.
  Destroy();
  Open({latin1});
  Show();
  page = Form().ShredPage();
  run = Find<QPushButton>("Button1");
  // Percent-encoding the raw bytes keeps 0xE9 in the URL exactly; "/" is left as it is.
  QByteArray encoded = "file://" + QByteArray::fromStdString(dropped).toPercentEncoding("/");
  QMimeData mime;
  mime.setUrls({QUrl::fromEncoded(encoded)});
  QWidget* target = Find("ListView1");
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // Names keeps the raw bytes, while Entries shows U+FFFD in their place.
  EXPECT_EQ(page->Names(), (std::vector<std::string>{latin1, dropped}));
  EXPECT_EQ(page->Entries(), (QStringList{QPath("caf\uFFFD.txt"), QPath("r\uFFFDsum\uFFFD")}));

  prompts.picks = {{QPath("caf\uFFFD.txt")}};
  Action("Addfiles1")->trigger();
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kError);
  // The dialog's choice is refused with an error, not matched to the file named replaced.
  EXPECT_EQ(prompts.boxes[0].text, "无法准确识别文件名，未予使用：     " + QPath("caf\uFFFD.txt"));
  EXPECT_EQ(page->Names().size(), 2u);

  prompts.Clear();
  Run();
  EXPECT_EQ(BoxTexts().last(), Summary(2, 0));
  EXPECT_FALSE(fs::exists(latin1));
  EXPECT_FALSE(fs::exists(dropped));
  // The file named replaced is untouched; only the two real names were shredded.
  EXPECT_EQ(ReadFile(replaced), "data");
}

// Emptying runs as a job: the window goes on, the panel shows the items
// done, and Cancel stops between items; what was not removed keeps its
// information file, and the run says how far it came.
TEST_F(ShredPageTest, EmptyingTheRecycleBinIsAJobThatCancelStopsBetweenItems) {
  // The destructor restores XDG_DATA_HOME even when an ASSERT ends the test early.
  struct DataHome {
    std::optional<std::string> saved;
    explicit DataHome(const std::string& to) {
      if (const char* old = std::getenv("XDG_DATA_HOME")) saved = old;
      ::setenv("XDG_DATA_HOME", to.c_str(), 1);
    }
    ~DataHome() {
      saved ? (void)::setenv("XDG_DATA_HOME", saved->c_str(), 1) : (void)::unsetenv("XDG_DATA_HOME");
    }
  } home(Path("data"));
  const std::string trash = Path("data/Trash");
  fs::create_directories(trash + "/files");
  fs::create_directories(trash + "/info");
  for (int i = 0; i < 5; ++i) {
    WriteFile(trash + "/files/item" + std::to_string(i), "x");
    WriteFile(trash + "/info/item" + std::to_string(i) + ".trashinfo", "[Trash Info]\n");
  }
  page->SetVolumes([] { return std::vector<std::string>{}; });
  std::promise<void> reached, proceed;
  std::shared_future<void> go = proceed.get_future().share();
  // The hook runs after each item; at the first it signals and then blocks on go, so the cancel
  // below lands between item 1 and item 2.
  page->SetTrashItemHook([&reached, go](std::uint64_t done, std::uint64_t) {
    if (done == 1) {
      reached.set_value();
      go.wait();
    }
  });
  std::future<void> first = reached.get_future();

  Action("EmptyRecycleBin1")->trigger();
  // The event loop spins until the first item is removed.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return first.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  app::TJobPanel* panel = page->JobPanel();
  // Waits for the bar to show 200 with one item of five done; on failure the actual value is
  // printed.
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel->Bar()->value() == 200; })) << panel->Bar()->value();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(run->isEnabled());
  // The cancel is clicked before proceed is released, so the stop is seen before the second item.
  QTest::mouseClick(panel->CancelButton(), Qt::LeftButton);
  proceed.set_value();
  WaitForJob();

  // Box 0 is the question, answered Yes by default; box 1 reports the stop.
  ASSERT_EQ(prompts.boxes.size(), 2u);
  EXPECT_EQ(prompts.boxes[1].kind, TBoxKind::kInformation);
  EXPECT_EQ(prompts.boxes[1].text, "已停止清空回收站。\r已删除 1 项，共 5 项。");
  std::size_t left = 0;
  for (const auto& item : fs::directory_iterator(trash + "/files")) {
    ++left;
    // Each item left keeps its .trashinfo file: four items and four info files.
    EXPECT_TRUE(fs::exists(trash + "/info/" + item.path().filename().string() + ".trashinfo"));
  }
  EXPECT_EQ(left, 4u);
  EXPECT_EQ(std::distance(fs::directory_iterator(trash + "/info"), fs::directory_iterator()), 4);
  EXPECT_TRUE(run->isEnabled());
}

// The program's arguments are the list's first entries exactly as given,
// also those Qt would take as its own options; the window stays as it is.
TEST_F(WindowTest, ArgumentsAreTheFirstEntriesOfTheShredList) {
  // Some arguments look like Qt's own options; an empty string is included too.
  const std::vector<std::string> arguments{"-style", "a b.txt", "-reverse", "-platform", "xcb", "*.txt", ""};
  Open(arguments);
  // No argument is consumed: Names gets them all, in order.
  EXPECT_EQ(Form().ShredPage()->Names(), arguments);
  EXPECT_EQ(Form().ShredPage()->Entries(),
            (QStringList{"-style", "a b.txt", "-reverse", "-platform", "xcb", "*.txt", ""}));
  // "-reverse" is not applied to the window's layout.
  EXPECT_EQ(Form().layoutDirection(), Qt::LeftToRight);
  // The arguments do not switch the window to the Shred page.
  EXPECT_EQ(Form().Pages()->currentWidget()->objectName(), "TabEncrypt");
}

}  // namespace
}  // namespace quelda::test
