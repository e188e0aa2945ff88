/*
 * Builds the drop-down tools menu and carries out its five commands. Each action's trigger runs
 * its handler through the context's Handle, so a failure in any command goes to the application's
 * error box. The clipboard viewer is created once and reused, while each run dialog is new and
 * deletes itself on close; both are watched through QPointer members.
 */
#include "app/ToolsMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QToolButton>

#include <cstdlib>

#include "app/ClipboardTools.h"
#include "app/Context.h"
#include "app/RunDialog.h"

namespace quelda::app {

TToolsMenu::TToolsMenu(TAppContext& context, tools::Spawner spawn, std::function<void()> beep,
                       QObject* parent)
    : QObject(parent),
      fContext(context),
      fSpawn(std::move(spawn)),
      fBeep(std::move(beep)),
      fMenu(new QMenu(&context.MainWindow())) {
  // An empty beep function falls back to the system beep, so fBeep can always be called.
  if (!fBeep) fBeep = [] { QApplication::beep(); };
  fMenu->setObjectName(QStringLiteral("ToolsMenu"));
  // Each entry gets a Latin-1 object name and a UTF-8 caption; the member pointer picks the
  // handler that the trigger runs.
  const auto add = [this](const char* name, const char* caption, void (TToolsMenu::*handler)()) {
    QAction* action = fMenu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this,
            [this, handler] { fContext.Handle([this, handler] { (this->*handler)(); }); });
  };
  add("ViewClipboard1", "查看剪切板(&V)", &TToolsMenu::ViewClipboardTriggered);
  add("EmptyClipboard1", "清空剪切板(&E)", &TToolsMenu::EmptyClipboardTriggered);
  add("SaveClipboard1", "保存剪切板(&S)", &TToolsMenu::SaveClipboardTriggered);
  fMenu->addSeparator()->setObjectName(QStringLiteral("N2"));
  add("LaunchFile1", "运行文件(&L)", &TToolsMenu::LaunchFileTriggered);
  add("CommandPrompt1", "命令提示符(&C)", &TToolsMenu::CommandPromptTriggered);
}

TToolsMenu::~TToolsMenu() = default;

TClipboardViewer* TToolsMenu::Viewer() const { return fViewer; }
TRunDialog* TToolsMenu::RunDialog() const { return fRunDialog; }

void TToolsMenu::ViewClipboardTriggered() {
  // The viewer is created on first use and parented to the main window; once it is deleted, the
  // QPointer is null and the next trigger builds a new one.
  if (!fViewer) fViewer = new TClipboardViewer(&fContext.MainWindow());
  fViewer->show();
  fViewer->raise();
  fViewer->activateWindow();
}

void TToolsMenu::EmptyClipboardTriggered() {
  if (fContext.Prompts().Confirmation(QString::fromUtf8(kEmptyClipboardQuestion)) != TAnswer::kYes) return;
  QGuiApplication::clipboard()->clear();
  fBeep();
}

// A file that cannot be created or written is reported in the
// application's error box.
void TToolsMenu::SaveClipboardTriggered() {
  // A cancelled dialog saves nothing; the chosen name goes to the tools as its UTF-8 bytes.
  if (!fContext.Prompts().Choose(fContext.SaveTextDialog)) return;
  fContext.Show(tools::SaveClipboardFile(fContext.SaveTextDialog.fileName.toStdString(),
                                         ClipboardFormats(QGuiApplication::clipboard()->mimeData())));
}

void TToolsMenu::LaunchFileTriggered() {
  QWidget& window = fContext.MainWindow();
  // Every trigger makes a fresh dialog that deletes itself when closed, which nulls fRunDialog.
  fRunDialog = new TRunDialog(window.windowIcon(), fSpawn, fContext.Prompts(), &window);
  fRunDialog->setAttribute(Qt::WA_DeleteOnClose);
  fRunDialog->open();
}

void TToolsMenu::CommandPromptTriggered() {
  tools::OpenTerminal(fSpawn, std::getenv("TERMINAL"), tools::SearchPath());
}

TToolsMenu* AttachToolsMenu(QToolButton* button, TAppContext& context) {
  // The button is the menu object's parent, so it is destroyed with the button, while the QMenu
  // itself belongs to the main window.
  auto* menu = new TToolsMenu(context, tools::SpawnDetached, {}, button);
  button->setMenu(menu->Menu());
  button->setPopupMode(QToolButton::InstantPopup);
  return menu;
}

}  // namespace quelda::app
