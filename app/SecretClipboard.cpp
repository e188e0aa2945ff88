/*
 * Copy offers the secret with the hint type, remembers it and schedules a clear. ClearIfStillOurs
 * is reached from that timer, the quit signal or the destructor, and empties the clipboard only
 * while its text equals the remembered secret.
 */
#include "app/SecretClipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace quelda::app {

TSecretClipboard::TSecretClipboard(QObject* parent, Scheduler scheduler)
    : QObject(parent), fSchedule(std::move(scheduler)) {
  if (!fSchedule) {
    fSchedule = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
      QTimer::singleShot(delay, this, std::move(fn));
    };
  }
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
          &TSecretClipboard::ClearIfStillOurs);
}

TSecretClipboard::~TSecretClipboard() { ClearIfStillOurs(); }

void TSecretClipboard::Copy(const QString& secret) {
  auto* data = new QMimeData;
  data->setText(secret);
  data->setData(QString::fromLatin1(kHintType), QByteArrayLiteral("secret"));
  QGuiApplication::clipboard()->setMimeData(data);
  fSecret = secret;
  const unsigned copy = ++fCopies;
  // Each Copy raises the counter, so an older timer that fires after a newer Copy sees a different
  // count and does nothing.
  fSchedule(kClearAfter, [this, copy] {
    if (copy == fCopies) ClearIfStillOurs();
  });
}

void TSecretClipboard::ClearIfStillOurs() {
  if (fSecret.isEmpty()) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->text() == fSecret) clipboard->clear();
  fSecret.fill(QChar(0));
  fSecret.clear();
}

}  // namespace quelda::app
