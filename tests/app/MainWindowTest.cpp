/*
 * Checks the main window as a whole: the order and headers of its seven pages, the navigation bar
 * by mouse and keyboard, control texts and accessible names, focus wrapping, Escape handling,
 * fonts, algorithm lists and the minimum size. Most tests use the WindowTest fixture, whose Find
 * looks widgets up by object name. The placement tests seed quelda.ini under [settings] before
 * Show. After Destroy they read the file back with QSettings and find the window's placement
 * written there. One test runs the built program and a forked child to check that core dumps are
 * forbidden.
 */
#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/Application.h"
#include "app/PageHeader.h"
#include "app/UtilsPage.h"
#include "tests/app/AppFixture.h"

namespace quelda::test {
namespace {

using app::TBoxKind;

// Collects a combo's item texts in display order, so a whole list compares in one expectation.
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
  // TabHelp is the one page without a TPageHeader. Every other header must show its caption and
  // comment at the fixed kHeight.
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
  // The bar holds nine items. Only the first seven, which show pages, are checked here: each is
  // clicked, its page is compared, and its accessible name must equal its caption.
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

// Each control's text, the name a screen reader announces and its tooltip,
// found by object name; nullptr: not looked at.
TEST_F(WindowTest, ControlsCarryTheirTextsAndNamesForTheKeyboardAndScreenReaders) {
  struct Control {
    const char* name;
    const char* text;
    const char* accessible;
    const char* tooltip;
  };
  // clang-format off
  const Control controls[] = {
      {"CAlgorithmCBx",    nullptr,        "选择算法:",                "选择待使用的安全算法"},
      {"CInFileBox",       nullptr,        "选择输入文件:",            "选择待生成为加密文件的源文件"},
      {"COutFileBox",      nullptr,        "选择输出文件:",            "为待生成的加密文件选择文件名"},
      {"CPassphraseBox",   nullptr,        "输入密码短语／密码(可选):", "输入与加密文件关联的密码"},
      {"CEncryptBtn",      "加密(&E)",     nullptr,                    nullptr},
      {"CDecryptBtn",      "解密(&D)",     nullptr,                    nullptr},
      {"HInFileBox",       nullptr,        "文件:",                    nullptr},
      {"HAlgorithmCBx",    nullptr,        "算法:",                    nullptr},
      {"HOutputBox",       nullptr,        "导出:",                    nullptr},
      {"HHashBtn",         "哈希(&H)",     nullptr,                    nullptr},
      {"HCopyBtn",         "复制(&C)",     nullptr,                    nullptr},
      {"GroupBox2",        "生成密码",     nullptr,                    nullptr},
      {"gbOpt",            "选项",         "选项",                     nullptr},
      {"Edit1",            "",             "生成随机密码:",            "生成待使用的密码"},
      {"SpinEdit1",        "10",           "字符数目:",                nullptr},
      {"RPasswBtn",        "生成(&G)",     nullptr,                    nullptr},
      {"AppendSourceEdit", "添加此文件",   nullptr,                    nullptr},
      {"AppendTargetEdit", "清除此文件",   nullptr,                    nullptr},
      {"DecoyEdit",        "100000",       "最大字节:",                nullptr},
      {"Button3",          "下一步(&G)",   nullptr,                    nullptr},
      {"Label5",           "各种工具",     nullptr,                    nullptr},
      {"ToolsBtn",         "工具(&T)",     nullptr,                    nullptr},
      {"SpinEdit2",        "2",            "粉碎数量:",                nullptr},
      {"Button1",          "执行(&S)",     nullptr,                    nullptr},
  };
  // clang-format on
  app::TMainWindow& form = Open();
  for (const Control& c : controls) {
    SCOPED_TRACE(c.name);
    QWidget* w = Find(c.name);
    ASSERT_NE(w, nullptr);
    // The text comes from whichever of the five widget kinds matches. A widget of none of these
    // kinds compares as an empty string.
    if (c.text) {
      QString text;
      if (auto* b = qobject_cast<QAbstractButton*>(w))
        text = b->text();
      else if (auto* e = qobject_cast<QLineEdit*>(w))
        text = e->text();
      else if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        text = s->text();
      else if (auto* l = qobject_cast<QLabel*>(w))
        text = l->text();
      else if (auto* g = qobject_cast<QGroupBox*>(w))
        text = g->title();
      EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
    if (c.accessible) {
      EXPECT_EQ(w->accessibleName(), QString::fromUtf8(c.accessible));
    }
    if (c.tooltip) {
      EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.tooltip));
    }
  }
  // The page's accessor must return the same widget that the lookup by name finds.
  EXPECT_EQ(form.UtilsPage()->ToolsBtn(), Find("ToolsBtn"));
}

TEST_F(WindowTest, TheNavigationBoxHoldsTheBarAndTabLandsOnTheCurrentItem) {
  app::TMainWindow& form = Show();
  QWidget* box = Find("NavBox");
  // The box is 181x241. Every item's rectangle, mapped into the box, must lie wholly inside it, so
  // no item is clipped.
  EXPECT_EQ(box->size(), QSize(181, 241));
  for (QToolButton* item : form.NavBar()->Items())
    EXPECT_TRUE(box->rect().contains(QRect(item->mapTo(box, QPoint(0, 0)), item->size())))
        << item->objectName().toStdString();

  // Tab from the page's last control and Backtab from its first land on the
  // item of the page shown, never on the bar's scrolling area.
  form.NavBarItemClick("Hash");
  // HCopyBtn stands for the page's last control and HInFileBox for its first. Leaving the page
  // from either one lands on the current item, Hash.
  for (const auto& [from, key] :
       {std::pair{"HCopyBtn", Qt::Key_Tab}, std::pair{"HInFileBox", Qt::Key_Backtab}}) {
    Find(from)->setFocus();
    // Waits until focus has really arrived, so the key goes to the intended widget.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Find(from)->hasFocus(); }));
    QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(QApplication::focusWidget(), form.NavBar()->Item("Hash")) << from;
  }
  // From Hash, Down reaches Utilities, the next item in the bar's order.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);  // the arrows still move inside the bar
  EXPECT_EQ(QApplication::focusWidget(), form.NavBar()->Item("Utilities"));
}

TEST_F(WindowTest, ScreenReadersHearTheHelpTextAndEachFrameByItsOwnCaption) {
  Show();
  // The help label's accessible name must carry its text. Group boxes are announced by their own
  // titles.
  QAccessibleInterface* help = QAccessible::queryAccessibleInterface(Find("HelpLabel"));
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->text(QAccessible::Name).contains("1) 随机密码生成器"))
      << help->text(QAccessible::Name).toStdString();
  for (const auto& [frame, caption] : {std::pair{"gbOpt", "选项"}, std::pair{"GroupBox2", "生成密码"}}) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(Find(frame));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(caption)) << frame;
  }
}

