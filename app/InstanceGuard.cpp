/*
 * Decides at start-up whether this copy becomes the listening first copy or hands its command line
 * to a copy already running, and serves that endpoint in the first copy. Run opens the private
 * folder, takes the start-up lock, tries to send to an existing endpoint and only when nobody
 * listens creates one with Listen. The lock is held over that whole sequence, so two copies
 * starting together cannot both find nobody and both listen. Accept then gathers each connection's
 * bytes until a whole message parses, and Handle acknowledges it, calls the window's callbacks and
 * writes the answer.
 */
#include "app/InstanceGuard.h"

#include <sys/socket.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QWidget>

#include <cerrno>

#include "app/Prompts.h"
#include "tools/Errors.h"

namespace quelda::app {
namespace {

// The length is passed explicitly, so the view need not end in a null character.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TInstanceGuard::TInstanceGuard(QString folder, int lockWaitMs, int ackWaitMs, QObject* parent)
    : QObject(parent), fFolder(std::move(folder)), fLockWaitMs(lockWaitMs), fAckWaitMs(ackWaitMs) {}

TInstanceGuard::~TInstanceGuard() {
  // The server removes its socket file through the folder's descriptor, so it
  // goes while that is still open.
  delete fServer;
}

QString TInstanceGuard::DefaultFolder() { return QFile::decodeName(tools::DefaultEndpointFolder().c_str()); }

TInstanceGuard::Decision TInstanceGuard::Run(const QStringList& arguments, bool quietWhenRunning) {
  tools::Result<tools::EndpointFolder> folder =
      tools::OpenEndpointFolder(QFile::encodeName(fFolder).toStdString());
  // A folder that cannot be set up is not fatal: the copy runs alone and keeps the reason for
  // ErrorText().
  if (!folder.Ok()) {
    fErrorText = QString::fromStdString(folder.text);
    return Decision::kLone;
  }
  fEndpoint = std::move(folder.value);

  // Only a lock whose owner has died is stale, however old it is.
  QLockFile lock(QFile::decodeName(fEndpoint.Reach(tools::kEndpointLockName).c_str()));
  lock.setStaleLockTime(0);
  if (!lock.tryLock(fLockWaitMs)) {
    // A lock still held after lockWaitMs ends this copy quietly, with no error text. Any other
    // lock error is reported as a failure to create the lock file, with EACCES for a permission
    // error and EIO for the rest.
    if (lock.error() == QLockFile::LockFailedError) return Decision::kGaveUp;
    const std::string lockPath = fEndpoint.Path() + "/" + std::string(tools::kEndpointLockName);
    fErrorText = QString::fromStdString(
        tools::CreateFailureText(lockPath, lock.error() == QLockFile::PermissionError ? EACCES : EIO));
    return Decision::kLone;
  }

  // With quietWhenRunning, a listening endpoint is enough; nothing is sent.
  if (quietWhenRunning && tools::EndpointListening(fEndpoint)) return Decision::kHandedOver;

  tools::EndpointMessage message{tools::EndpointKind::kCommandLine, {}};
  for (const QString& a : arguments) message.fields.push_back(QFile::encodeName(a).toStdString());
  const tools::EndpointReply reply =
      tools::SendToEndpoint(fEndpoint, tools::EncodeEndpointMessage(message), fAckWaitMs);
  switch (reply.kind) {
    case tools::EndpointReply::Kind::kAnswered:
      // A positive answer means the first copy took the command line; zero or less means it
      // declined, and this copy goes on without an endpoint of its own.
      return reply.answer > 0 ? Decision::kHandedOver : Decision::kAdditional;
    case tools::EndpointReply::Kind::kClosed:
    // These return without calling Listen: a first copy that closed or stopped mid-exchange does
    // not make this copy the listener.
    case tools::EndpointReply::Kind::kStopped: return Decision::kAdditional;
    case tools::EndpointReply::Kind::kNoAck:
      fErrorText = FromUtf8(tools::kEndpointNoAnswer);
      return Decision::kLone;
    // Only when nobody listens does control fall through to Listen; a failed Listen has set
    // fErrorText.
    case tools::EndpointReply::Kind::kNobody: break;
  }
  return Listen() ? Decision::kFirst : Decision::kLone;
  // The lock is released here, once the endpoint exists.
}

bool TInstanceGuard::Listen() {
  // Whatever is at our path is not a live endpoint of ours: a socket left by
  // a copy that crashed, or one that another user's process listens on.
  const QString socketPath = QFile::decodeName(fEndpoint.Reach(tools::kEndpointSocketName).c_str());
  QFile::remove(socketPath);
  fServer = new QLocalServer(this);
  connect(fServer, &QLocalServer::newConnection, this, &TInstanceGuard::Accept);
  if (!fServer->listen(socketPath)) {
    const std::string shown = fEndpoint.Path() + "/" + std::string(tools::kEndpointSocketName);
    fErrorText = QStringLiteral("无法创建文件 \"%1\". %2")
                     .arg(QFile::decodeName(shown.c_str()), fServer->errorString());
    // The failed server is deleted and the pointer cleared, so the destructor does not delete it a
    // second time.
    delete fServer;
    fServer = nullptr;
    return false;
  }
  return true;
}

void TInstanceGuard::Accept() {
  // One newConnection signal may stand for several pending connections, so they are taken until
  // none is left.
  while (QLocalSocket* socket = fServer->nextPendingConnection()) {
    // Each socket deletes itself once disconnected, whichever path below ends it.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer running as another user is dropped before any of its bytes are read.
    if (!tools::PeerIsOwnUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // The buffer and flag belong to this one connection and are shared with its readyRead handler:
    // bytes accumulate across signals until a whole message parses, and once handled is set, later
    // data on the socket is ignored, so a connection yields at most one message.
    auto buffer = std::make_shared<std::string>();
    auto handled = std::make_shared<bool>(false);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer, handled] {
      if (*handled) return;
      const QByteArray bytes = socket->readAll();
      buffer->append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
      tools::EndpointMessage message;
      std::size_t used = 0;
      switch (tools::ParseEndpointMessage(*buffer, message, used)) {
        case tools::EndpointParse::kIncomplete: return;
        case tools::EndpointParse::kBad:
          *handled = true;
          socket->abort();
          return;
        case tools::EndpointParse::kWhole: break;
      }
      *handled = true;
      buffer->clear();
      // A sender that gave up waiting (this copy was stopped or stuck) is
      // gone: nothing is shown for it.
      char probe;
      // A peek that returns 0 is end of stream, meaning the sender has closed its side; peeking
      // leaves any other bytes unread.
      if (socket->state() != QLocalSocket::ConnectedState ||
          ::recv(static_cast<int>(socket->socketDescriptor()), &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
        socket->abort();
        return;
      }
      Handle(socket, message);
    });
  }
}

void TInstanceGuard::Handle(QLocalSocket* socket, const tools::EndpointMessage& message) {
  // Taken: the sender knows at once that this copy is alive, whatever the
  // window does next.
  socket->write(&tools::kEndpointAck, 1);
  socket->flush();
  // A callback may run a modal box, which runs the event loop, so the socket may be gone when it
  // returns; the guard then skips the answer.
  QPointer<QLocalSocket> alive(socket);
  qint32 answer = 1;
  if (message.kind == tools::EndpointKind::kCommandLine) {
    // The handed-over command line is not used.
    if (OnSecondInstance) OnSecondInstance();  // may run a modal box
  } else {
    // For a window request, the first field is the page name and the rest are the files; an empty
    // message or an unset callback answers 0, a decline.
    answer = 0;
    if (!message.fields.empty() && OnWindowRequest) {
      const std::vector<std::string> files(message.fields.begin() + 1, message.fields.end());
      answer = OnWindowRequest(QString::fromStdString(message.fields.front()), files) ? 1 : 0;
    }
  }
  if (!alive) return;
  const std::string bytes = tools::EncodeEndpointAnswer(answer);
  alive->write(bytes.data(), static_cast<qint64>(bytes.size()));
  alive->flush();
  // After the answer, disconnecting lets the disconnected connection made in Accept delete the
  // socket.
  alive->disconnectFromServer();
}

// The reason gets its ending from WithFullStop, then a space, the note and a full stop.
QString LoneCopyText(const QString& reason) {
  const QByteArray utf8 = reason.toUtf8();
  return QString::fromStdString(
             tools::WithFullStop(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) +
         QStringLiteral(" ") + QString::fromUtf8(kLoneCopyNote) + QStringLiteral(".");
}

void BringToFront(QWidget* window) {
  if (window == nullptr) return;
  // Only the minimised bit is cleared, so a maximised or full-screen state comes back with the
  // window.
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
