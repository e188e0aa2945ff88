// The tools menu of the utilities page: view, empty and save the clipboard,
// the run dialog and a terminal.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "tools/Launch.h"

class QMenu;
class QToolButton;
class QWidget;

namespace quelda::app {

class TClipboardViewer;
class TRunDialog;

// What the menu needs from the window.
struct TToolsContext {
  QWidget* window = nullptr;  // owner of the dialogs; its icon is the program's
  // The shared save dialog: the chosen file, empty when cancelled.
  std::function<QString()> chooseSaveFile;
  // The confirmation box (Yes, No): true only for Yes.
  std::function<bool(const QString& question)> confirm;
  // The application's error box, for a text without its full stop.
  std::function<void(const QString& text)> showError;
  tools::Spawner spawn = tools::SpawnDetached;
  std::function<void()> beep;  // the system's default beep
};

inline constexpr const char* kEmptyClipboardQuestion = "是否确定清空剪贴板？";

class TToolsMenu : public QObject {
  Q_OBJECT

 public:
  TToolsMenu(TToolsContext context, QObject* parent = nullptr);
  ~TToolsMenu() override;

  // The menu "ToolsMenu": 查看剪切板(&V), 清空剪切板(&E), 保存剪切板(&S), a
  // separator, 运行文件(&L), 命令提示符(&C).
  QMenu* Menu() const { return fMenu; }

  void ViewClipboard1Click();
  void EmptyClipboard1Click();
  void SaveClipboard1Click();
  void LaunchFile1Click();
  void CommandPrompt1Click();

  // The dialogs while they are open (for tests).
  TClipboardViewer* Viewer() const { return fViewer; }
  TRunDialog* RunDialog() const { return fRunDialog; }

 private:
  TToolsContext fContext;
  QMenu* fMenu;
  bool fOwnsMenu;  // without a window the menu has no other owner
  QPointer<TClipboardViewer> fViewer;
  QPointer<TRunDialog> fRunDialog;
};

// Gives `button` the tools menu (it drops down on a click) and returns it;
// the menu lives as long as the button.
TToolsMenu* AttachToolsMenu(QToolButton* button, TToolsContext context);

// The confirmation box: question icon, caption "确认", buttons "是(&Y)" and
// "否(&N)". True only when Yes is chosen; closing the box counts as No.
bool AskYesNo(QWidget* parent, const QString& question);

}  // namespace quelda::app
