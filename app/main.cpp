// quelda: the window.
#include <QStringList>

#include <cstdio>

#include "app/Application.h"
#include "app/InstanceGuard.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"

int main(int argc, char** argv) {
  // Every argument is a file for the shred list, so Qt sees none of them.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};

  quelda::app::TApplication app(qtArgc, qtArgv);
  quelda::app::TQtPrompts prompts;

  // One copy per user: a later copy hands its whole command line to the first
  // and ends, before any window exists.
  quelda::app::TInstanceGuard guard;
  switch (guard.Run(QStringList{QString::fromLocal8Bit(argv[0])} + arguments)) {
    case quelda::app::TInstanceGuard::Decision::kHandedOver:
    case quelda::app::TInstanceGuard::Decision::kGaveUp:
      return 0;
    case quelda::app::TInstanceGuard::Decision::kFailed:
      std::fprintf(stderr, "quelda: %s\n", guard.ErrorText().toLocal8Bit().constData());
      quelda::app::SetUpApplication(app);
      prompts.ApplicationError(guard.ErrorText());
      return 1;
    case quelda::app::TInstanceGuard::Decision::kFirst:
    case quelda::app::TInstanceGuard::Decision::kAdditional:
      break;
  }

  quelda::app::SetUpApplication(app);
  app.SetErrorHandler([&prompts](const QString& text) { prompts.ApplicationError(text); });

  quelda::app::TMainWindow form(prompts, {{}, arguments});
  prompts.SetParent(&form);
  prompts.SetIcon(form.windowIcon());
  guard.OnSecondInstance = [&form, &prompts] { quelda::app::FormSecondInstance(&form, prompts); };
  form.show();
  return QApplication::exec();
}
