// One copy of the program per user. The first copy listens on a local socket
// in a private runtime folder; a later copy hands its command line to it and
// ends once the first copy has answered, after bringing its window to the
// front. A lock file in the same folder serialises start-ups.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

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
    kFailed,      // the endpoint cannot be made: ErrorText() says why
  };

  static constexpr int kLockWaitMs = 5000;

  // `folder` is the private runtime folder (created owner-only when missing);
  // `lockWaitMs` how long a start waits for the start-up lock.
  explicit TInstanceGuard(QString folder = DefaultFolder(), int lockWaitMs = kLockWaitMs,
                          QObject* parent = nullptr);
  ~TInstanceGuard() override;

  // $XDG_RUNTIME_DIR/quelda, or /tmp/quelda-<uid> when that variable is not
  // set to an absolute path.
  static QString DefaultFolder();

  // Decides this copy's role; a QCoreApplication must exist. A later copy
  // sends `arguments` (the whole command line) and waits for the answer
  // without a time limit.
  Decision Run(const QStringList& arguments);

  QString ErrorText() const { return fErrorText; }
  QString Folder() const { return fFolder; }
  QString LockPath() const;
  QString SocketPath() const;

  // Called in the first copy, on the interface thread, for every later copy
  // before it is answered. Unset, later copies are answered all the same.
  std::function<void()> OnSecondInstance;

 private:
  bool PrepareFolder();
  // -1: nobody of ours listens; otherwise the answer (0 when the connection
  // closed before one came).
  int HandOver(const QStringList& arguments);
  bool Listen();
  void Accept();

  QString fFolder;
  int fLockWaitMs;
  QString fErrorText;
  QLocalServer* fServer = nullptr;
};

// Whether the process at the other end of a connected local socket runs as
// this process's user.
bool PeerIsOwnUser(int socketDescriptor);

class TPrompts;

// What the main window does for a later copy: restore it when minimised,
// raise and activate it, then the plain box "您可拖曳文件至主窗口".
inline constexpr const char* kDragFilesHint = "您可拖曳文件至主窗口";
void BringToFront(QWidget* window);
void FormSecondInstance(QWidget* window, TPrompts& prompts);

}  // namespace quelda::app
