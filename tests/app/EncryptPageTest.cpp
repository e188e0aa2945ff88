/*
 * Tests for the encrypt page of a shown main window, reached through its controls by object name.
 * Each test fills the boxes, clicks a button and lets any job finish, then checks the one message
 * box the scripted prompts recorded, the files left in the test folder and where the focus went.
 * Refusals, round trips, wrong passphrases, the age format, the strength meter, masking, the
 * browse dialogs and the tab order come first. The later tests hold a job before it runs, act on
 * the window while it is busy, and only then release the job and wait for it.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/EncryptPage.h"
#include "app/HashPage.h"
#include "app/ToolPage.h"
#include "tests/app/AppFixture.h"

namespace quelda::test {
namespace {

using app::TBoxKind;

// SetUp shows the window and caches its encrypt-page controls, so every test starts on a visible
// window with these pointers set.
class EncryptPageTest : public WindowTest {
 protected:
  void SetUp() override {
    // Must come before Find, which searches the window that Show creates.
    Show();
    in = Find<QLineEdit>("CInFileBox");
    out = Find<QLineEdit>("COutFileBox");
    pass = Find<QLineEdit>("CPassphraseBox");
    cipher = Find<QComboBox>("CAlgorithmCBx");
    encrypt = Find<QPushButton>("CEncryptBtn");
    decrypt = Find<QPushButton>("CDecryptBtn");
  }

  // Clicks the button and lets the job finish.
  void Click(QPushButton* button) {
    QTest::mouseClick(button, Qt::LeftButton);
    // When a click is refused before any job starts, the runner is not busy and this returns at
    // once.
    WaitForJob();
  }

  void Fill(const QString& input, const QString& output, const QString& passphrase = "secret",
            const QString& cipherName = "Blowfish") {
    in->setText(input);
    out->setText(output);
    pass->setText(passphrase);
    cipher->setCurrentText(cipherName);
  }

  // Records a failure unless exactly one box was shown, yet still returns something usable: the
  // last box, or an empty one when none was shown, so later checks fail instead of reading an
  // empty vector.
  const ShownBox& OnlyBox() {
    EXPECT_EQ(prompts.boxes.size(), 1u);
    static const ShownBox none{};
    return prompts.boxes.empty() ? none : prompts.boxes.back();
  }

  QLineEdit *in = nullptr, *out = nullptr, *pass = nullptr;
  QComboBox* cipher = nullptr;
  QPushButton *encrypt = nullptr, *decrypt = nullptr;
};

TEST_F(EncryptPageTest, RefusalsShowTheirTextAndPlaceTheFocusForBothButtons) {
  WriteFile(Path("in.txt"), "plain");
  struct Case {
    std::string input, output;
    const char* text;
    const char* focus;  // nullptr: the focus stays on the clicked button
    bool selected;
  };
  // Each case is refused before any output is written; only the same-name case also selects the
  // whole output text, so the user can retype it.
  const Case cases[] = {
      {"", "out.bin", "请指定输入文件名", "CInFileBox", false},
      {"in.txt", "", "请指定输出文件名", "COutFileBox", false},
      {"in.txt", "in.txt", "输出文件名 不能与 输入文件名 相同", "COutFileBox", true},
      {"missing.txt", "out.bin", "无法打开输入文件", nullptr, false},
      {"in.txt", "no/such/folder/out.bin", "无法打开输出文件", nullptr, false},
  };
  // The encrypt and decrypt buttons share every check, so each case runs once for each button.
  for (QPushButton* button : {encrypt, decrypt}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      prompts.Clear();
      // Empty names stay empty: QPath("") would give the folder's path, and then the "not
      // specified" refusal would never fire.
      Fill(c.input.empty() ? QString() : QPath(c.input), c.output.empty() ? QString() : QPath(c.output));
      // With the focus moved away first, the focus found on the clicked button comes from this
      // click and not from the previous case.
      pass->setFocus();
      Click(button);
      const ShownBox& box = OnlyBox();
      EXPECT_EQ(box.kind, TBoxKind::kInformation);
      EXPECT_EQ(box.caption, "信息");
      EXPECT_EQ(box.text, QString::fromUtf8(c.text));
      QWidget* focus = c.focus ? Find(c.focus) : button;
      EXPECT_EQ(QApplication::focusWidget(), focus);
      EXPECT_EQ(out->hasSelectedText() && out->selectedText() == out->text(), c.selected);
      EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));
    }
  }
  // No refusal ever touches the input.
  EXPECT_EQ(ReadFile(Path("in.txt")), "plain");
}

TEST_F(EncryptPageTest, EncryptsAndDecryptsWithTheirSuccessTexts) {
  const std::string plain(20000, 'q');
  WriteFile(Path("in.txt"), plain);
  Fill(QPath("in.txt"), QPath("enc.bin"), "密码", "Rijndael");
  // Zeroed first, so the 1000 checked afterwards can only come from this job's last report.
  Form().EncryptPage()->JobPanel()->Bar()->setValue(0);
  Click(encrypt);
  EXPECT_EQ(OnlyBox().kind, TBoxKind::kInformation);
  EXPECT_EQ(OnlyBox().text, "成功，文件已被加密！\r重要提示，请牢记您的输出文件为：\r" + QString(20, ' ') +
                                QPath("enc.bin") + "\r被加密以<\rRijndael>算法");
  // 20000 plain bytes become 20032; the encrypted file carries 32 bytes more than the plain text.
  EXPECT_EQ(ReadFile(Path("enc.bin")).size(), 32 + plain.size());
  EXPECT_EQ(Form().EncryptPage()->JobPanel()->Bar()->value(), 1000);  // the last report: all done
  // LE and not EQ, so a bar that never got a value passes whatever starting value it has at or
  // below zero.
  EXPECT_LE(Form().HashPage()->JobPanel()->Bar()->value(), 0);        // another page's panel: nothing

  prompts.Clear();
  Fill(QPath("enc.bin"), QPath("dec.txt"), "密码", "Rijndael");
  Click(decrypt);
  EXPECT_EQ(OnlyBox().text, "文件已被解密");
  EXPECT_EQ(ReadFile(Path("dec.txt")), plain);
  // The input, the encrypted file and the decrypted one. The settings file is written only when
  // the window goes, so a count of three also means no temporary file is left behind.
  EXPECT_EQ(dir.Count(), 3u);
}

TEST_F(EncryptPageTest, AWrongPassphraseLeavesAnExistingOutputUntouched) {
  WriteFile(Path("in.txt"), "some text");
  Fill(QPath("in.txt"), QPath("enc.bin"), "right");
  Click(encrypt);
  WriteFile(Path("out.txt"), "keep me");
  // enc.bin was made with the default Blowfish. A wrong passphrase and a wrong cipher with the
  // right passphrase both end in the same refusal.
  for (const auto& [passphrase, cipherName] : {std::pair{"wrong", "Blowfish"}, std::pair{"right", "Twofish"}}) {
    prompts.Clear();
    Fill(QPath("enc.bin"), QPath("out.txt"), passphrase, cipherName);
    Click(decrypt);
    EXPECT_EQ(OnlyBox().kind, TBoxKind::kInformation);
    EXPECT_EQ(OnlyBox().text, "密码短语错误");
    EXPECT_EQ(ReadFile(Path("out.txt")), "keep me");
  }
  // The input, enc.bin and the untouched out.txt; the failed decryptions left no temporary file.
  EXPECT_EQ(dir.Count(), 3u);
}

TEST_F(EncryptPageTest, AShortEncryptedFileEndsInTheApplicationErrorBox) {
  // Ten bytes is less than the 32 bytes an encrypted file needs, so reading runs past the end, and
  // that error goes to the application error box and not to a page refusal.
  WriteFile(Path("short.bin"), std::string(10, 'x'));
  Fill(QPath("short.bin"), QPath("out.txt"));
  Click(decrypt);
  EXPECT_EQ(OnlyBox().kind, TBoxKind::kError);
  EXPECT_EQ(OnlyBox().caption, "Quelda");
  EXPECT_EQ(OnlyBox().text, "读取超过文件尾.");
  EXPECT_FALSE(std::filesystem::exists(Path("out.txt")));
  EXPECT_TRUE(Form().isVisible());
}

TEST_F(EncryptPageTest, TheAgeFormatIsChosenForEncryptionAndRecognisedOnDecryption) {
  // A low scrypt work factor keeps encryption and decryption fast in the test.
  Form().EncryptPage()->SetAgeWorkFactor(10);
  auto* age = Find<QCheckBox>("CAgeFormatBox");
  EXPECT_FALSE(age->isChecked());
  EXPECT_EQ(age->text(), "age 格式");
  WriteFile(Path("in.txt"), std::string(70000, 'p'));

  QTest::mouseClick(age, Qt::LeftButton);
  Fill(QPath("in.txt"), QPath("enc.age"), "");
  Click(encrypt);
  EXPECT_EQ(OnlyBox().kind, TBoxKind::kInformation);
  // An empty passphrase is refused for age before any file is written.
  EXPECT_EQ(OnlyBox().text, "age 格式不接受空的密码短语");

  prompts.Clear();
  Fill(QPath("in.txt"), QPath("enc.age"), "秘密 phrase");
  Click(encrypt);
  EXPECT_EQ(OnlyBox().kind, TBoxKind::kInformation);
  EXPECT_TRUE(OnlyBox().text.startsWith("成功，文件已被加密为 age 格式！\r")) << OnlyBox().text.toStdString();
  EXPECT_TRUE(ReadFile(Path("enc.age")).starts_with("age-encryption.org/v1\n-> scrypt "));

  // Whatever the check box and the cipher list say, the header decides.
  QTest::mouseClick(age, Qt::LeftButton);
  prompts.Clear();
  Fill(QPath("enc.age"), QPath("back.txt"), "秘密 phrase", "Rijndael");
  Click(decrypt);
  EXPECT_EQ(OnlyBox().text, "age 文件已被解密");
  EXPECT_EQ(ReadFile(Path("back.txt")), std::string(70000, 'p'));

  prompts.Clear();
  // Fill's default cipher is Blowfish here, and the age header still decides; the wrong passphrase
  // leaves no output.
  Fill(QPath("enc.age"), QPath("back2.txt"), "wrong");
  Click(decrypt);
  EXPECT_EQ(OnlyBox().text, "密码短语错误");
  EXPECT_FALSE(std::filesystem::exists(Path("back2.txt")));
}

// The meter follows the passphrase, the format and the cipher, and adds no
// box and no question.
TEST_F(EncryptPageTest, TheStrengthMeterIsPricedByFormatAndCipher) {
  auto* meter = Find<QLabel>("CStrengthLabel");
  auto* age = Find<QCheckBox>("CAgeFormatBox");
  EXPECT_EQ(meter->text(), "");
  // Empty paths and no click: only the passphrase and the cipher change, so no job runs.
  Fill("", "", "Tr0ub4dor&3", "Rijndael");
  EXPECT_TRUE(meter->text().startsWith("密码强度：很弱，")) << meter->text().toStdString();
  cipher->setCurrentText("Blowfish");
  EXPECT_TRUE(meter->text().startsWith("密码强度：弱，")) << meter->text().toStdString();
  QTest::mouseClick(age, Qt::LeftButton);
  // The same passphrase rates very weak under Rijndael, weak under Blowfish and strong once the
  // age format is on.
  EXPECT_TRUE(meter->text().startsWith("密码强度：强，")) << meter->text().toStdString();
  pass->setText("123456");
  EXPECT_EQ(meter->text(), "密码强度：很弱，一块当前的显卡猜出它需要不到 1 秒");
  pass->clear();
  // An empty passphrase clears the meter.
  EXPECT_EQ(meter->text(), "");
  EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(EncryptPageTest, ThePassphraseIsMaskedWithAsterisksUntilShown) {
  // CheckBox1 switches between masked and plain echo; the text itself never changes.
  auto* show = Find<QCheckBox>("CheckBox1");
  EXPECT_FALSE(show->isChecked());
  pass->setText("abc");
  EXPECT_EQ(pass->displayText(), "***");
  QTest::mouseClick(show, Qt::LeftButton);
  EXPECT_EQ(pass->displayText(), "abc");
  QTest::mouseClick(show, Qt::LeftButton);
  EXPECT_EQ(pass->displayText(), "***");
  EXPECT_EQ(pass->text(), "abc");
}

TEST_F(EncryptPageTest, BrowseButtonsFillTheBoxesThroughTheSharedDialogs) {
  // Each shown dialog takes the next pick in order; an empty pick stands for a cancelled dialog.
  prompts.picks = {{QPath("a.txt")}, {}, {QPath("b.bin")}};
  QTest::mouseClick(Find<QPushButton>("CInBrowseBtn"), Qt::LeftButton);
  EXPECT_EQ(in->text(), QPath("a.txt"));
  QTest::mouseClick(Find<QPushButton>("COutBrowseBtn"), Qt::LeftButton);  // cancelled
  EXPECT_EQ(out->text(), "");
  QTest::mouseClick(Find<QPushButton>("COutBrowseBtn"), Qt::LeftButton);
  EXPECT_EQ(out->text(), QPath("b.bin"));
  ASSERT_EQ(prompts.dialogs.size(), 3u);
  EXPECT_EQ(prompts.dialogs[0].name, "OpenDlg");
  EXPECT_EQ(prompts.dialogs[1].name, "SaveDlg");
  // The save dialog asks no question about overwriting an existing file.
  EXPECT_FALSE(prompts.dialogs[1].overwritePrompt);

  // The hash page's browse button opens the same dialog where it was left.
  Form().NavBarItemClick("Hash");
  QTest::mouseClick(Find<QPushButton>("HInBrowseBtn"), Qt::LeftButton);
  ASSERT_EQ(prompts.dialogs.size(), 4u);
  EXPECT_EQ(prompts.dialogs[3].name, "OpenDlg");
  // The open dialog is shared between pages and reopens at the file and folder last picked.
  EXPECT_EQ(prompts.dialogs[3].fileName, QPath("a.txt"));
  EXPECT_EQ(prompts.dialogs[3].folder, QString::fromStdString(dir.Path().string()));
}

TEST_F(EncryptPageTest, TabWalksTheControlsInOrder) {
  // The browse buttons come after their boxes.
  const char* order[] = {"CAlgorithmCBx",  "CInFileBox",  "CInBrowseBtn", "COutFileBox", "COutBrowseBtn",
                         "CPassphraseBox", "CEncryptBtn", "CDecryptBtn",  "CheckBox1",   "CAgeFormatBox"};
  // Each Tab must move the focus to the next name in the list.
  Find(order[0])->setFocus();
  for (std::size_t i = 1; i < std::size(order); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), order[i]);
  }
}

// ---- the job: progress, cancel, one at a time, closing --------------------------

TEST_F(EncryptPageTest, ACancelledEncryptionLeavesTheOldOutputAndNoTemporaryFile) {
  WriteFile(Path("in.txt"), std::string(100000, 'p'));
  WriteFile(Path("out.bin"), "the old output");
  Fill(QPath("in.txt"), QPath("out.bin"));
  // The next job waits at its start until it is released, so the test can look at the window while
  // it is busy.
  Form().Runner().HoldNextJob();
  QTest::mouseClick(encrypt, Qt::LeftButton);

  // While it runs: the panel shows, every page's action buttons are off, navigation works.
  auto* panel = Form().EncryptPage()->JobPanel();
  EXPECT_TRUE(Form().Runner().IsBusy());
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(encrypt->isEnabled());
  EXPECT_FALSE(decrypt->isEnabled());
  EXPECT_FALSE(Find<QPushButton>("HHashBtn")->isEnabled());
  Form().NavBarItemClick("Hash");
  EXPECT_EQ(Form().Pages()->currentWidget()->objectName(), "TabHash");
  Form().NavBarItemClick("Encrypt");

  // Cancelled while the job is still held, so it stops before it writes anything and shows no box.
  QTest::mouseClick(panel->CancelButton(), Qt::LeftButton);
  Form().Runner().ReleaseHeldJob();
  WaitForJob();
  EXPECT_TRUE(prompts.boxes.empty());
  EXPECT_EQ(ReadFile(Path("out.bin")), "the old output");
  // Only the input and the old output remain; no temporary file was left.
  EXPECT_EQ(dir.Count(), 2u);
  EXPECT_TRUE(encrypt->isEnabled());
  EXPECT_FALSE(panel->isVisible());
}

// The window may go while its job runs: the job is stopped and waited for,
// what it would have reported is dropped, and it leaves no output.
TEST_F(EncryptPageTest, TheWindowDestroyedWhileAJobRunsStopsItAndShowsNothing) {
  WriteFile(Path("in.txt"), std::string(100000, 'p'));
  Fill(QPath("in.txt"), QPath("out.bin"));
  Form().Runner().HoldNextJob();
  QTest::mouseClick(encrypt, Qt::LeftButton);
  ASSERT_TRUE(Form().Runner().IsBusy());
  // The window is destroyed while its job is still held.
  Destroy();
  QTest::qWait(50);  // anything still queued for the window has nowhere to go
  EXPECT_TRUE(prompts.boxes.empty());
  EXPECT_FALSE(std::filesystem::exists(Path("out.bin")));
  EXPECT_EQ(dir.Count(), 2u);  // the input and the placement file
}

TEST_F(EncryptPageTest, OneJobRunsAtATime) {
  WriteFile(Path("in.txt"), "abc");
  Fill(QPath("in.txt"), QPath("enc.bin"));
  Find<QLineEdit>("HInFileBox")->setText(QPath("in.txt"));
  Form().Runner().HoldNextJob();
  QTest::mouseClick(encrypt, Qt::LeftButton);
  // A second start, even through the handlers themselves, is turned away.
  Form().EncryptPage()->CDecryptBtnClick();
  Form().HashPage()->HHashBtnClick();
  Form().Runner().ReleaseHeldJob();
  WaitForJob();
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_TRUE(prompts.boxes[0].text.startsWith("成功，文件已被加密！"));
  // The hash output stays empty because the hash never ran.
  EXPECT_EQ(Find<QLineEdit>("HOutputBox")->text(), "");
}

TEST_F(EncryptPageTest, EscapeWhileWorkRunsStopsItAndThenCloses) {
  WriteFile(Path("in.txt"), std::string(100000, 'p'));
  WriteFile(Path("out.bin"), "the old output");
  Fill(QPath("in.txt"), QPath("out.bin"));
  Form().Runner().HoldNextJob();
  QTest::mouseClick(encrypt, Qt::LeftButton);
  // Escape asks the job to stop, but the window stays open until the job has ended and only then
  // closes.
  QTest::keyClick(pass, Qt::Key_Escape);
  EXPECT_TRUE(Form().isVisible());
  EXPECT_TRUE(Form().Runner().StopRequested());
  Form().Runner().ReleaseHeldJob();
  WaitForJob();
  EXPECT_FALSE(Form().isVisible());
  EXPECT_EQ(ReadFile(Path("out.bin")), "the old output");
  EXPECT_EQ(dir.Count(), 2u);
}

TEST_F(EncryptPageTest, FailuresThatEscapeAHandlerOrAJobReachTheApplicationErrorBox) {
  // An exception thrown inside a handler becomes an error box and does not end the application.
  Form().Context().Handle([] { throw tools::IoError(tools::kDiskFull); });
  // A job that throws ends the same way, in the second box.
  Form().Runner().Start(nullptr, [](const tools::JobControl&) { throw tools::Error("Ｉ/Ｏ错误32！"); }, {});
  WaitForJob();
  ASSERT_EQ(prompts.boxes.size(), 2u);
  for (const ShownBox& box : prompts.boxes) {
    EXPECT_EQ(box.kind, TBoxKind::kError);
    EXPECT_EQ(box.caption, "Quelda");
  }
  EXPECT_EQ(prompts.boxes[0].text, "磁盘已满.");
  EXPECT_EQ(prompts.boxes[1].text, "Ｉ/Ｏ错误32！.");  // a full-width "！" sorts after "."

  // Neither failure closes the window.
  EXPECT_TRUE(Form().isVisible());
}

}  // namespace
}  // namespace quelda::test