TEST_F(WindowTest, AboutShowsTheAboutBoxAndExitCloses) {
  app::TMainWindow& form = Show();
  // About records one about-box prompt with the version text and keeps the window open; Exit hides
  // the window.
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
  // Checked on the encrypt page's file box: the font resolves to 12 pixels in a family whose name
  // contains CJK. The window icon must also offer 256x256.
  const QFontInfo info(Find("CInFileBox")->font());
  EXPECT_EQ(info.pixelSize(), 12);
  EXPECT_TRUE(info.family().contains("CJK")) << info.family().toStdString();
  EXPECT_EQ(form.windowTitle(), "Quelda");
  EXPECT_TRUE(form.windowIcon().availableSizes().contains(QSize(256, 256)));
}

TEST_F(WindowTest, ListsEveryAlgorithmSortedWithTheFirstSelected) {
  app::TMainWindow& form = Open();
  auto* ciphers = Find<QComboBox>("CAlgorithmCBx");
  auto* hashes = Find<QComboBox>("HAlgorithmCBx");
  // Both lists are in alphabetical order with index 0 selected. The cipher combo does not accept
  // typed text.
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
  // Index 5 of the sorted cipher list is Rijndael, which the later check expects.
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
  // The first Escape goes to the open popup and closes only the popup; the window stays.
  QTest::keyClick(popup, Qt::Key_Escape);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_TRUE(form.isVisible());
  auto* edit = Find<QLineEdit>("HInFileBox");
  edit->setFocus();
  // With no popup open, Escape in a plain line edit closes the window.
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(WindowTest, CannotBeMadeSmallerThanTheMinimumWhereEveryPageStillFits) {
  app::TMainWindow& form = Show();
  // Resizing below the minimum gives 543x320, 15 pixels lower than the 543x335 first-open size.
  // Each page's minimumSizeHint must fit the stack at that size.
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
  // Filled from the settings group; a missing or non-numeric key reads as 0 through
  // QVariant::toInt.
  int left, top, width, height, state;
};

Ini ReadIni(const QString& file) {
  QSettings s(file, QSettings::IniFormat);
  s.beginGroup("settings");
  return {s.value("Left").toInt(), s.value("Top").toInt(), s.value("Width").toInt(), s.value("Height").toInt(),
          s.value("State").toInt()};
}

// Adds the settings group header, so the body holds only key=value lines.
void WriteIni(const std::string& file, const std::string& body) { WriteFile(file, "[settings]\n" + body); }

TEST_F(WindowTest, WithoutASettingsFileOpensAtTheDesignedPlaceAndWritesIt) {
  app::TMainWindow& form = Show();
  // With no ini file the window opens at 192,103 with 543x335 in normal state, and Destroy writes
  // these values with state 0.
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
  // Traced: "abc" and "600x" are rejected and keep 192 and 543. "$20" is read as hexadecimal, so
  // Top is 0x20 = 32. Height=400 is taken, and the empty State keeps the normal state.
  WriteIni(Path("quelda.ini"), "Left=abc\nTop=$20\nWidth=600x\nHeight=400\nState=\n");
  app::TMainWindow& form = Show();
  EXPECT_EQ(form.pos(), QPoint(192, 32));
  EXPECT_EQ(form.size(), QSize(543, 400));
  EXPECT_EQ(form.windowState(), Qt::WindowNoState);
}

// A stored size past the whole desktop is cut to it; the position stays as stored.
TEST_F(WindowTest, AnAbsurdStoredSizeIsCutToTheDesktop) {
  WriteIni(Path("quelda.ini"), "Left=12\nTop=30\nWidth=100000\nHeight=100000\nState=0\n");
  app::TMainWindow& form = Show();
  // The size is compared to the whole virtual desktop, not to one screen.
  const QSize desktop = form.screen()->virtualGeometry().size();
  EXPECT_EQ(form.size(), desktop);
  EXPECT_EQ(form.pos(), QPoint(12, 30));
}

// The window's process never leaves a core: limit 0 and not dumpable from
// the first line of main, before anything is typed.
TEST(WindowProcess, LeavesNoCore) {
  // The real program runs offscreen with XDG_RUNTIME_DIR and XDG_CONFIG_HOME set to a temporary
  // folder, so its runtime and settings files land there.
  TempDir runtime;
  QProcess window;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path()));
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(runtime.Path()));
  window.setProcessEnvironment(env);
  window.start(QStringLiteral(QUELDA_BIN_DIR "/quelda"), {});
  ASSERT_TRUE(window.waitForStarted(10000));
  const std::string limits = "/proc/" + std::to_string(window.processId()) + "/limits";
  // Polls /proc/<pid>/limits until the "Max core file size" row shows " 0 " within its first 60
  // characters. The wait is bounded at 10 seconds.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const std::string text = ReadFile(limits);
        const std::size_t at = text.find("Max core file size");
        return at != std::string::npos && text.substr(at, 60).find(" 0 ") != std::string::npos;
      },
      10000))
      << ReadFile(limits);
  window.kill();
  window.waitForFinished();

  // And the same call, as main makes it, in a process of its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child calls ForbidCoreDumps itself, then checks that the soft and hard limits are 0 and
  // the process is not dumpable. It reports through _exit, which skips the exit handlers it
  // inherited from the test process.
  if (child == 0) {
    app::ForbidCoreDumps();
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    ::_exit(core.rlim_cur == 0 && core.rlim_max == 0 && ::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(WindowTest, AMaximisedWindowComesBackMaximisedOverTheSameNormalRectangle) {
  WriteIni(Path("quelda.ini"), "Left=50\nTop=60\nWidth=600\nHeight=400\nState=0\n");
  app::TMainWindow& form = Show();
  form.showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.isMaximized(); }));
  Destroy();
  Ini ini = ReadIni(SettingsFile());
  // The maximised state is stored as 2, while the stored rectangle stays the normal one, 50,60
  // 600x400, not the maximised geometry.
  EXPECT_EQ(ini.state, 2);
  EXPECT_EQ((QRect(ini.left, ini.top, ini.width, ini.height)), QRect(50, 60, 600, 400));

  app::TMainWindow& again = Show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.isMaximized(); }));
  // After showNormal the window must return to that same rectangle, and the next write stores it
  // with state 0.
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
