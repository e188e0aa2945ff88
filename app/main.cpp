// quelda: the window.
#include <QStringList>

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"

int main(int argc, char** argv) {
  // Every argument is a file for the shred list, so Qt sees none of them.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};

  quelda::app::TApplication app(qtArgc, qtArgv);
  quelda::app::SetUpApplication(app);
  quelda::app::TQtPrompts prompts;
  app.SetErrorHandler([&prompts](const QString& text) { prompts.ApplicationError(text); });

  quelda::app::TForm1 form(prompts, {{}, arguments});
  prompts.SetParent(&form);
  prompts.SetIcon(form.windowIcon());
  form.show();
  return QApplication::exec();
}
