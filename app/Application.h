// The application object: title, font, Qt's own texts in Chinese, and the
// last net for failures that leave an event handler.
#pragma once

#include <QApplication>
#include <QFont>

#include <functional>

namespace quelda::app {

// The interface font, 12 pixels: the first installed of Noto Sans CJK SC,
// Noto Serif CJK SC (a Song-style face), WenQuanYi Micro Hei and SimSun.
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
