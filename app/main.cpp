// quelda: the window.
#include <QStringList>

#include <csignal>
#include <cstdio>

#include "app/Application.h"
#include "app/InstanceGuard.h"
#include "app/MainWindow.h"
#include "app/Prompts.h"

int main(int argc, char** argv) {
  // Passphrases pass through this process's memory: it never leaves a core.
  quelda::app::ForbidCoreDumps();
  // Under a file-size limit a write fails and the job cleans up after
  // itself, instead of the signal ending the window midway.
  std::signal(SIGXFSZ, SIG_IGN);
  // Every argument is a file for the shred list, so Qt sees none of them.
  // The shred list takes their bytes exactly; the guard hands them on as text.
  std::vector<std::string> files;
  QStringList arguments;
  for (int i = 1; i < argc; ++i) {
    files.emplace_back(argv[i]);
    arguments << QString::fromLocal8Bit(argv[i]);
  }
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};

  QApplication app(qtArgc, qtArgv);
  quelda::app::TQtPrompts prompts;

  // One copy per user: a later copy hands its whole command line to the first
  // and ends, before any window exists.
  // Started by `quelda-cli window`: a window that runs already takes its files.
  const bool forRequest = qEnvironmentVariableIsSet(quelda::tools::kStartedForRequestVariable);
  qunsetenv(quelda::tools::kStartedForRequestVariable);
  quelda::app::TInstanceGuard guard;
  switch (guard.Run(QStringList{QString::fromLocal8Bit(argv[0])} + arguments, forRequest)) {
    case quelda::app::TInstanceGuard::Decision::kHandedOver:
    case quelda::app::TInstanceGuard::Decision::kGaveUp:
      return 0;
    case quelda::app::TInstanceGuard::Decision::kLone:
      // Nobody may keep the user from the window: without an endpoint of
      // its own this copy goes on alone.
      std::fprintf(stderr, "quelda: %s\n",
                   quelda::app::LoneCopyText(guard.ErrorText()).toLocal8Bit().constData());
      break;
    case quelda::app::TInstanceGuard::Decision::kFirst:
    case quelda::app::TInstanceGuard::Decision::kAdditional:
      break;
  }

  quelda::app::SetUpApplication(app);

  quelda::app::TMainWindow form(prompts, {{}, std::move(files)});
  prompts.SetParent(&form);
  prompts.SetIcon(form.windowIcon());
  guard.OnSecondInstance = [&form, &prompts] { quelda::app::FormSecondInstance(&form, prompts); };
  guard.OnWindowRequest = [&form](const QString& page, const std::vector<std::string>& handed) {
    return form.ReceiveFiles(page, handed);
  };
  form.show();
  return QApplication::exec();
}
