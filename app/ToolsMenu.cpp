#include "app/ToolsMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <cstdlib>

#include "app/ClipboardTools.h"
#include "app/RunDialog.h"
#include "tools/Platform.h"

namespace quelda::app {

TToolsMenu::TToolsMenu(TToolsContext context, QObject* parent)
    : QObject(parent),
      fContext(std::move(context)),
      fMenu(new QMenu(fContext.window)),
      fOwnsMenu(fContext.window == nullptr) {
  if (!fContext.beep) fContext.beep = [] { QApplication::beep(); };
  fMenu->setObjectName(QStringLiteral("ToolsMenu"));
  const auto add = [this](const char* name, const char* caption, void (TToolsMenu::*handler)()) {
    QAction* action = fMenu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    connect(action, &QAction::triggered, this, handler);
  };
  add("ViewClipboard1", "查看剪切板(&V)", &TToolsMenu::ViewClipboard1Click);
  add("EmptyClipboard1", "清空剪切板(&E)", &TToolsMenu::EmptyClipboard1Click);
  add("SaveClipboard1", "保存剪切板(&S)", &TToolsMenu::SaveClipboard1Click);
  fMenu->addSeparator()->setObjectName(QStringLiteral("N2"));
  add("LaunchFile1", "运行文件(&L)", &TToolsMenu::LaunchFile1Click);
  add("CommandPrompt1", "命令提示符(&C)", &TToolsMenu::CommandPrompt1Click);
}

TToolsMenu::~TToolsMenu() {
  if (fOwnsMenu) delete fMenu;
}

void TToolsMenu::ViewClipboard1Click() {
  if (!fViewer) fViewer = new TClipboardViewer(fContext.window);
  fViewer->show();
  fViewer->raise();
  fViewer->activateWindow();
}

void TToolsMenu::EmptyClipboard1Click() {
  if (!fContext.confirm(QString::fromUtf8(kEmptyClipboardQuestion))) return;
  QGuiApplication::clipboard()->clear();
  fContext.beep();
}

void TToolsMenu::SaveClipboard1Click() {
  const QString file = fContext.chooseSaveFile();
  if (file.isEmpty()) return;
  try {
    tools::SaveClipboardFile(file.toStdString(), ClipboardFormats(QGuiApplication::clipboard()->mimeData()));
  } catch (const tools::Error& e) {
    fContext.showError(QString::fromUtf8(e.what()));
  }
}

void TToolsMenu::LaunchFile1Click() {
  const QIcon icon = fContext.window != nullptr ? fContext.window->windowIcon() : QApplication::windowIcon();
  fRunDialog = new TRunDialog(icon, fContext.spawn, fContext.window);
  fRunDialog->setAttribute(Qt::WA_DeleteOnClose);
  fRunDialog->open();
}

void TToolsMenu::CommandPrompt1Click() {
  tools::OpenTerminal(fContext.spawn, std::getenv("TERMINAL"), tools::SearchPath());
}

TToolsMenu* AttachToolsMenu(QToolButton* button, TToolsContext context) {
  auto* tools = new TToolsMenu(std::move(context), button);
  button->setMenu(tools->Menu());
  button->setPopupMode(QToolButton::InstantPopup);
  return tools;
}

bool AskYesNo(QWidget* parent, const QString& question) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), question, QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("否(&N)"), QMessageBox::NoRole);
  box.setDefaultButton(yes);
  box.setEscapeButton(no);
  box.exec();
  return box.clickedButton() == yes;
}

}  // namespace quelda::app
