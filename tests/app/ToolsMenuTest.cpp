/*
 * Builds a tools menu on the test window with two injected hooks and runs its items through their
 * actions. One hook records each argument list it is asked to start and returns 0, launching
 * nothing; the other counts beeps. Clipboard tests fill the system clipboard with QMimeData, and
 * dialogs and message boxes go through the fixture's recorded prompts, so each test queues its
 * picks and answers before the click and reads the recorded boxes afterwards. Run and terminal
 * tests point PATH at a folder of stub scripts through ScopedEnv, so program lookup is checked
 * without a real editor or terminal.
 */
#include "app/ToolsMenu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ClipboardTools.h"
#include "app/RunDialog.h"
#include "tests/app/AppFixture.h"

namespace quelda::app {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// Turns each int into one char, keeping its low eight bits as a raw byte; used to spell the
// expected binary file.
std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// Sets an environment variable for one test.
class ScopedEnv {
 public:
  // fName is kept only as a pointer, so the name must outlive the object, which the string
  // literals in the tests do. A null value unsets the variable instead of setting it.
  ScopedEnv(const char* name, const char* value) : fName(name) {
    if (const char* old = std::getenv(name)) fOld = old;
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Restores the value seen at construction, or unsets the variable when fOld is empty because it
  // was unset then.
  ~ScopedEnv() {
    if (fOld)
      ::setenv(fName, fOld->c_str(), 1);
    else
      ::unsetenv(fName);
  }

 private:
  const char* fName;
  std::optional<std::string> fOld;
};

class ToolsMenuTest : public test::WindowTest {
 protected:
  // Both stub scripts get owner read, write and execute, so a PATH search can find them as
  // programs.
  ToolsMenuTest() {
    fs::create_directory(dir.Path() / "bin");
    for (const char* name : {"editor", "xterm"}) {
      test::WriteFile(dir.Path() / "bin" / name, "#!/bin/sh\n");
      fs::permissions(dir.Path() / "bin" / name, fs::perms::owner_all);
    }
    Open();
    tools_ = std::make_unique<TToolsMenu>(
        Form().Context(),
        [this](const Argv& argv) {
          started_.push_back(argv);
          return 0;
        },
        [this] { ++beeps_; });
  }

  // Runs a menu item as a click on it does.
  void Click(const char* item) {
    // Looks the action up by object name among the menu's children; a failed ASSERT returns from
    // this helper only, not from the calling test.
    QAction* action = tools_->Menu()->findChild<QAction*>(QString::fromLatin1(item));
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
  }

  // QClipboard::setMimeData takes ownership of data, so each call hands over a fresh QMimeData.
  static void SetClipboard(QMimeData* data) { QGuiApplication::clipboard()->setMimeData(data); }

