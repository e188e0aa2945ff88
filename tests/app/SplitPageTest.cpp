/*
 * Drives the split page through its widgets: a test fills the mode, piece-size and file-name
 * boxes, clicks the start button and waits for the background job. It then checks the boxes
 * recorded by the fixture's prompts, the files in the test folder and what the page left in its
 * boxes. Go is the usual entry point, and it clears the recorded prompts first so that OnlyBox
 * sees only the boxes of that one run. The cancel test instead holds the job in the runner so that
 * the cancel click lands before the job starts.
 */
#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <cerrno>

#include "app/SplitPage.h"
#include "tests/app/AppFixture.h"
#include "tools/Splitter.h"

namespace quelda::test {
namespace {

namespace fs = std::filesystem;
using app::TBoxKind;

class SplitPageTest : public WindowTest {
 protected:
  // The page and its boxes are looked up only after the Split item is clicked, and every test
  // reuses these pointers.
  void SetUp() override {
    Show();
    Form().NavBarItemClick("Split");
    page = Form().SplitPage();
    size = Find<QLineEdit>("Edit2");
    file = Find<QLineEdit>("FSEdit");
    go = Find<QPushButton>("FileSplitBtn");
  }

  // Runs the page in mode (0 split, 1 join) on name and waits for the job.
  void Go(int mode, const QString& name, const QString& pieceKb = "1000") {
    prompts.Clear();
    page->SetItemIndex(mode);
    size->setText(pieceKb);
    file->setText(name);
    QTest::mouseClick(go, Qt::LeftButton);
    WaitForJob();
  }

  // Records a failure unless exactly one box was shown, but still returns a readable value: the
  // last box, or a default-built one when none was shown, so callers can read its fields either
  // way.
  const ShownBox& OnlyBox() {
    EXPECT_EQ(prompts.boxes.size(), 1u);
    static const ShownBox none{};
    return prompts.boxes.empty() ? none : prompts.boxes.back();
  }

