#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>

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
    EXPECT_EQ(output->text(), c.digest);
  }
  Hash(QPath("abc.txt"), "Haval");
  EXPECT_EQ(output->text().size(), 65);
  EXPECT_TRUE(output->isReadOnly());
  QTest::mouseClick(Find<QPushButton>("HCopyBtn"), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), output->text());
  EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(HashPageTest, RefusalsKeepThePreviousDigest) {
  WriteFile(Path("abc.txt"), "abc");
  Hash(QPath("abc.txt"), "SHA1");
  const QString digest = output->text();

  Hash("", "SHA1");
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kInformation);
  EXPECT_EQ(prompts.boxes[0].text, "请指定输入文件名");
  EXPECT_EQ(QApplication::focusWidget(), file);
  EXPECT_EQ(Form().Pages()->currentWidget()->objectName(), "TabHash");

  Hash(QPath("missing.txt"), "SHA1");
  ASSERT_EQ(prompts.boxes.size(), 2u);
  EXPECT_EQ(prompts.boxes[1].text, "无法打开文件");
  EXPECT_EQ(output->text(), digest);
}

TEST_F(HashPageTest, ControlsCarryTheirLabelsAndAccessKeys) {
  EXPECT_EQ(file->accessibleName(), "文件:");
  EXPECT_EQ(algorithm->accessibleName(), "算法:");
  EXPECT_EQ(output->accessibleName(), "导出:");
  EXPECT_EQ(Find<QPushButton>("HHashBtn")->text(), "哈希(&H)");
  EXPECT_EQ(Find<QPushButton>("HCopyBtn")->text(), "复制(&C)");
}

}  // namespace
}  // namespace quelda::test