  std::unique_ptr<TToolsMenu> tools_;
  std::vector<Argv> started_;
  int beeps_ = 0;
};

TEST_F(ToolsMenuTest, TheUtilitiesPageDropsDownTheFiveToolsInOrder) {
  auto* button = Find<QToolButton>("ToolsBtn");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "工具(&T)");
  ASSERT_NE(button->menu(), nullptr);
  EXPECT_EQ(button->menu()->objectName(), "ToolsMenu");
  EXPECT_EQ(button->popupMode(), QToolButton::InstantPopup);
  std::vector<std::pair<QString, QString>> items;
  for (QAction* a : button->menu()->actions()) {
    items.emplace_back(a->objectName(), a->isSeparator() ? QStringLiteral("-") : a->text());
  }
  // Six entries: the five tools, split into clipboard and launch groups by the N2 separator, which
  // is listed as "-".
  const std::vector<std::pair<QString, QString>> expected = {
      {"ViewClipboard1", "查看剪切板(&V)"}, {"EmptyClipboard1", "清空剪切板(&E)"},
      {"SaveClipboard1", "保存剪切板(&S)"}, {"N2", "-"},
      {"LaunchFile1", "运行文件(&L)"},      {"CommandPrompt1", "命令提示符(&C)"},
  };
  EXPECT_EQ(items, expected);
}

TEST_F(ToolsMenuTest, SavingRecordsEveryFormatTheClipboardHolds) {
  const std::string block200(200, 'r'), block100(100, 'p');
  // abcRecords is the saved form of the plain-text abc alone. Each case's file wraps its records
  // in the same leading and trailing byte, and the empty case writes only those two.
  const std::string abcRecords = Bytes({0x02, 0x01, 0x06, 0x00, 0x02, 0x04}) + std::string("abc\0", 4) +
                                 Bytes({0x02, 0x0D, 0x06, 0x00, 0x02, 0x08}) +
                                 std::string("a\0b\0c\0\0\0", 8);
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
      // The X selection protocol's targets, as another program's clipboard
      // lists them, are no formats; a format without data takes no number.
      {"registered formats",
       [&] {
         // Of these entries only application/x-rich, image/png and TEXT get records after the text
         // ones, in the order they were set. TIMESTAMP, TARGETS, MULTIPLE and the four other
         // protocol targets are left out, and application/x-none, with no data, leaves no record.
         auto* m = new QMimeData;
         m->setText(QStringLiteral("abc"));
         m->setData(QStringLiteral("TIMESTAMP"), QByteArray("\x12\x34\x56\x00", 4));
         m->setData(QStringLiteral("application/x-rich"), QByteArray::fromStdString(block200));
         m->setData(QStringLiteral("TARGETS"), QByteArray("\x01\x02\x00\x00", 4));
         m->setData(QStringLiteral("MULTIPLE"), QByteArray());
         m->setData(QStringLiteral("application/x-none"), QByteArray());  // nothing to read
         for (const char* target : {"SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY"})
           m->setData(QString::fromLatin1(target), QByteArray("x"));
         m->setData(QStringLiteral("image/png"), QByteArray::fromStdString(block100));
         m->setData(QStringLiteral("TEXT"), QByteArray("abc"));  // not a protocol target: kept
         return m;
       },
       Bytes({0x01}) + abcRecords + Bytes({0x04, 0x00, 0xC0, 0x00, 0x00, 0x06, 0x12}) + "application/x-rich" +
           Bytes({0x03, 0xC8, 0x00}) + block200 + Bytes({0x04, 0x01, 0xC0, 0x00, 0x00, 0x06, 0x09}) +
           "image/png" + Bytes({0x02, 0x64}) + block100 + Bytes({0x04, 0x02, 0xC0, 0x00, 0x00, 0x06, 0x04}) +
           "TEXT" + Bytes({0x02, 0x03}) + "abc" + Bytes({0x00})},
  };
  // Every case saves to the same clip.txt, each save overwriting the last, with one pick queued
  // per save.
  for (const auto& c : cases) {
    SetClipboard(c.fill());
    prompts.picks.push_back({QPath("clip.txt")});
    Click("SaveClipboard1");
    EXPECT_EQ(test::ReadFile(Path("clip.txt")), c.file) << c.name;
  }
  // Only the last recorded dialog's name is checked, and no box was shown across the three saves.
  EXPECT_EQ(prompts.dialogs.back().name, "SaveDialog1");
  EXPECT_TRUE(prompts.boxes.empty());

  // Cancelling the save dialog writes nothing; a file that cannot be
  // created is reported in the application's error box.
  prompts.picks.push_back({});
  Click("SaveClipboard1");
  // After the cancelled save the file still holds the third case's bytes, the last ones written.
  EXPECT_EQ(test::ReadFile(Path("clip.txt")), cases[2].file);
  // The missing folder makes the file impossible to create.
  prompts.picks.push_back({QPath("missing/clip.txt")});
  Click("SaveClipboard1");
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].caption, "Quelda");
  EXPECT_EQ(prompts.boxes[0].text, "无法创建文件 \"" + QPath("missing/clip.txt") + "\". 文件未找到.");
}

TEST_F(ToolsMenuTest, OnlyAYesEmptiesTheClipboard) {
  // Yes comes last because beeps_ accumulates across the loop: it stays 0 through No and Closed
  // and reaches 1 only on the Yes pass.
  for (const TAnswer answer : {TAnswer::kNo, TAnswer::kClosed, TAnswer::kYes}) {
    // The clipboard is refilled on each pass, so reading back keep shows that the answer left it
    // alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
    prompts.Clear();
    prompts.answers.push_back(answer);
    Click("EmptyClipboard1");
    ASSERT_EQ(prompts.boxes.size(), 1u);
    EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kConfirmation);
    EXPECT_EQ(prompts.boxes[0].text, "是否确定清空剪贴板？");
    EXPECT_EQ(prompts.boxes[0].buttons, TButtons::kYesNo);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), answer == TAnswer::kYes ? "" : "keep");
    EXPECT_EQ(beeps_, answer == TAnswer::kYes ? 1 : 0);
  }
}

