#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QToolButton>

#include <sys/stat.h>

#include "app/GeneratorPage.h"
#include "tests/app/AppFixture.h"
#include "tools/PasswordGenerator.h"

namespace quelda::test {
namespace {

using app::TBoxKind;

class GeneratorPageTest : public WindowTest {
 protected:
  void SetUp() override {
    Show();
    Form().NavBarItemClick("Password");
    password = Find<QLineEdit>("Edit1");
    length = Find<QSpinBox>("SpinEdit1");
  }

  void Click(const char* button) { QTest::mouseClick(Find<QAbstractButton>(button), Qt::LeftButton); }

  QLineEdit* password = nullptr;
  QSpinBox* length = nullptr;
};

TEST_F(GeneratorPageTest, PasswordsTakeTheChosenClassAndALengthWithinBounds) {
  EXPECT_TRUE(Find<QRadioButton>("optL")->isChecked());
  EXPECT_EQ(Form().GeneratorPage()->PasswordCharClass(), tools::PasswordClass::kLetters);
  EXPECT_EQ(length->minimum(), 3);
  EXPECT_EQ(length->maximum(), 20);
  struct Case {
    const char* option;  // nullptr: as it is
    const char* lengthText;
    const char* pattern;
  };
  const Case cases[] = {
      {nullptr, "10", "[A-Za-z]{10}"},    {"optN", "3", "[0-9]{3}"},
      {"optNL", "20", "[0-9A-Za-z]{20}"}, {"optNL", "", "[0-9A-Za-z]{3}"},  // no number: the minimum
      {"optL", "-", "[A-Za-z]{3}"},       {"optL", "0", "[A-Za-z]{3}"},
  };
  auto* lengthText = length->findChild<QLineEdit*>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lengthText);
    if (c.option) Click(c.option);
    lengthText->setText(QString::fromLatin1(c.lengthText));
    Click("RPasswBtn");
    EXPECT_TRUE(
        QRegularExpression(QRegularExpression::anchoredPattern(c.pattern)).match(password->text()).hasMatch())
        << password->text().toStdString();
  }
  EXPECT_EQ(Form().GeneratorPage()->PasswordCharClass(), tools::PasswordClass::kLetters);
  EXPECT_TRUE(prompts.boxes.empty());
}

// The box takes a number past its maximum while it is typed and brings it
// into range when it loses the focus, as a mouse press on the button makes
// it do; the button's access key moves no focus and reads the text as typed.
TEST_F(GeneratorPageTest, ALengthTypedPastTheMaximumIsClampedWhenTheBoxLosesTheFocus) {
  auto* lengthText = length->findChild<QLineEdit*>();
  const auto type = [&](const char* keys) {
    length->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return length->hasFocus(); }));
    lengthText->selectAll();
    QTest::keyClicks(lengthText, QString::fromLatin1(keys));
  };
  type("25");
  EXPECT_EQ(lengthText->text(), "25");
  QTest::mouseClick(Find<QAbstractButton>("RPasswBtn"), Qt::LeftButton);
  EXPECT_EQ(lengthText->text(), "20");
  EXPECT_EQ(password->text().size(), 20);

  type("25");
  QTest::keyClick(lengthText, Qt::Key_G, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return password->text().size() == 25; })) << password->text().size();
  EXPECT_TRUE(length->hasFocus());
  QTest::keyClick(lengthText, Qt::Key_Tab);
  EXPECT_EQ(lengthText->text(), "20");

  type("1");  // below the minimum
  QTest::keyClick(lengthText, Qt::Key_Tab);
  EXPECT_EQ(lengthText->text(), "3");
  type("x");  // no number: the key is refused
  EXPECT_EQ(lengthText->text(), "3");
}

TEST_F(GeneratorPageTest, ReverseAndCopyWorkOnTheWholeText) {
  password->setText("密码ab1");
  Click("ReverseBtn");
  EXPECT_EQ(password->text(), "1ba码密");
  Click("ReverseBtn");
  EXPECT_EQ(password->text(), "密码ab1");
  password->setText("");
  Click("ReverseBtn");
  EXPECT_EQ(password->text(), "");

  password->setText("Secret42");
  Click("CopyBtn");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Secret42");
  EXPECT_EQ(password->selectedText(), "Secret42");
  // Marked for clipboard managers not to record it.
  EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data("x-kde-passwordManagerHint"), "secret");
}

// The saved bytes: the 19-byte header and the password, in a file only its
// owner may read, through SaveDialog1, which keeps its last name.
TEST_F(GeneratorPageTest, SaveWritesTheHeaderAndThePasswordOwnerOnly) {
  const std::string header = "Quelda\xB5\xC4\xC3\xDC\xC2\xEB\xB6\xCC\xD3\xEF\xA3\xBA\r";
  ASSERT_EQ(header.size(), 19u);
  WriteFile(Path("old.TXT"), std::string(50, 'o'));
  prompts.picks = {{QPath("pw.TXT")}, {QPath("old.TXT")}, {}};
  password->setText("abc");
  Click("SaveBtn");
  EXPECT_EQ(ReadFile(Path("pw.TXT")), header + "abc");
  struct stat st {};
  ASSERT_EQ(::stat(Path("pw.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  password->setText("");
  Click("SaveBtn");  // replaces without a question
  EXPECT_EQ(ReadFile(Path("old.TXT")), header);
  Click("SaveBtn");  // cancelled
  EXPECT_TRUE(prompts.boxes.empty());
  ASSERT_EQ(prompts.dialogs.size(), 3u);
  EXPECT_EQ(prompts.dialogs[0].name, "SaveDialog1");
  EXPECT_EQ(prompts.dialogs[0].filter, "文本文件(*.TXT)|*.TXT");
  EXPECT_EQ(prompts.dialogs[0].defaultExt, "TXT");
  EXPECT_FALSE(prompts.dialogs[0].overwritePrompt);
  EXPECT_EQ(prompts.dialogs[2].fileName, QPath("old.TXT"));

  prompts.picks = {{QPath("no/such/folder/pw.TXT")}};
  Click("SaveBtn");
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kError);
  EXPECT_EQ(prompts.boxes[0].caption, "Quelda");
  EXPECT_TRUE(prompts.boxes[0].text.startsWith("无法创建文件 \"" + QPath("no/such/folder/pw.TXT") + "\"."));
}

}  // namespace
}  // namespace quelda::test