  app::TSplitPage* page = nullptr;
  QLineEdit* size = nullptr;
  QLineEdit* file = nullptr;
  QPushButton* go = nullptr;
};

TEST_F(SplitPageTest, SplitsIntoPiecesWithAnIndexAndJoinsThemBack) {
  // 2500000 bytes in 1000 KB pieces: 1024000 bytes each gives two full pieces (2048000 bytes) and
  // a third of 2500000 - 2048000 = 452000, so there is no fourth piece.
  const std::string data = Pattern(2500000);
  WriteFile(Path("data.bin"), data);
  Go(0, QPath("data.bin"));
  EXPECT_EQ(OnlyBox().kind, TBoxKind::kInformation);
  EXPECT_EQ(OnlyBox().text, "已完成！");
  // A finished job clears the file name, while every refusal below leaves it.
  EXPECT_EQ(file->text(), "");
  EXPECT_EQ(Find<QProgressBar>("FSProgressBar1")->value(), 100);
  EXPECT_EQ(fs::file_size(Path("data.bin.1.qsp")), 1024000u);
  EXPECT_EQ(fs::file_size(Path("data.bin.2.qsp")), 1024000u);
  EXPECT_EQ(fs::file_size(Path("data.bin.3.qsp")), 452000u);
  EXPECT_FALSE(fs::exists(Path("data.bin.4.qsp")));
  EXPECT_EQ(ReadFile(Path("data.bin.qlf")), *tools::MakeIndexText("data.bin", 3));

  // The source is removed so the joins can only rebuild it from the three pieces and the index.
  fs::remove(Path("data.bin"));
  Go(1, QPath("data.bin.qlf"), "");  // join reads the size too, so it must be a number
  EXPECT_EQ(OnlyBox().kind, TBoxKind::kError);
  EXPECT_EQ(OnlyBox().text, "'' 并非有效的整数值.");
  // The refused join wrote no data.bin.
  EXPECT_FALSE(fs::exists(Path("data.bin")));
  Go(1, QPath("data.bin.qlf"));
  EXPECT_EQ(OnlyBox().text, "已完成！");
  EXPECT_EQ(ReadFile(Path("data.bin")), data);
  EXPECT_EQ(file->text(), "");
}

// Every refusal shows its box, writes nothing and leaves the file name.
TEST_F(SplitPageTest, RefusalsShowTheirBoxesAndLeaveEverythingAsItWas) {
  WriteFile(Path("src"), "0123456789");
  // hostile.qlf names a piece base one folder up, next to a real escaped.1.qsp in the folder;
  // short.qlf stops after its name line; nopiece.qlf is a well-formed index for two pieces of src
  // that do not exist.
  WriteFile(Path("hostile.qlf"), "Quelda Main File\r\n2\r\n3\r\n../escaped\r\n1\r\n");
  WriteFile(Path("short.qlf"), "Quelda Main File\r\n2\r\n3\r\nsrc\r\n");
  WriteFile(Path("nopiece.qlf"), *tools::MakeIndexText("src", 2));
  WriteFile(Path("escaped.1.qsp"), "x");
  // nopiece.qlf is refused with the open failure of its first piece, and the case table adds the
  // period.
  const std::string missingPiece = tools::OpenFailureText(Path("src.1.qsp"), ENOENT);
  struct Case {
    int mode;
    const char* pieceKb;
    std::string name;
    TBoxKind kind;
    QString caption, text;
  };
  // Integer, size and missing-piece errors carry the application caption, the others the generic
  // error caption. A name of only spaces and a tab counts as no name.
  const Case cases[] = {
      {0, "12x", Path("src"), TBoxKind::kError, "Quelda", "'12x' 并非有效的整数值."},
      {0, "1000", "  \t", TBoxKind::kError, "错误", "请首先指定文件!"},
      {1, "1000", "", TBoxKind::kError, "错误", "请首先指定文件!"},
      {0, "0", Path("src"), TBoxKind::kError, "Quelda", "文件片段大小必须大于 0 KB."},
      {0, "1000", Path("missing"), TBoxKind::kError, "错误", "无法读取您指定的文件，请您重试."},
      {1, "1000", Path("hostile.qlf"), TBoxKind::kError, "错误", "文件已损坏."},
      {1, "1000", Path("short.qlf"), TBoxKind::kError, "错误", "文件已损坏."},
      {1, "1000", Path("nopiece.qlf"), TBoxKind::kError, "Quelda",
       QString::fromStdString(missingPiece + ".")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.pieceKb);
    Go(c.mode, QString::fromStdString(c.name), c.pieceKb);
    EXPECT_EQ(OnlyBox().kind, c.kind);
    EXPECT_EQ(OnlyBox().caption, c.caption);
    EXPECT_EQ(OnlyBox().text, c.text);
    EXPECT_EQ(file->text(), QString::fromStdString(c.name));
  }
  // Five files were written above, so a count of five means no refusal created a piece, an index
  // or a joined file. The last check looks one level above the folder for the name the hostile
  // index points to.
  EXPECT_EQ(ReadFile(Path("src")), "0123456789");
  EXPECT_EQ(dir.Count(), 5u);
  EXPECT_FALSE(fs::exists(dir.Path().parent_path() / "escaped"));
}

TEST_F(SplitPageTest, ThePieceSizeTakesOnlyDigitsFromTheKeyboard) {
  size->clear();
  size->setFocus();
  // Only the digits of the typed string reach the box.
  QTest::keyClicks(size, "1a2-3 .4");
  EXPECT_EQ(size->text(), "1234");
  // Backspace drops the 4, and Delete, after the cursor steps left, drops the 3.
  QTest::keyClick(size, Qt::Key_Backspace);
  QTest::keyClick(size, Qt::Key_Left);
  QTest::keyClick(size, Qt::Key_Delete);
  EXPECT_EQ(size->text(), "12");
  // Ending at 125 shows that neither paste shortcut inserted 999 and that Ctrl+A selected nothing,
  // since a select-all would have let the 5 replace the whole text.
  QGuiApplication::clipboard()->setText("999");
  QTest::keyClick(size, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(size, Qt::Key_Insert, Qt::ShiftModifier);
  QTest::keyClick(size, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(size, Qt::Key_5);
  EXPECT_EQ(size->text(), "125");
}

// The browse button sets the shared dialog's filter by mode, and the filter
// stays for the shred list's next use of that dialog.
TEST_F(SplitPageTest, BrowseSetsTheSharedDialogsFilterByMode) {
  auto* browse = Find<QPushButton>("FileSpltBrowseBtn");
  // The first browse gets two names and keeps only the first. The second browse gets an empty
  // pick, as a cancel, and leaves the box unchanged.
  prompts.picks = {{QPath("a.zip"), QPath("b.zip")}, {}};
  QTest::mouseClick(browse, Qt::LeftButton);
  EXPECT_EQ(file->text(), QPath("a.zip"));
  Find<QRadioButton>("FSRadioGroup1Item1")->click();
  EXPECT_EQ(page->ItemIndex(), 1);
  QTest::mouseClick(browse, Qt::LeftButton);
  EXPECT_EQ(file->text(), QPath("a.zip"));
  Find<QAction>("Addfiles1")->trigger();
  // Three dialogs were recorded: the split-mode browse, the join-mode browse and the shred list's
  // add, and the third still carries the join filter.
  ASSERT_EQ(prompts.dialogs.size(), 3u);
  EXPECT_EQ(prompts.dialogs[0].name, "OpenDialog1");
  EXPECT_EQ(prompts.dialogs[0].QtNameFilters(),
            (QStringList{"全部文件 (*)", "程序文件 (*.exe)", "压缩文件 (*.zip)"}));
  EXPECT_EQ(prompts.dialogs[1].filter, "Quelda 主体文件 (*.qlf)|*.qlf");
  EXPECT_EQ(prompts.dialogs[1].QtNameFilters(), QStringList{"Quelda 主体文件 (*.qlf)"});
  EXPECT_EQ(prompts.dialogs[2].filter, "Quelda 主体文件 (*.qlf)|*.qlf");
}

// Cancel leaves no pieces, no index and no joined file.
TEST_F(SplitPageTest, CancelledSplitAndJoinLeaveNothingBehind) {
  WriteFile(Path("data.bin"), Pattern(300000));
  page->SetItemIndex(0);
  file->setText(QPath("data.bin"));
  size->setText("100");
  // 300000 bytes in 100 KB (102400-byte) pieces gives pieces of 102400, 102400 and 95200 bytes.
  QTest::mouseClick(go, Qt::LeftButton);  // done, to have pieces to join
  WaitForJob();
  // The source is moved away, so a join that ran to the end would recreate data.bin; the final
  // checks rule that out.
  fs::rename(Path("data.bin"), Path("original"));

  // Join runs first, while the pieces and the index from the split above are still present.
  for (int mode : {1, 0}) {
    const QString name = QPath(mode == 1 ? "data.bin.qlf" : "original");
    // before counts every file, so any piece, index or output left behind changes it.
    const std::size_t before = dir.Count();
    prompts.Clear();
    page->SetItemIndex(mode);
    file->setText(name);
    // Holding the job keeps it from starting until after the cancel click.
    Form().Runner().HoldNextJob();
    QTest::mouseClick(go, Qt::LeftButton);
    EXPECT_TRUE(page->JobPanel()->isVisible());
    QTest::mouseClick(page->JobPanel()->CancelButton(), Qt::LeftButton);
    Form().Runner().ReleaseHeldJob();
    WaitForJob();
    EXPECT_TRUE(prompts.boxes.empty());
    EXPECT_EQ(dir.Count(), before);
    EXPECT_EQ(file->text(), name);
  }
  EXPECT_FALSE(fs::exists(Path("data.bin")));
  EXPECT_FALSE(fs::exists(Path("original.1.qsp")));
  EXPECT_FALSE(fs::exists(Path("original.qlf")));
}

}  // namespace
}  // namespace quelda::test
