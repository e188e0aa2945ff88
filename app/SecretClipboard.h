// A secret (a generated password) on the clipboard: offered with the
// x-kde-passwordManagerHint type set to "secret", which clipboard managers
// that know it (Klipper, CopyQ) honour by not recording it, and cleared
// again after kClearAfter, when this object goes or when the application is
// about to quit, each time only if the clipboard still holds that secret.
// The page that owns it goes before the application object, so the secret is
// gone before Qt hands an owned clipboard to the clipboard manager at exit.
#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

namespace quelda::app {

class TSecretClipboard : public QObject {
  Q_OBJECT

 public:
  // Calls fn once after delay (the default: a timer of this object).
  using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)>;

  static constexpr std::chrono::milliseconds kClearAfter{30000};
  static constexpr const char* kHintType = "x-kde-passwordManagerHint";

  explicit TSecretClipboard(QObject* parent = nullptr, Scheduler scheduler = {});
  ~TSecretClipboard() override;

  // Puts secret on the clipboard as text with the hint; a later Copy takes
  // over the clearing.
  void Copy(const QString& secret);
  // Clears the clipboard if it still holds the last secret copied, and
  // forgets it.
  void ClearIfStillOurs();

 private:
  Scheduler fSchedule;
  QString fSecret;
  unsigned fCopies = 0;
};

}  // namespace quelda::app
