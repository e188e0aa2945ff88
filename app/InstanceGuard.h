// One copy of the program per user. The first copy listens on a local socket
// in a private runtime folder; a later copy hands its command line to it and
// ends once the first copy has answered, after bringing its window to the
// front. A lock file in the same folder serialises start-ups. The same
// endpoint takes `quelda-cli window` requests: files for one of the pages.
//
// Nobody else can answer for us or keep us from the window: the folder must be
// ours alone and the peer must run as our user; when no private endpoint can
// be set up, or the first copy does not acknowledge a hand-over in time, this
// copy goes on alone and says why.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/InstanceEndpoint.h"

class QLocalServer;
class QLocalSocket;
class QWidget;

namespace quelda::app {

class TInstanceGuard : public QObject {
  Q_OBJECT

 public:
  enum class Decision {
    kFirst,       // this is the first copy; it listens for later ones
    kHandedOver,  // the first copy took the command line: end with exit code 0
    kGaveUp,      // the start-up lock was not obtained in time: end quietly with 0
    kAdditional,  // the first copy declined or vanished: go on without an endpoint
    kLone,        // no private endpoint, or a first copy that does not answer:
                  // go on without one; ErrorText() says why
  };

  static constexpr int kLockWaitMs = 5000;
  static constexpr int kAckWaitMs = tools::kEndpointAckWaitMs;

  // `folder` is the private runtime folder (created owner-only when missing);
  // `lockWaitMs` how long a start waits for the start-up lock, `ackWaitMs`
  // how long a later copy waits for the first copy to take its hand-over.
  explicit TInstanceGuard(QString folder = DefaultFolder(), int lockWaitMs = kLockWaitMs,
                          int ackWaitMs = kAckWaitMs, QObject* parent = nullptr);
  ~TInstanceGuard() override;

  // $XDG_RUNTIME_DIR/quelda, or /tmp/quelda-<uid> when that variable does
  // not name an existing folder of this user.
  static QString DefaultFolder();

  // Decides this copy's role; a QCoreApplication must exist. A later copy
  // sends `arguments` (the whole command line), waits ackWaitMs for the first
  // copy to take it, then for the answer without a time limit.
  // With `quietWhenRunning`, a later copy sends nothing and ends (kHandedOver).
  Decision Run(const QStringList& arguments, bool quietWhenRunning = false);

  QString ErrorText() const { return fErrorText; }
  QString Folder() const { return fFolder; }

  // Called in the first copy, on the interface thread, for every later copy
  // after it has been acknowledged and before it is answered. Unset, later
  // copies are answered all the same.
  std::function<void()> OnSecondInstance;
  // Called for a `quelda-cli window` request with the page's name and the
  // files as their exact bytes; returns whether the window took them. Unset,
  // requests are declined.
  std::function<bool(const QString& page, const std::vector<std::string>& files)> OnWindowRequest;

 private:
  bool Listen();
  void Accept();
  void Handle(QLocalSocket* socket, const tools::EndpointMessage& message);

  QString fFolder;
  int fLockWaitMs;
  int fAckWaitMs;
  QString fErrorText;
  tools::EndpointFolder fEndpoint;
  QLocalServer* fServer = nullptr;
};

// What a copy that goes on alone prints on standard error: the reason and
// "以独立副本运行".
inline constexpr const char* kLoneCopyNote = "以独立副本运行";
QString LoneCopyText(const QString& reason);

class TPrompts;

// What the main window does for a later copy: restore it when minimised,
// raise and activate it, then the plain box "您可拖曳文件至主窗口".
inline constexpr const char* kDragFilesHint = "您可拖曳文件至主窗口";
void BringToFront(QWidget* window);
void FormSecondInstance(QWidget* window, TPrompts& prompts);

}  // namespace quelda::app
