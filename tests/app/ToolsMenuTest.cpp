#include "app/ToolsMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ClipboardTools.h"
#include "app/RunDialog.h"
#include "tests/app/QtApp.h"
#include "tests/tools/TempDir.h"

namespace quelda::app {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : fName(name) {
    if (const char* old = std::getenv(name)) fOld = old;
    if (value != nullptr) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (fOld) ::setenv(fName, fOld->c_str(), 1);
    else ::unsetenv(fName);
  }

 private:
  const char* fName;
  std::optional<std::string> fOld;
};

class ToolsMenuTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::EnsureApplication(); }

  ToolsMenuTest() {
    window_.setWindowIcon(QIcon(QPixmap(16, 16)));
    fs::create_directory(tmp_ / "bin");
    for (const char* name : {"editor", "xterm"}) {
      test::WriteFile(tmp_.Path() / "bin" / name, "#!/bin/sh\n");
      fs::permissions(tmp_.Path() / "bin" / name, fs::perms::owner_all);
    }
    context_.window = &window_;
    context_.chooseSaveFile = [this] { return saveAs_; };
    context_.confirm = [this](const QString& q) {
      questions_.push_back(q);
      return answer_;
    };
    context_.showError = [this](const QString& text) { errors_.push_back(text); };
    context_.spawn = [this](const Argv& argv) {
      started_.push_back(argv);
      return 0;
    };
    context_.beep = [this] { ++beeps_; };
  }

  static void SetClipboard(QMimeData* data) { QGuiApplication::clipboard()->setMimeData(data); }

  test::TempDir tmp_;
  QWidget window_;
  TToolsContext context_;
  QString saveAs_;
  bool answer_ = false;
  std::vector<QString> questions_, errors_;
  std::vector<Argv> started_;
  int beeps_ = 0;
};

TEST_F(ToolsMenuTest, TheButtonDropsDownTheFiveToolsInOrder) {
  QToolButton button(&window_);
  AttachToolsMenu(&button, context_);
  ASSERT_NE(button.menu(), nullptr);
  EXPECT_EQ(button.menu()->objectName(), "ToolsMenu");
  EXPECT_EQ(button.popupMode(), QToolButton::InstantPopup);
  std::vector<std::pair<QString, QString>> items;
  for (QAction* a : button.menu()->actions()) {
    items.emplace_back(a->objectName(), a->isSeparator() ? QStringLiteral("-") : a->text());
  }
  const std::vector<std::pair<QString, QString>> expected = {
      {"ViewClipboard1", "查看剪切板(&V)"}, {"EmptyClipboard1", "清空剪切板(&E)"},
      {"SaveClipboard1", "保存剪切板(&S)"}, {"N2", "-"},
      {"LaunchFile1", "运行文件(&L)"},      {"CommandPrompt1", "命令提示符(&C)"},
  };
  EXPECT_EQ(items, expected);
}

TEST_F(ToolsMenuTest, SavingRecordsEveryFormatTheClipboardHolds) {
  const std::string block200(200, 'r'), block100(100, 'p');
  const std::string abcRecords = Bytes({0x02, 0x01, 0x06, 0x00, 0x02, 0x04}) + std::string("abc\0", 4) +
                                 Bytes({0x02, 0x0D, 0x06, 0x00, 0x02, 0x08}) + std::string("a\0b\0c\0\0\0", 8);
  const struct {
    const char* name;
    std::function<QMimeData*()> fill;
    std::string file;
  } cases[] = {
      {"empty", [] { return new QMimeData; }, Bytes({0x01, 0x00})},
      {"abc",
       [] {
         auto* m = new QMimeData;
         m->setText(QStringLiteral("abc"));
         return m;
       },
       Bytes({0x01}) + abcRecords + Bytes({0x00})},
      {"registered formats",
       [&] {
         auto* m = new QMimeData;
         m->setText(QStringLiteral("abc"));
         m->setData(QStringLiteral("application/x-rich"), QByteArray::fromStdString(block200));
         m->setData(QStringLiteral("application/x-none"), QByteArray());  // nothing to read
         m->setData(QStringLiteral("image/png"), QByteArray::fromStdString(block100));
         return m;
       },
       Bytes({0x01}) + abcRecords +
           Bytes({0x04, 0x00, 0xC0, 0x00, 0x00, 0x06, 0x12}) + "application/x-rich" +
           Bytes({0x03, 0xC8, 0x00}) + block200 +
           Bytes({0x04, 0x02, 0xC0, 0x00, 0x00, 0x06, 0x09}) + "image/png" +
           Bytes({0x02, 0x64}) + block100 + Bytes({0x00})},
  };
  TToolsMenu tools(context_);
  for (const auto& c : cases) {
    SetClipboard(c.fill());
    saveAs_ = QString::fromStdString(tmp_ / "clip.txt");
    tools.SaveClipboard1Click();
    EXPECT_EQ(test::ReadFile(tmp_ / "clip.txt"), c.file) << c.name;
  }

  // Cancelling the save dialog writes nothing; a file that cannot be
  // created is reported.
  saveAs_.clear();
  tools.SaveClipboard1Click();
  EXPECT_EQ(test::ReadFile(tmp_ / "clip.txt"), cases[2].file);
  saveAs_ = QString::fromStdString(tmp_ / "missing/clip.txt");
  tools.SaveClipboard1Click();
  EXPECT_EQ(errors_, std::vector<QString>{"无法创建文件 \"" + saveAs_ + "\". 文件未找到"});
}

