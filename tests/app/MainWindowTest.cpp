#include <QComboBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>

#include "app/PageHeader.h"
#include "tests/app/AppFixture.h"

namespace quelda::test {
namespace {

using app::TBoxKind;

QStringList Items(QComboBox* box) {
  QStringList s;
  for (int i = 0; i < box->count(); ++i) s << box->itemText(i);
  return s;
}

TEST_F(WindowTest, HoldsTheSevenPagesInOrderWithTheirHeaders) {
  struct Page {
    const char* name;
    const char* caption;
    const char* comment;
  };
  const Page pages[] = {
      {"TabEncrypt", "加密／解密文件", "请选择输入／输出文件"},
      {"TabGenerator", "随机密码生成器", "系用以增强安全性"},
      {"TabShred", "安全删除文件", "以（右键）上下文菜单操作"},
      {"TabHelp", nullptr, nullptr},
      {"TabUtils", "工具", "一些好用的工具"},
      {"TabSplit", "切割／合并文件", "切割文件以分段存放于移动存储器中"},
      {"TabHash", "创建文件哈希", "选择测试文件"},
  };
  QStackedWidget* control = Open().Pages();
  ASSERT_EQ(control->count(), 7);
  EXPECT_EQ(control->currentWidget()->objectName(), "TabEncrypt");
  for (int i = 0; i < 7; ++i) {
    QWidget* page = control->widget(i);
    EXPECT_EQ(page->objectName(), pages[i].name);
    auto* header = page->findChild<app::TPageHeader*>();
    if (!pages[i].caption) {
      EXPECT_EQ(header, nullptr);
      continue;
    }
    ASSERT_NE(header, nullptr) << pages[i].name;
    EXPECT_EQ(header->Caption(), QString::fromUtf8(pages[i].caption));
    EXPECT_EQ(header->Comment(), QString::fromUtf8(pages[i].comment));
    EXPECT_EQ(header->height(), app::TPageHeader::kHeight);
  }
}

TEST_F(WindowTest, NavigationItemsShowTheirPagesByName) {
  struct Item {
    const char* name;
    const char* caption;
    const char* page;
  };
  const Item items[] = {
      {"Encrypt", "加密解密", "TabEncrypt"}, {"Password", "生成密码", "TabGenerator"},
      {"Shred", "粉碎文件", "TabShred"},     {"Split", "切割文件", "TabSplit"},
      {"Hash", "创建文件哈希", "TabHash"},   {"Utilities", "工具", "TabUtils"},
      {"Help", "帮助", "TabHelp"},
  };
  app::TMainWindow& form = Show();
  ASSERT_EQ(form.NavBar()->Items().size(), 9u);
  for (std::size_t i = 0; i < std::size(items); ++i) {
    QToolButton* b = form.NavBar()->Items()[i];
    EXPECT_EQ(b->objectName(), items[i].name);
    EXPECT_EQ(b->text(), QString::fromUtf8(items[i].caption));
    EXPECT_EQ(b->accessibleName(), b->text());
    QTest::mouseClick(b, Qt::LeftButton);
    EXPECT_EQ(form.Pages()->currentWidget()->objectName(), items[i].page);
  }
  // The keyboard reaches every item: Down from the group's button, Space to choose.
  form.NavBar()->GroupButton()->setFocus();
  for (std::size_t i = 0; i < std::size(items); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), form.NavBar()->Items()[i]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(form.Pages()->currentWidget()->objectName(), items[i].page);
  }
  EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(WindowTest, AboutShowsTheAboutBoxAndExitCloses) {
  app::TMainWindow& form = Show();
  QTest::mouseClick(form.NavBar()->Item("About"), Qt::LeftButton);
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kAbout);
  EXPECT_EQ(prompts.boxes[0].text, "quelda v3.3");
  EXPECT_TRUE(form.isVisible());
  QTest::mouseClick(form.NavBar()->Item("Exit"), Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(WindowTest, TextUsesAnInstalledChineseFontAtTwelvePixels) {
  app::TMainWindow& form = Show();
  const QFontInfo info(Find("CInFileBox")->font());
  EXPECT_EQ(info.pixelSize(), 12);
  EXPECT_TRUE(info.family().contains("CJK")) << info.family().toStdString();
  EXPECT_EQ(form.windowTitle(), "Quelda");
}

TEST_F(WindowTest, ListsEveryAlgorithmSortedWithTheFirstSelected) {
  app::TMainWindow& form = Open();
  auto* ciphers = Find<QComboBox>("CAlgorithmCBx");
  auto* hashes = Find<QComboBox>("HAlgorithmCBx");
  EXPECT_EQ(Items(ciphers), QStringList({"Blowfish", "Cast128", "Gost", "IDEA", "Misty1", "Rijndael", "Twofish"}));
  EXPECT_EQ(Items(hashes), QStringList({"Haval", "RipeMD-160", "SHA1"}));
  EXPECT_EQ(ciphers->currentIndex(), 0);
  EXPECT_EQ(hashes->currentIndex(), 0);
  EXPECT_FALSE(ciphers->isEditable());
  (void)form;
}

TEST_F(WindowTest, PagesKeepTheirFieldsWhenLeftAndShownAgain) {
  app::TMainWindow& form = Show();
  Find<QLineEdit>("CInFileBox")->setText("a.txt");
  Find<QComboBox>("CAlgorithmCBx")->setCurrentIndex(5);
  form.NavBarItemClick("Hash");
  Find<QLineEdit>("HInFileBox")->setText("b.txt");
  form.NavBarItemClick("Encrypt");
  EXPECT_EQ(Find<QLineEdit>("CInFileBox")->text(), "a.txt");
  EXPECT_EQ(Find<QComboBox>("CAlgorithmCBx")->currentText(), "Rijndael");
  form.NavBarItemClick("Hash");
  EXPECT_EQ(Find<QLineEdit>("HInFileBox")->text(), "b.txt");
}

TEST_F(WindowTest, EscapeClosesAnOpenDropDownFirstAndThenTheWindow) {
  app::TMainWindow& form = Show();
  form.NavBarItemClick("Hash");
  auto* list = Find<QComboBox>("HAlgorithmCBx");
  list->showPopup();
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  QTest::keyClick(popup, Qt::Key_Escape);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(form.isVisible());
  auto* edit = Find<QLineEdit>("HInFileBox");
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(WindowTest, CannotBeMadeSmallerThanTheMinimumWhereEveryPageStillFits) {
  app::TMainWindow& form = Show();
  form.resize(100, 100);
  EXPECT_EQ(form.size(), QSize(543, 320));
  for (int i = 0; i < form.Pages()->count(); ++i) {
    QWidget* page = form.Pages()->widget(i);
    const QSize need = page->minimumSizeHint();
    EXPECT_LE(need.width(), form.Pages()->width()) << page->objectName().toStdString();
    EXPECT_LE(need.height(), form.Pages()->height()) << page->objectName().toStdString();
  }
}

// ---- placement ------------------------------------------------------------------

struct Ini {
  int left, top, width, height, state;
};

Ini ReadIni(const QString& file) {
  QSettings s(file, QSettings::IniFormat);
  s.beginGroup("settings");
  return {s.value("Left").toInt(), s.value("Top").toInt(), s.value("Width").toInt(), s.value("Height").toInt(),
          s.value("State").toInt()};
}

void WriteIni(const std::string& file, const std::string& body) { WriteFile(file, "[settings]\n" + body); }

TEST_F(WindowTest, WithoutASettingsFileOpensAtTheDesignedPlaceAndWritesIt) {
  app::TMainWindow& form = Show();
  EXPECT_EQ(form.pos(), QPoint(192, 103));
  EXPECT_EQ(form.size(), QSize(543, 335));
  EXPECT_EQ(form.windowState(), Qt::WindowNoState);
  Destroy();
  const Ini ini = ReadIni(SettingsFile());
  EXPECT_EQ(ini.left, 192);
  EXPECT_EQ(ini.top, 103);
  EXPECT_EQ(ini.width, 543);
  EXPECT_EQ(ini.height, 335);
  EXPECT_EQ(ini.state, 0);
}

TEST_F(WindowTest, KeysThatAreNotWholeNumbersKeepTheDesignedValues) {
  WriteIni(Path("quelda.ini"), "Left=abc\nTop=$20\nWidth=600x\nHeight=400\nState=\n");
  app::TMainWindow& form = Show();
  EXPECT_EQ(form.pos(), QPoint(192, 32));
  EXPECT_EQ(form.size(), QSize(543, 400));
  EXPECT_EQ(form.windowState(), Qt::WindowNoState);
}

TEST_F(WindowTest, AMaximisedWindowComesBackMaximisedOverTheSameNormalRectangle) {
  WriteIni(Path("quelda.ini"), "Left=50\nTop=60\nWidth=600\nHeight=400\nState=0\n");
  app::TMainWindow& form = Show();
  form.showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.isMaximized(); }));
  Destroy();
  Ini ini = ReadIni(SettingsFile());
  EXPECT_EQ(ini.state, 2);
  EXPECT_EQ((QRect(ini.left, ini.top, ini.width, ini.height)), QRect(50, 60, 600, 400));

  app::TMainWindow& again = Show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.isMaximized(); }));
  again.showNormal();
  // The platform applies the normal rectangle when it gets to it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return again.pos() == QPoint(50, 60) && again.size() == QSize(600, 400); }))
      << again.pos().x() << "," << again.pos().y() << " " << again.width() << "x" << again.height();
  Destroy();
  ini = ReadIni(SettingsFile());
  EXPECT_EQ((QRect(ini.left, ini.top, ini.width, ini.height)), QRect(50, 60, 600, 400));
  EXPECT_EQ(ini.state, 0);
}

}  // namespace
}  // namespace quelda::test
