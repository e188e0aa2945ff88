/*
 * Exercises the utilities page: the file-name helper behind the append boxes, appending one file
 * to another, writing decoy files of random bytes, the random-number button and cancelling the two
 * file jobs. Click presses a button and then waits for the job. The prompts supply save-dialog
 * picks and record boxes, so each case queues its pick before the click. File checks count the
 * test folder's entries to show that refusals and cancels created nothing.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <cerrno>

#include "app/UtilsPage.h"
#include "tests/app/AppFixture.h"
#include "tools/Random.h"

namespace quelda::test {
namespace {

namespace fs = std::filesystem;
using app::TBoxKind;

class UtilsPageTest : public WindowTest {
 protected:
  void SetUp() override {
    Show();
    Form().NavBarItemClick("Utilities");
    page = Form().UtilsPage();
    source = Find<QLineEdit>("AppendSourceEdit");
    target = Find<QLineEdit>("AppendTargetEdit");
    decoy = Find<QLineEdit>("DecoyEdit");
  }

  // Every press is followed by WaitForJob, so the checks after Click see the result of any job the
  // press started.
  void Click(const char* button) {
    QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
    WaitForJob();
  }

  app::TUtilsPage* page = nullptr;
  QLineEdit* source = nullptr;
  QLineEdit* target = nullptr;
  QLineEdit* decoy = nullptr;
};

TEST_F(UtilsPageTest, FileNameBoxesHandOutNamesWithoutQuotesAndFoldersWithASlash) {
  // Only folder is created; the trailing slash is added just for names of existing folders.
  fs::create_directory(Path("folder"));
  const struct {
    QString text, name;
  } cases[] = {
      {QPath("f.txt"), QPath("f.txt")},
      {"\"" + QPath("a b.txt") + "\"", QPath("a b.txt")},
      {QPath("folder"), QPath("folder") + "/"},
      {"\"" + QPath("folder") + "\"", QPath("folder") + "/"},
      {QPath("folder") + "/", QPath("folder") + "/"},
      {"\"", "\""},
      {"", ""},
  };
  // A lone quote is not a quoted name and passes through unchanged, and a name already ending in a
  // slash gets no second one.
  for (const auto& c : cases) {
    source->setText(c.text);
    EXPECT_EQ(app::FileNameOf(source), c.name) << c.text.toStdString();
  }
}

TEST_F(UtilsPageTest, AppendAddsTheWholeSourceAndRefusesTheSameFileTwice) {
  const std::string data = Pattern(100000);
  WriteFile(Path("target"), "0123456789");
  WriteFile(Path("source"), data);
  // The source is given in quotes and is still accepted.
  source->setText("\"" + QPath("source") + "\"");
  target->setText(QPath("target"));
  Click("Button3");
  EXPECT_TRUE(prompts.boxes.empty());
  EXPECT_EQ(ReadFile(Path("target")), "0123456789" + data);

  // ./target is the target under another spelling, refused with EBUSY; folder does not exist in
  // this test; in the last case both names are missing, and the error names the target.
  const struct {
    QString target, source;
    std::string text;
  } refusals[] = {
      {QPath("target"), QPath("./target"), tools::OpenFailureText(Path("./target"), EBUSY)},
      {QPath("target"), QPath("folder"), tools::OpenFailureText(Path("folder"), ENOENT)},
      {"清除此文件", "添加此文件", tools::OpenFailureText("清除此文件", ENOENT)},
  };
  for (const auto& r : refusals) {
    prompts.Clear();
    target->setText(r.target);
    source->setText(r.source);
    Click("Button3");
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kError);
    EXPECT_EQ(prompts.boxes[0].caption, "Quelda");
    EXPECT_EQ(prompts.boxes[0].text, QString::fromStdString(r.text + "."));
  }
  // No refusal appended anything.
  EXPECT_EQ(ReadFile(Path("target")), "0123456789" + data);
}

TEST_F(UtilsPageTest, DecoyFilesFollowTheSizeBoxAndNeverReplaceAFile) {
  WriteFile(Path("existing"), "mine");
  struct Case {
    const char* size;
    std::string pick;  // empty: the dialog is not reached or cancelled
    bool dialog;
    TBoxKind kind;
    QString caption, text;  // empty: no box
  };
  // An empty size box does nothing at all. Zero and negative sizes get a plain box with its own
  // caption, and text that is not a number gets the integer error. The leading space in " 3" is
  // accepted.
  const Case cases[] = {
      {"", "", false, {}, "", ""},
      {"0", "", false, TBoxKind::kPlain, "Error #2", "无效值, 字节必须大于 0"},
      {"-5", "", false, TBoxKind::kPlain, "Error #2", "无效值, 字节必须大于 0"},
      {"many", "", false, TBoxKind::kError, "Quelda", "'many' 并非有效的整数值."},
      {"3", "", true, {}, "", ""},
      {"3", Path("existing"), true, {}, "", ""},
      {" 3", Path("decoy"), true, {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    prompts.Clear();
    if (c.dialog)
      prompts.picks = {c.pick.empty() ? QStringList{} : QStringList{QString::fromStdString(c.pick)}};
    decoy->setText(QString::fromLatin1(c.size));
    Click("BtnDecoy");
    EXPECT_EQ(prompts.dialogs.size(), c.dialog ? 1u : 0u);
    if (c.dialog) {
      EXPECT_EQ(prompts.dialogs[0].name, "SaveDialog1");
    }
    ASSERT_EQ(prompts.boxes.size(), c.text.isEmpty() ? 0u : 1u);
    if (c.text.isEmpty()) continue;
    EXPECT_EQ(prompts.boxes[0].kind, c.kind);
    EXPECT_EQ(prompts.boxes[0].caption, c.caption);
    EXPECT_EQ(prompts.boxes[0].text, c.text);
  }
  EXPECT_EQ(ReadFile(Path("existing")), "mine");
  // The decoy's bytes walk back from the generator's seed after the last draw.
  const std::string bytes = ReadFile(Path("decoy"));
  ASSERT_EQ(bytes.size(), 3u);
  // Starting from the seed left after the last draw, byte i must equal i + 1 minus the scaled draw
  // for that seed. The seed is then stepped back for byte i - 1, so the bytes are checked from
  // last to first.
  std::uint32_t seed = tools::RandomSeed();
  for (int i = 2; i >= 0; --i) {
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]),
              static_cast<std::uint8_t>(i + 1 - static_cast<int>(tools::ScaleRandom(seed, 255))));
    seed = (seed - 1u) * 3645876429u;  // one step back
  }
  // Only existing and decoy remain: the refused and cancelled cases wrote nothing.
  EXPECT_EQ(dir.Count(), 2u);
}

TEST_F(UtilsPageTest, TheRandomNumberComesFromTheTimeStampCounter) {
  auto* random = Find<QLineEdit>("RandomEdit");
  QTest::mouseClick(Find<QPushButton>("SecureRandomBtn"), Qt::LeftButton);
  bool ok = false;
  const int value = random->text().toInt(&ok);
  EXPECT_TRUE(ok) << random->text().toStdString();
  EXPECT_GE(value, -2836 * static_cast<int>(0xFFFFFFFFu / 127773u));
  EXPECT_LE(value, 2147464004);
}

// Cancel before the first chunk: the target keeps its length, no decoy file.
TEST_F(UtilsPageTest, CancelledAppendAndDecoyLeaveNothingBehind) {
  WriteFile(Path("target"), "0123456789");
  WriteFile(Path("source"), Pattern(200000));
  source->setText(QPath("source"));
  target->setText(QPath("target"));
  decoy->setText("500000");
  for (const char* button : {"Button3", "BtnDecoy"}) {
    SCOPED_TRACE(button);
    // A pick is queued on each pass for the decoy button's save dialog.
    prompts.picks = {{QPath("decoy")}};
    // Holding the job lets the cancel click land before the job runs.
    Form().Runner().HoldNextJob();
    QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton);
    ASSERT_TRUE(page->JobPanel()->isVisible());
    QTest::mouseClick(page->JobPanel()->CancelButton(), Qt::LeftButton);
    Form().Runner().ReleaseHeldJob();
    WaitForJob();
  }
  EXPECT_TRUE(prompts.boxes.empty());
  EXPECT_EQ(ReadFile(Path("target")), "0123456789");
  // target and source are the only entries, so no decoy file was made.
  EXPECT_EQ(dir.Count(), 2u);
}

}  // namespace
}  // namespace quelda::test