TEST_F(ToolsMenuTest, EmptyingTheClipboardTakesAYes) {
  TToolsMenu tools(context_);
  for (const bool yes : {false, true}) {
    QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
    answer_ = yes;
    tools.EmptyClipboard1Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), yes ? "" : "keep");
    EXPECT_EQ(beeps_, yes ? 1 : 0);
  }
  EXPECT_EQ(questions_, (std::vector<QString>(2, QStringLiteral("是否确定清空剪贴板？"))));
}

TEST_F(ToolsMenuTest, TheConfirmationBoxCountsOnlyYes) {
  const struct {
    const char* how;
    std::function<void(QMessageBox*)> answer;
    bool yes;
  } cases[] = {
      {"yes", [](QMessageBox* b) { b->buttons()[0]->click(); }, true},
      {"no", [](QMessageBox* b) { b->buttons()[1]->click(); }, false},
      {"closed", [](QMessageBox* b) { b->close(); }, false},
      {"escape", [](QMessageBox* b) { b->reject(); }, false},
  };
  for (const auto& c : cases) {
    QString caption, text;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      caption = box->windowTitle();
      text = box->buttons()[0]->text() + "/" + box->buttons()[1]->text();
      c.answer(box);
    });
    EXPECT_EQ(AskYesNo(&window_, QStringLiteral("是否确定清空剪贴板？")), c.yes) << c.how;
    EXPECT_EQ(caption, "确认");
    EXPECT_EQ(text, "是(&Y)/否(&N)");
  }
}

TEST_F(ToolsMenuTest, TheRunDialogStartsOneCommandLineWithoutAShell) {
  ScopedEnv path("PATH", (tmp_ / "bin").c_str());
  TToolsMenu tools(context_);
  tools.LaunchFile1Click();
  TRunDialog* dialog = tools.RunDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), "Quelda");
  EXPECT_EQ(dialog->windowIcon().cacheKey(), window_.windowIcon().cacheKey());
  std::vector<QString> failures;
  dialog->ShowFailure = [&](const QString& text) { failures.push_back(text); };

  dialog->Command()->setEditText(QStringLiteral("nosuchprogram --x"));
  dialog->OkButton()->click();
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(failures, std::vector<QString>{"找不到文件“nosuchprogram --x”。请确定文件名是否正确后，再试一次。"});
  EXPECT_TRUE(dialog->isVisible());

  dialog->Command()->setEditText(QStringLiteral("editor -n 'a b' $HOME;x"));
  dialog->OkButton()->click();
  EXPECT_EQ(started_, (std::vector<Argv>{{tmp_ / "bin/editor", "-n", "a b", "$HOME;x"}}));
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ToolsMenuTest, TheCommandPromptOpensTheUsersTerminal) {
  ScopedEnv path("PATH", (tmp_ / "bin").c_str());
  TToolsMenu tools(context_);
  {
    ScopedEnv terminal("TERMINAL", nullptr);
    tools.CommandPrompt1Click();
  }
  {
    ScopedEnv terminal("TERMINAL", "editor --terminal");
    tools.CommandPrompt1Click();
  }
  EXPECT_EQ(started_, (std::vector<Argv>{{tmp_ / "bin/xterm"}, {tmp_ / "bin/editor", "--terminal"}}));
}

TEST_F(ToolsMenuTest, TheViewerShowsTheFormatsAndTheTextAsTheyChange) {
  auto* data = new QMimeData;
  data->setText(QStringLiteral("abc"));
  data->setData(QStringLiteral("image/png"), "png");
  SetClipboard(data);
  TToolsMenu tools(context_);
  tools.ViewClipboard1Click();
  TClipboardViewer* viewer = tools.Viewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  const auto formats = [viewer] {
    QStringList list;
    for (int i = 0; i < viewer->Formats()->count(); ++i) list << viewer->Formats()->item(i)->text();
    return list;
  };
  EXPECT_EQ(formats(), (QStringList{"text/plain", "image/png"}));
  EXPECT_EQ(viewer->Text()->toPlainText(), "abc");

  QGuiApplication::clipboard()->clear();
  EXPECT_TRUE(formats().isEmpty());
  EXPECT_EQ(viewer->Text()->toPlainText(), "");
  tools.ViewClipboard1Click();  // the same viewer again
  EXPECT_EQ(tools.Viewer(), viewer);
  viewer->close();
}

}  // namespace
}  // namespace quelda::app