TEST_F(ToolsMenuTest, TheRunDialogStartsOneCommandLineWithoutAShell) {
  // PATH holds only the stub folder, so editor and xterm resolve there and nosuchprogram resolves
  // nowhere.
  ScopedEnv path("PATH", Path("bin").c_str());
  Click("LaunchFile1");
  QPointer<TRunDialog> dialog = tools_->RunDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->windowTitle(), "Quelda");
  EXPECT_EQ(dialog->windowIcon().cacheKey(), Form().windowIcon().cacheKey());

  // An unknown program gives a warning naming the whole typed line, starts nothing and keeps the
  // dialog open for another try.
  dialog->Command()->setEditText(QStringLiteral("nosuchprogram --x"));
  dialog->OkButton()->click();
  EXPECT_TRUE(started_.empty());
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].kind, TBoxKind::kWarning);
  EXPECT_EQ(prompts.boxes[0].text, "找不到文件“nosuchprogram --x”。请确定文件名是否正确后，再试一次。");
  EXPECT_TRUE(dialog->isVisible());

  // Browse picks through the prompts and quotes the name for the splitting.
  test::WriteFile(Path("it's here.txt"), "a document");
  prompts.picks.push_back({QPath("it's here.txt")});
  QTest::mouseClick(dialog->findChild<QPushButton*>("RunBrowseBtn"), Qt::LeftButton);
  ASSERT_EQ(prompts.dialogs.size(), 1u);
  EXPECT_EQ(prompts.dialogs[0].name, "RunBrowseDlg");
  // The apostrophe in the picked name is written as '\'' inside single quotes, so splitting the
  // line gives back the exact path as one word.
  EXPECT_EQ(dialog->Command()->currentText(), "'" + QPath("it'\\''s here.txt") + "'");
  dialog->OkButton()->click();
  // The picked document is not started itself but handed to xdg-open as one argument.
  EXPECT_EQ(started_, (std::vector<Argv>{{"xdg-open", Path("it's here.txt")}}));
  started_.clear();
  Click("LaunchFile1");
  // The dialog is fetched again after reopening, as the one used above may have been closed or
  // deleted by the successful start.
  dialog = tools_->RunDialog();
  ASSERT_NE(dialog, nullptr);

  // Quotes group a b into one word, while $HOME and ; pass through as literal text because no
  // shell reads the line; editor resolves to the stub in bin.
  dialog->Command()->setEditText(QStringLiteral("editor -n 'a b' $HOME;x"));
  dialog->OkButton()->click();
  EXPECT_EQ(started_, (std::vector<Argv>{{Path("bin/editor"), "-n", "a b", "$HOME;x"}}));
  // After a start the QPointer is null if the dialog was deleted; otherwise the dialog must be
  // hidden.
  EXPECT_TRUE(dialog == nullptr || !dialog->isVisible());
}

TEST_F(ToolsMenuTest, TheCommandPromptOpensTheUsersTerminal) {
  ScopedEnv path("PATH", Path("bin").c_str());
  {
    ScopedEnv terminal("TERMINAL", nullptr);
    Click("CommandPrompt1");
  }
  {
    ScopedEnv terminal("TERMINAL", "editor --terminal");
    Click("CommandPrompt1");
  }
  EXPECT_EQ(started_, (std::vector<Argv>{{Path("bin/xterm")}, {Path("bin/editor"), "--terminal"}}));
}

TEST_F(ToolsMenuTest, TheViewerShowsTheFormatsAndTheTextAsTheyChange) {
  auto* data = new QMimeData;
  data->setText(QStringLiteral("abc"));
  data->setData(QStringLiteral("image/png"), "png");
  SetClipboard(data);
  Click("ViewClipboard1");
  TClipboardViewer* viewer = tools_->Viewer();
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->isVisible());
  // Reads the viewer's format list afresh on each call, so it reflects the clipboard at the moment
  // of the check.
  const auto formats = [viewer] {
    QStringList list;
    for (int i = 0; i < viewer->Formats()->count(); ++i) list << viewer->Formats()->item(i)->text();
    return list;
  };
  EXPECT_EQ(formats(), (QStringList{"text/plain", "image/png"}));
  EXPECT_EQ(viewer->Text()->toPlainText(), "abc");

  // Clearing the clipboard updates the open viewer without another click.
  QGuiApplication::clipboard()->clear();
  EXPECT_TRUE(formats().isEmpty());
  EXPECT_EQ(viewer->Text()->toPlainText(), "");
  Click("ViewClipboard1");  // the same viewer again
  EXPECT_EQ(tools_->Viewer(), viewer);
  viewer->close();
}

}  // namespace
}  // namespace quelda::app
