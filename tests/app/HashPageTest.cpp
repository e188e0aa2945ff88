/*
 * Drives the Hash page of the main window through its widgets the way a user would, and checks the
 * digest box, the verdict label with its mark and colour, the per-file list and the prompts
 * raised. The fixture switches to the page in SetUp and keeps the file, output and algorithm boxes
 * at hand. Hash and Verify fill the fields, click the button and block in WaitForJob until the
 * background job has delivered, so every assertion after them sees the finished result. Prompts
 * are recorded in prompts.boxes, so tests count them to prove that a path raised none or exactly
 * one.
 */
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>

#include "app/HashPage.h"
#include "tools/Checksum.h"

#include "tests/app/AppFixture.h"

namespace quelda::test {
namespace {

using app::TBoxKind;

class HashPageTest : public WindowTest {
 protected:
  void SetUp() override {
    Show().NavBarItemClick("Hash");
    file = Find<QLineEdit>("HInFileBox");
    output = Find<QLineEdit>("HOutputBox");
    algorithm = Find<QComboBox>("HAlgorithmCBx");
  }
  void Hash(const QString& name, const QString& hash) {
    file->setText(name);
    algorithm->setCurrentText(hash);
    QTest::mouseClick(Find<QPushButton>("HHashBtn"), Qt::LeftButton);
    WaitForJob();
  }

  // Runs the check of mode (0 expected value, 1 another file, 2 checksum
  // file) with input in its box.
  void Verify(int mode, const QString& input) {
    // The mode is both the combo index and the index into kVerifyBoxes, so it must be 0, 1 or 2.
    Find<QComboBox>("HVerifyModeCBx")->setCurrentIndex(mode);
    Find<QLineEdit>(kVerifyBoxes[mode])->setText(input);
    QTest::mouseClick(Find<QPushButton>("HVerifyBtn"), Qt::LeftButton);
    WaitForJob();
  }
  QLabel* Verdict() { return Find<QLabel>("HVerdictLbl"); }
  // "good", "bad" or "" (none), checked against the mark and the colour.
  std::string VerdictKind() {
    // The verdict is read from the label's "verdict" property. The expectations below tie it to
    // what a user sees: a mark pixmap and label text exist exactly when a kind is set, and a good
    // verdict is drawn with more green than red while a bad one is not.
    const QString kind = Verdict()->property("verdict").toString();
    const bool marked = !Find<QLabel>("HVerdictMark")->pixmap().isNull();
    EXPECT_EQ(marked, !kind.isEmpty());
    EXPECT_EQ(Verdict()->text().isEmpty(), kind.isEmpty());
    if (!kind.isEmpty()) {
      const QColor colour = Verdict()->palette().color(QPalette::WindowText);
      EXPECT_EQ(colour.green() > colour.red(), kind == "good");
    }
    return kind.toStdString();
  }

