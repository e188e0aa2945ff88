#include "app/InstanceGuard.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QWidget>
#include <QtEndian>

#include <cerrno>
#include <cstdint>

#include "app/Prompts.h"
#include "tools/Platform.h"

namespace quelda::app {
namespace {

// The hand-over: a 32-bit little-endian length, then the arguments, each
// followed by a zero byte. The answer: a 32-bit little-endian signed number.
constexpr qsizetype kMaxFrame = 16 * 1024 * 1024;

QString CreateFailure(const QString& path, int err) {
  return QString::fromStdString(tools::CreateFailureText(path.toStdString(), err));
}

QByteArray Frame(const QStringList& arguments) {
  QByteArray payload;
  for (const QString& a : arguments) {
    payload += QFile::encodeName(a);
    payload += '\0';
  }
  QByteArray frame(4, '\0');
  qToLittleEndian(static_cast<quint32>(payload.size()), frame.data());
  return frame + payload;
}

}  // namespace

bool PeerIsOwnUser(int socketDescriptor) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  return ::getsockopt(socketDescriptor, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
         cred.uid == ::geteuid();
}

TInstanceGuard::TInstanceGuard(QString folder, int lockWaitMs, QObject* parent)
    : QObject(parent), fFolder(std::move(folder)), fLockWaitMs(lockWaitMs) {}

TInstanceGuard::~TInstanceGuard() = default;  // the server removes its socket file

QString TInstanceGuard::DefaultFolder() {
  const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
  if (runtime.startsWith('/')) return QFile::decodeName(runtime) + QStringLiteral("/quelda");
  return QStringLiteral("/tmp/quelda-%1").arg(::geteuid());
}

QString TInstanceGuard::LockPath() const { return fFolder + QStringLiteral("/instance.lock"); }
QString TInstanceGuard::SocketPath() const { return fFolder + QStringLiteral("/instance.socket"); }

bool TInstanceGuard::PrepareFolder() {
  const QByteArray path = QFile::encodeName(fFolder);
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
    fErrorText = CreateFailure(fFolder, errno);
    return false;
  }
  // An existing folder must be a real folder of ours; nobody else may look in.
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) {
    fErrorText = CreateFailure(fFolder, errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    fErrorText = CreateFailure(fFolder, EACCES);
    return false;
  }
  if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
    fErrorText = CreateFailure(fFolder, errno);
    return false;
  }
  return true;
}

TInstanceGuard::Decision TInstanceGuard::Run(const QStringList& arguments) {
  if (!PrepareFolder()) return Decision::kFailed;

  // Only a lock whose owner has died is stale, however old it is.
  QLockFile lock(LockPath());
  lock.setStaleLockTime(0);
  if (!lock.tryLock(fLockWaitMs)) {
    if (lock.error() == QLockFile::LockFailedError) return Decision::kGaveUp;
    fErrorText = CreateFailure(LockPath(), lock.error() == QLockFile::PermissionError ? EACCES : EIO);
    return Decision::kFailed;
  }

  const int answer = HandOver(arguments);
  if (answer > 0) return Decision::kHandedOver;
  if (answer == 0) return Decision::kAdditional;
  return Listen() ? Decision::kFirst : Decision::kFailed;
  // The lock is released here, once the endpoint exists.
}

int TInstanceGuard::HandOver(const QStringList& arguments) {
  QLocalSocket socket;
  socket.connectToServer(SocketPath());
  if (!socket.waitForConnected(-1)) return -1;  // none, or left by a copy that crashed
  if (!PeerIsOwnUser(static_cast<int>(socket.socketDescriptor()))) return -1;

  socket.write(Frame(arguments));
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(-1)) return 0;
  }
  while (socket.bytesAvailable() < 4) {
    if (!socket.waitForReadyRead(-1)) return 0;  // closed before answering
  }
  char answer[4];
  socket.read(answer, 4);
  return qFromLittleEndian<qint32>(answer) > 0 ? 1 : 0;
}

bool TInstanceGuard::Listen() {
  // Whatever is at our path is not a live endpoint of ours: a socket left by
  // a copy that crashed, or one planted by someone else.
  QFile::remove(SocketPath());
  fServer = new QLocalServer(this);
  connect(fServer, &QLocalServer::newConnection, this, &TInstanceGuard::Accept);
  if (!fServer->listen(SocketPath())) {
    fErrorText = QStringLiteral("无法创建文件 \"%1\". %2").arg(SocketPath(), fServer->errorString());
    delete fServer;
    fServer = nullptr;
    return false;
  }
  return true;
}

void TInstanceGuard::Accept() {
  while (QLocalSocket* socket = fServer->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsOwnUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto buffer = std::make_shared<QByteArray>();
    auto handled = std::make_shared<bool>(false);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, handled] {
      if (*handled) return;
      *buffer += socket->readAll();
      if (buffer->size() < 4) return;
      const auto length = static_cast<qsizetype>(qFromLittleEndian<quint32>(buffer->constData()));
      if (length > kMaxFrame) {
        *handled = true;
        socket->abort();
        return;
      }
      if (buffer->size() < 4 + length) return;
      // The handed-over command line is not used.
      *handled = true;
      buffer->clear();
      QPointer<QLocalSocket> alive(socket);
      if (OnSecondInstance) OnSecondInstance();  // may run a modal box
      if (!alive) return;
      char answer[4];
      qToLittleEndian<qint32>(1, answer);
      alive->write(answer, 4);
      alive->flush();
      alive->disconnectFromServer();
    });
  }
}

void BringToFront(QWidget* window) {
  if (window == nullptr) return;
  if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

void FormSecondInstance(QWidget* window, TPrompts& prompts) {
  BringToFront(window);
  prompts.Plain(QString::fromUtf8(kDragFilesHint));
}

}  // namespace quelda::app
