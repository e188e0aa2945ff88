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

namespace quelda::app {

class TAppContext;
class TClipboardViewer;
class TRunDialog;

inline constexpr const char* kEmptyClipboardQuestion = "是否确定清空剪贴板？";

class TToolsMenu : public QObject {
  Q_OBJECT

 public:
  // Programs start through `spawn`; `beep` sounds the system's default beep
  // (QApplication::beep when empty).
  TToolsMenu(TAppContext& context, tools::Spawner spawn = tools::SpawnDetached,
             std::function<void()> beep = {}, QObject* parent = nullptr);
  ~TToolsMenu() override;

  // The menu "ToolsMenu": 查看剪切板(&V), 清空剪切板(&E), 保存剪切板(&S), a
  // separator, 运行文件(&L), 命令提示符(&C). Owned by the main window.
  QMenu* Menu() const { return fMenu; }

  void ViewClipboardTriggered();
  // Asks first; only Yes empties (closing the box is No).
  void EmptyClipboardTriggered();
  void SaveClipboardTriggered();
  void LaunchFileTriggered();
  void CommandPromptTriggered();

  // The dialogs while they are open.
  TClipboardViewer* Viewer() const;
  TRunDialog* RunDialog() const;

 private:
  TAppContext& fContext;
  tools::Spawner fSpawn;
  std::function<void()> fBeep;
  QMenu* fMenu;
  QPointer<TClipboardViewer> fViewer;
  QPointer<TRunDialog> fRunDialog;
};

// Gives `button` the tools menu, which drops down on a click; the menu lives
// as long as the button.
TToolsMenu* AttachToolsMenu(QToolButton* button, TAppContext& context);

}  // namespace quelda::app