  // Ordered like the items of the verify-mode combo.
  static constexpr const char* kVerifyBoxes[] = {"HExpectBox", "HOtherFileBox", "HSumFileBox"};
  QLineEdit *file = nullptr, *output = nullptr;
  QComboBox* algorithm = nullptr;
};

TEST_F(HashPageTest, ShowsTheDigestAndCopiesItWithTheDollarSign) {
  WriteFile(Path("abc.txt"), "abc");
  struct Case {
    const char* hash;
    const char* digest;
  };
  const Case cases[] = {
      {"SHA1", "$A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"RipeMD-160", "$8EB208F7E05D987A9B044A8E98C6B087F15A0BFC"},
  };
  for (const Case& c : cases) {
    Hash(QPath("abc.txt"), c.hash);
    // The digest is shown as "$" followed by upper-case hex digits.
    EXPECT_EQ(output->text(), c.digest);
  }
  Hash(QPath("abc.txt"), "Haval");
  // 65 characters are one "$" plus 64 hex digits, that is a 256-bit Haval digest.
  EXPECT_EQ(output->text().size(), 65);
  EXPECT_TRUE(output->isReadOnly());
  // Copy puts exactly the box text on the clipboard, dollar sign included. Neither hashing nor
  // copying raises a prompt.
  QTest::mouseClick(Find<QPushButton>("HCopyBtn"), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), output->text());
  EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(HashPageTest, RefusalsKeepThePreviousDigest) {
  WriteFile(Path("abc.txt"), "abc");
  Hash(QPath("abc.txt"), "SHA1");
  const QString digest = output->text();

  // An empty file name is refused before any job runs: one information prompt, focus goes back to
  // the file box, and the Hash page stays shown.
  Hash("", "SHA1");
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kInformation);
  EXPECT_EQ(prompts.boxes[0].text, "请指定输入文件名");
  EXPECT_EQ(QApplication::focusWidget(), file);
  EXPECT_EQ(Form().Pages()->currentWidget()->objectName(), "TabHash");

  // A file that cannot be opened raises a second prompt and leaves the earlier SHA1 digest in the
  // output box untouched.
  Hash(QPath("missing.txt"), "SHA1");
  ASSERT_EQ(prompts.boxes.size(), 2u);
  EXPECT_EQ(prompts.boxes[1].text, "无法打开文件");
  EXPECT_EQ(output->text(), digest);
}

TEST_F(HashPageTest, ExpectedValueAndOtherFileGiveAMarkedVerdict) {
  WriteFile(Path("abc.txt"), "abc");
  WriteFile(Path("abc2.txt"), "abc");
  WriteFile(Path("abd.txt"), "abd");
  file->setText(QPath("abc.txt"));
  algorithm->setCurrentText("SHA1");
  struct Case {
    int mode;
    QString input;
    const char* kind;
    const char* text;
  };
  // The first expected value carries a leading space, a "$", lower-case digits and a trailing
  // newline, and it still matches. So the comparison ignores surrounding whitespace, the sign and
  // case. The second value differs only in its last digit (E for D) and fails.
  const Case cases[] = {
      {0, " $a9993e364706816aba3e25717850c26c9cd0d89d\n", "good", "与期望值一致"},
      {0, "A9993E364706816ABA3E25717850C26C9CD0D89E", "bad", "与期望值不一致"},
      {1, QPath("abc2.txt"), "good", "两个文件的哈希值一致"},
      {1, QPath("abd.txt"), "bad", "两个文件的哈希值不一致"},
  };
  for (const Case& c : cases) {
    // Clearing the output first proves that each check fills the box again with the input file's
    // own digest, whatever the verdict.
    output->clear();
    Verify(c.mode, c.input);
    EXPECT_EQ(VerdictKind(), c.kind) << c.text;
    EXPECT_EQ(Verdict()->text(), c.text);
    EXPECT_EQ(output->text(), "$A9993E364706816ABA3E25717850C26C9CD0D89D");  // the file's own digest
  }
  EXPECT_TRUE(prompts.boxes.empty());

  // Enter in the box runs the check too.
  Find<QComboBox>("HVerifyModeCBx")->setCurrentIndex(0);
  // The expected-value box still holds the E-ending value from the second case, so the check that
  // Return starts gives bad.
  QTest::keyClick(Find<QLineEdit>("HExpectBox"), Qt::Key_Return);
  WaitForJob();
  EXPECT_EQ(VerdictKind(), "bad");

  // A verdict goes as soon as what it judged changes.
  file->setText(QPath("abd.txt"));
  // No job runs here; editing the file box alone removes the verdict, its mark and its text.
  EXPECT_EQ(VerdictKind(), "");
}

TEST_F(HashPageTest, ChecksumFileListsEveryFileWithItsMark) {
  WriteFile(Path("abc.txt"), "abc");
  WriteFile(Path("名 字.txt"), "abc");
  WriteFile(Path("changed"), "abd");
  const std::string abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
  // The list mixes formats: lines separated by two spaces or by "*", a "SHA1 (name) = digest"
  // line, CRLF and LF endings, a name with a space and non-ASCII letters, a file that does not
  // exist, and a line of no known form.
  WriteFile(Path("list.sha1"), abc + "  abc.txt\r\n" + "SHA1 (名 字.txt) = " + abc + "\r\n" + abc +
                                   " *changed\n" + abc + "  missing\n" + "not a line\n");
  algorithm->setCurrentText("SHA1");
  Verify(2, QPath("list.sha1"));
  EXPECT_TRUE(prompts.boxes.empty());
  EXPECT_EQ(VerdictKind(), "bad");
  // Traced: four lines name files. "changed" mismatches and "missing" cannot be read, so 2 of 4
  // fail. "not a line" is counted as the one malformed line and gets no row in the list.
  EXPECT_EQ(Verdict()->text(), "4 个文件中 2 个未通过校验，1 行格式不正确");
  auto* list = Find<QListWidget>("HVerifyList");
  EXPECT_TRUE(list->isVisible());
  const struct {
    const char* text;
    tools::FileVerdict verdict;
  } rows[] = {{"abc.txt: 通过", tools::FileVerdict::kOk},
              {"名 字.txt: 通过", tools::FileVerdict::kOk},
              {"changed: 不一致", tools::FileVerdict::kFailed},
              {"missing: 无法读取（无法打开文件）", tools::FileVerdict::kUnreadable}};
  ASSERT_EQ(list->count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(list->item(i)->text(), rows[i].text);
    // Each row keeps the order of the lines and carries an icon and its FileVerdict, stored as an
    // int under Qt::UserRole.
    EXPECT_EQ(list->item(i)->data(Qt::UserRole).toInt(), static_cast<int>(rows[i].verdict));
    EXPECT_FALSE(list->item(i)->icon().isNull());
  }

  // The page still fits the window's smallest size with the list shown.
  Form().resize(100, 100);
  QWidget* page = Form().Pages()->currentWidget();
  EXPECT_LE(page->minimumSizeHint().height(), Form().Pages()->height());
  QCoreApplication::processEvents();
  EXPECT_GE(list->height(), 2 * list->sizeHintForRow(0));

  WriteFile(Path("good.sha1"), abc + "  abc.txt\n");
  Verify(2, QPath("good.sha1"));
  EXPECT_EQ(VerdictKind(), "good");
  EXPECT_EQ(Verdict()->text(), "1 个文件全部通过校验");
  EXPECT_EQ(list->count(), 1);

  // Haval reads no 40-digit line.
  algorithm->setCurrentText("Haval");
  Verify(2, QPath("good.sha1"));
  EXPECT_EQ(VerdictKind(), "bad");
  EXPECT_EQ(Verdict()->text(), "没有找到格式正确的校验行，请检查所选的算法");
  EXPECT_FALSE(list->isVisible());
}

TEST_F(HashPageTest, ChecksRefuseMissingInputsAndFocusThem) {
  WriteFile(Path("abc.txt"), "abc");
  algorithm->setCurrentText("SHA1");
  struct Case {
    int mode;
    QString file, input;
    const char* text;
    const char* focus;  // nullptr: where it was
  };
  // A null focus leaves focus unchecked; those cases fail while opening a file, not on an empty
  // box. The mode-2 cases leave the file box empty and still get the checksum-file messages, so
  // that mode needs no input file.
  const Case cases[] = {
      {0, "", "00", "请指定输入文件名", "HInFileBox"},
      {0, QPath("abc.txt"), " ", "请输入期望的哈希值", "HExpectBox"},
      {0, QPath("abc.txt"), "$12", "期望值不是有效的 SHA1 哈希值：应为 40 位十六进制数字", "HExpectBox"},
      {1, QPath("abc.txt"), "", "请指定另一文件名", "HOtherFileBox"},
      {1, QPath("missing"), QPath("abc.txt"), "无法打开文件", nullptr},
      {1, QPath("abc.txt"), QPath("missing"), "无法打开另一文件", nullptr},
      {2, "", "", "请指定校验文件名", "HSumFileBox"},
      {2, "", QPath("missing"), "无法打开校验文件", nullptr},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so each case must raise exactly one prompt of its own.
    prompts.Clear();
    file->setText(c.file);
    Verify(c.mode, c.input);
    ASSERT_EQ(prompts.boxes.size(), 1u) << c.text;
    EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kInformation);
    EXPECT_EQ(prompts.boxes[0].text, c.text);
    if (c.focus) {
      EXPECT_EQ(QApplication::focusWidget()->objectName(), c.focus);
    }
    // A refused check never leaves a verdict behind.
    EXPECT_EQ(VerdictKind(), "");
  }
}

TEST_F(HashPageTest, ACancelledCheckShowsNoVerdict) {
  // 3 << 20 bytes is 3 MiB.
  WriteFile(Path("big"), std::string(3 << 20, 'x'));
  WriteFile(Path("list"), "$" + std::string(40, '0') + "  big\n");
  algorithm->setCurrentText("SHA1");
  Find<QComboBox>("HVerifyModeCBx")->setCurrentIndex(2);
  Find<QLineEdit>("HSumFileBox")->setText(QPath("list"));
  // HoldNextJob keeps the job from finishing until ReleaseHeldJob, so the running state can be
  // inspected: the panel stands in the verdict's place and the Verify button is disabled.
  Form().Runner().HoldNextJob();
  QTest::mouseClick(Find<QPushButton>("HVerifyBtn"), Qt::LeftButton);
  auto* panel = Form().HashPage()->JobPanel();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(Find<QWidget>("HVerdict")->isVisible());  // the panel takes the verdict's place
  EXPECT_FALSE(Find<QPushButton>("HVerifyBtn")->isEnabled());
  // Cancel is clicked while the job is held. After the release the job ends with no prompt and no
  // verdict, and the verdict area comes back.
  QTest::mouseClick(panel->CancelButton(), Qt::LeftButton);
  Form().Runner().ReleaseHeldJob();
  WaitForJob();
  EXPECT_TRUE(prompts.boxes.empty());
  EXPECT_EQ(VerdictKind(), "");
  EXPECT_FALSE(panel->isVisible());
  EXPECT_TRUE(Find<QWidget>("HVerdict")->isVisible());
}

TEST_F(HashPageTest, ControlsCarryTheirLabelsAndAccessKeys) {
  // Every control of the page has a name of its own for screen readers.
  QSet<QString> names;
  for (QWidget* w : Form().Pages()->currentWidget()->findChildren<QWidget*>()) {
    // Controls that take no focus or have no accessible name are skipped. A name seen twice fails
    // and prints that name.
    if (w->focusPolicy() == Qt::NoFocus || w->accessibleName().isEmpty()) continue;
    EXPECT_FALSE(names.contains(w->accessibleName())) << w->accessibleName().toStdString();
    names.insert(w->accessibleName());
  }
  EXPECT_EQ(Find<QComboBox>("HVerifyModeCBx")->accessibleName(), "校验:");
  // "&V" makes V the button's access key.
  EXPECT_EQ(Find<QPushButton>("HVerifyBtn")->text(), "校验(&V)");
  // The other controls' texts are in the window's table of controls.
}

}  // namespace
}  // namespace quelda::test
