// A copy of the program reduced to its single-instance guard, for the tests
// that run several copies at once.
//
//   guard_helper FOLDER start [LOCK_WAIT_MS] [ARGS...]
//     Runs the guard and prints its decision: "first", "handed-over",
//     "gave-up", "additional" or "lone: TEXT". $GUARD_ACK_MS, when set, is how
//     long it waits for a first copy to take its hand-over; with $GUARD_QUIET
//     set, a later copy ends without a hand-over. A first copy shows a
//     minimised window and stays until its standard input closes; for each
//     later copy it prints "box: CAPTION|TEXT|minimised=0/1" when the hint box
//     appears (the window's state at that moment), and closes the box.
//     Exit codes: those of the program (0 handed over or gave up), 3 for an
//     additional copy and 4 for a lone one, which stop there.
//   guard_helper FOLDER hold
//     Takes the start-up lock, prints "holding" and waits to be killed.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLockFile>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "app/InstanceGuard.h"
#include "app/Prompts.h"

using quelda::app::TInstanceGuard;

namespace {

void Say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// Reports and closes every message box as it appears.
class BoxCloser : public QObject {
 public:
  explicit BoxCloser(QWidget* window) : fWindow(window) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box != nullptr && event->type() == QEvent::Show) {
      Say(QStringLiteral("box: %1|%2|minimised=%3")
              .arg(box->windowTitle(), box->text())
              .arg(fWindow->isMinimized() ? 1 : 0));
      QTimer::singleShot(0, box, [box] { box->done(0); });
    }
    return false;
  }

 private:
  QWidget* fWindow;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const std::string mode = argv[2];
  if (mode == "hold") {
    ::mkdir(argv[1], 0700);
    QLockFile lock(folder + QStringLiteral("/instance.lock"));
    if (!lock.tryLock(0)) return 1;
    Say(QStringLiteral("holding"));
    for (;;) ::pause();
  }
  if (mode != "start") return 2;

  QApplication app(argc, argv);
  const int wait = argc > 3 ? std::atoi(argv[3]) : TInstanceGuard::kLockWaitMs;
  const QByteArray ackWait = qgetenv("GUARD_ACK_MS");
  TInstanceGuard guard(folder, wait, ackWait.isEmpty() ? TInstanceGuard::kAckWaitMs : ackWait.toInt());
  switch (guard.Run(QApplication::arguments(), qEnvironmentVariableIsSet("GUARD_QUIET"))) {
    case TInstanceGuard::Decision::kHandedOver: Say(QStringLiteral("handed-over")); return 0;
    case TInstanceGuard::Decision::kGaveUp: Say(QStringLiteral("gave-up")); return 0;
    case TInstanceGuard::Decision::kAdditional: Say(QStringLiteral("additional")); return 3;
    case TInstanceGuard::Decision::kLone: Say(QStringLiteral("lone: ") + guard.ErrorText()); return 4;
    case TInstanceGuard::Decision::kFirst: break;
  }
  QWidget window;
  window.showMinimized();
  BoxCloser closer(&window);
  app.installEventFilter(&closer);
  quelda::app::TQtPrompts prompts(&window);
  guard.OnSecondInstance = [&] { quelda::app::FormSecondInstance(&window, prompts); };
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[64];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QApplication::quit();
  });
  Say(QStringLiteral("first"));
  return QApplication::exec();
}
