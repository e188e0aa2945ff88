// The application object: title, font, Qt's own texts in Chinese, and the
// last net for failures that leave an event handler.
#pragma once

#include <QApplication>
#include <QFont>

#include <functional>

namespace quelda::app {

// Sets the core-file limit to 0 and makes the process not dumpable, so a
// crash leaves no image of its memory (typed passphrases included) and no
// other process of the user may read it. The first thing main does.
void ForbidCoreDumps();

// The interface font: a Chinese Song-style face from the installed CJK fonts
// (a sans face where that is missing), 12 pixels.
QFont InterfaceFont();

// Title "Quelda", the interface font, and Qt's translations for Chinese
// (file dialogs, context menus of text boxes).
void SetUpApplication(QApplication& app);

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  // Where a failure that escaped an event handler is shown.
  void SetErrorHandler(std::function<void(const QString&)> handler) { fOnError = std::move(handler); }

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  std::function<void(const QString&)> fOnError;
};

}  // namespace quelda::app
