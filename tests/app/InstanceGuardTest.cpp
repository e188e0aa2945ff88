// The single-instance guard between real processes: tests/app/helpers/
// GuardHelper.cpp is a copy of the program reduced to its guard.
#include "app/InstanceGuard.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QtEndian>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/Socket.h"
#include "tests/support/TempDir.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace quelda::app {
namespace {

namespace fs = std::filesystem;

// Generous limits so a broken guard fails the test instead of hanging it;
// nothing here measures time.
constexpr int kPatience = 60000;
const QString kHint = QStringLiteral("box: Quelda|您可拖曳文件至主窗口|minimised=0");

class InstanceGuardTest : public ::testing::Test {
 protected:
  ~InstanceGuardTest() override {
    for (auto& p : processes_) {
      p->kill();
      p->waitForFinished(kPatience);
    }
  }

  QProcess& Start(const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->start(QStringLiteral(QUELDA_BIN_DIR "/guard_helper"), QStringList{folder_} + args);
    EXPECT_TRUE(p->waitForStarted(kPatience));
    processes_.push_back(std::move(p));
    return *processes_.back();
  }
  QProcess& StartCopy(const QStringList& args = {}) {
    return Start(QStringList{QStringLiteral("start"), QStringLiteral("200")} + args);
  }

  static QString Line(QProcess& p) {
    while (!p.canReadLine()) {
      if (!p.waitForReadyRead(kPatience)) return QStringLiteral("(no line)");
    }
    return QString::fromUtf8(p.readLine()).trimmed();
  }
  // The exit code once the process has ended by itself, -1 when it did not.
  static int ExitCode(QProcess& p) {
    if (!p.waitForFinished(kPatience) || p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
  }
  static void Kill(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.kill();  // SIGKILL: the copy has no chance to clean up
    p.waitForFinished(kPatience);
  }

  test::TempDir tmp_;
  QString folder_ = QString::fromStdString(tmp_ / "run");
  std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(InstanceGuardTest, ASecondCopyRaisesTheFirstWithItsHintAndEndsWithZero) {
  QProcess& first = StartCopy();
  ASSERT_EQ(Line(first), "first");
  EXPECT_EQ(fs::status(folder_.toStdString()).permissions(), fs::perms::owner_all);

  QProcess& second = StartCopy({QStringLiteral("a.txt"), QStringLiteral("b c.txt")});
  EXPECT_EQ(Line(second), "handed-over");
  EXPECT_EQ(ExitCode(second), 0);
  EXPECT_EQ(Line(first), kHint);

  // A first copy that has ended leaves nothing behind, and the next start
  // is a first copy again.
  first.closeWriteChannel();
  EXPECT_EQ(ExitCode(first), 0);
  EXPECT_FALSE(fs::exists(tmp_ / "run/instance.socket"));
  EXPECT_FALSE(fs::exists(tmp_ / "run/instance.lock"));
  EXPECT_EQ(Line(StartCopy()), "first");
}

TEST_F(InstanceGuardTest, AStartForAWindowRequestLeavesTheRunningCopyAlone) {
  QProcess& first = StartCopy();
  ASSERT_EQ(Line(first), "first");
  qputenv("GUARD_QUIET", "1");
  QProcess& quiet = StartCopy();
  qunsetenv("GUARD_QUIET");
  EXPECT_EQ(Line(quiet), "handed-over");
  EXPECT_EQ(ExitCode(quiet), 0);
  // Only the ordinary start that follows brings the hint.
  EXPECT_EQ(Line(StartCopy()), "handed-over");
  EXPECT_EQ(Line(first), kHint);
  first.closeWriteChannel();
  EXPECT_EQ(ExitCode(first), 0);
  EXPECT_EQ(first.readAllStandardOutput(), "");
}

TEST_F(InstanceGuardTest, OnlyALiveHolderOfTheLockMakesAStartGiveUp) {
  QProcess& holder = Start({QStringLiteral("hold")});
  ASSERT_EQ(Line(holder), "holding");
  QProcess& waiting = StartCopy();
  EXPECT_EQ(Line(waiting), "gave-up");
  EXPECT_EQ(ExitCode(waiting), 0);

  // Killed while holding the lock: its lock no longer counts.
  Kill(holder);
  ASSERT_TRUE(fs::exists(tmp_ / "run/instance.lock"));
  QProcess& first = StartCopy();
  ASSERT_EQ(Line(first), "first");

  // Killed while listening: its socket no longer counts.
  Kill(first);
  ASSERT_TRUE(fs::exists(tmp_ / "run/instance.socket"));
  QProcess& next = StartCopy();
  EXPECT_EQ(Line(next), "first");
  EXPECT_EQ(Line(StartCopy()), "handed-over");
  EXPECT_EQ(Line(next), kHint);
}

TEST_F(InstanceGuardTest, TwoStartsAtOnceMakeExactlyOneFirstCopy) {
  QProcess& a = Start({QStringLiteral("start")});
  QProcess& b = Start({QStringLiteral("start")});
  const QString lineA = Line(a), lineB = Line(b);
  ASSERT_TRUE((lineA == "first" && lineB == "handed-over") || (lineA == "handed-over" && lineB == "first"))
      << lineA.toStdString() << " / " << lineB.toStdString();
  QProcess& first = lineA == "first" ? a : b;
  QProcess& second = lineA == "first" ? b : a;
  EXPECT_EQ(ExitCode(second), 0);
  EXPECT_EQ(Line(first), kHint);
}

// A stand-in for a first copy: takes one hand-over, acknowledges it and
// answers with `answer`; closes the connection after the acknowledgement when
// `answer` is empty; with `silent`, neither acknowledges nor answers and waits
// for the copy to give up.
class FakeFirstCopy {
 public:
  FakeFirstCopy(const std::string& path, std::optional<qint32> answer, bool silent = false) {
    fFd = quelda::test::ListenOnUnixSocket(path);
    fThread = std::thread([this, answer, silent] {
      const int c = ::accept(fFd, nullptr, nullptr);
      if (c < 0) return;
      char head[5];
      if (::recv(c, head, 5, MSG_WAITALL) == 5) {
        fKind = head[0];
        fPayload.resize(qFromLittleEndian<quint32>(head + 1));
        if (::recv(c, fPayload.data(), fPayload.size(), MSG_WAITALL) !=
            static_cast<ssize_t>(fPayload.size())) {
          fPayload = "(short)";
        }
      }
      if (silent) {
        char rest;
        while (::recv(c, &rest, 1, 0) > 0) {
        }
      } else {
        (void)!::write(c, "\x06", 1);
        if (answer) {
          char bytes[4];
          qToLittleEndian(*answer, bytes);
          (void)!::write(c, bytes, 4);
        }
      }
      ::close(c);
    });
  }
  ~FakeFirstCopy() {
    ::shutdown(fFd, SHUT_RDWR);
    fThread.join();
    ::close(fFd);
  }
  // What it was sent; read after the copy that sent it has ended.
  char Kind() const { return fKind; }
  const std::string& Payload() const { return fPayload; }

 private:
  int fFd = -1;
  char fKind = 0;
  std::string fPayload;
  std::thread fThread;
};

TEST_F(InstanceGuardTest, OnlyAPositiveAnswerEndsTheLaterCopyAndSilenceMakesItALoneCopy) {
  const struct {
    std::optional<qint32> answer;
    bool silent;
    const char* decision;
    int exitCode;
  } cases[] = {
      {1, false, "handed-over", 0},
      {7, false, "handed-over", 0},
      {0, false, "additional", 3},
      {-1, false, "additional", 3},
      {std::nullopt, false, "additional", 3},  // closed before answering
      {std::nullopt, true, "lone: 正在运行的 Quelda 没有应答", 4},
  };
  ASSERT_EQ(::mkdir(folder_.toUtf8().constData(), 0700), 0);
  qputenv("GUARD_ACK_MS", "300");
  for (const auto& c : cases) {
    const std::string socketPath = tmp_ / "run/instance.socket";
    fs::remove(socketPath);
    FakeFirstCopy fake(socketPath, c.answer, c.silent);
    QProcess& copy = StartCopy({QStringLiteral("a.txt"), QStringLiteral("名 字")});
    EXPECT_EQ(Line(copy), c.decision);
    EXPECT_EQ(ExitCode(copy), c.exitCode);
    std::string sent;
    for (const std::string& a :
         {std::string(QUELDA_BIN_DIR "/guard_helper"), folder_.toStdString(), std::string("start"),
          std::string("200"), std::string("a.txt"), std::string("名 字")}) {
      sent += a;
      sent += '\0';
    }
    EXPECT_EQ(fake.Kind(), 'C');
    EXPECT_EQ(fake.Payload(), sent) << c.decision;
  }
  qunsetenv("GUARD_ACK_MS");
}

TEST_F(InstanceGuardTest, AFrozenFirstCopyDelaysALaterStartOnlyBriefly) {
  QProcess& first = StartCopy();
  ASSERT_EQ(Line(first), "first");
  ::kill(static_cast<pid_t>(first.processId()), SIGSTOP);
  qputenv("GUARD_ACK_MS", "300");
  QProcess& later = StartCopy();
  qunsetenv("GUARD_ACK_MS");
  EXPECT_EQ(Line(later), "lone: 正在运行的 Quelda 没有应答");
  EXPECT_EQ(ExitCode(later), 4);

  // Awake again, it takes the next start, and nothing of the one that left.
  ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
  QProcess& next = StartCopy();
  EXPECT_EQ(Line(next), "handed-over");
  EXPECT_EQ(ExitCode(next), 0);
  EXPECT_EQ(Line(first), kHint);
  first.closeWriteChannel();
  EXPECT_EQ(ExitCode(first), 0);
  EXPECT_EQ(first.readAllStandardOutput(), "");
}

TEST_F(InstanceGuardTest, ARuntimeFolderOfAnyLengthWorks) {
  // Far beyond the 108 bytes a socket's name may have.
  folder_ = QString::fromStdString(tmp_ / (std::string(120, 'x') + "/" + std::string(120, 'y')));
  fs::create_directories(folder_.toStdString());
  QProcess& first = StartCopy();
  ASSERT_EQ(Line(first), "first");
  EXPECT_TRUE(fs::exists(folder_.toStdString() + "/instance.socket"));
  QProcess& second = StartCopy();
  EXPECT_EQ(Line(second), "handed-over");
  EXPECT_EQ(Line(first), kHint);
}

TEST_F(InstanceGuardTest, ASocketPlantedBySomeoneElseNeitherAnswersNorBlocks) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ASSERT_EQ(::mkdir(folder_.toUtf8().constData(), 0700), 0);
  const std::string socketPath = tmp_ / "run/instance.socket";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  socketPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // The other user listens at our path and answers every hand-over with 1.
  const pid_t other = ::fork();
  if (other == 0) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::setgid(65534) != 0 ||
        ::setuid(65534) != 0 || ::listen(fd, 4) != 0) {
      ::_exit(1);
    }
    (void)!::write(ready[1], "r", 1);
    for (;;) {
      const int c = ::accept(fd, nullptr, nullptr);
      const char one[4] = {1, 0, 0, 0};
      (void)!::write(c, one, 4);
      ::close(c);
    }
  }
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  QProcess& copy = StartCopy();
  EXPECT_EQ(Line(copy), "first");
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_EQ(Line(StartCopy()), "handed-over");
  EXPECT_EQ(Line(copy), kHint);
}

TEST_F(InstanceGuardTest, AFolderThatIsNotPrivatelyOursMakesALoneCopyThatSaysWhy) {
  fs::create_directory(tmp_ / "elsewhere");
  const bool root = ::geteuid() == 0;
  // A live process of the program's name, for a lock that names it.
  const QString heldElsewhere = folder_;
  folder_ = QString::fromStdString(tmp_ / "other");
  QProcess& holder = Start({QStringLiteral("hold")});
  ASSERT_EQ(Line(holder), "holding");
  const qint64 liveHelper = holder.processId();
  folder_ = heldElsewhere;
  const struct {
    std::function<void(const std::string&)> make;
    QString line;
    bool needsRoot;
  } cases[] = {
      {[](const std::string& p) { test::WriteFile(p, "x"); }, QStringLiteral("lone"), false},
      {[&](const std::string& p) { fs::create_directory_symlink(tmp_ / "elsewhere", p); },
       QStringLiteral("lone"), false},
      // Someone else's folder at our name, as a user may plant in /tmp.
      {[](const std::string& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms(0777));
         EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       },
       QStringLiteral("lone"), true},
      {[](const std::string& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms(0777));
       },
       QStringLiteral("first"), false},
      // Ours but open to all: a lock another user left there does not count.
      {[&](const std::string& p) {
         fs::create_directory(p);
         fs::permissions(p, fs::perms(0777));
         const std::string lock = p + "/instance.lock";
         test::WriteFile(lock, std::to_string(liveHelper) + "\nguard_helper\n" +
                                   QSysInfo::machineHostName().toStdString() + "\n");
         EXPECT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
       },
       QStringLiteral("first"), true},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && !root) continue;
    fs::remove_all(folder_.toStdString());
    c.make(folder_.toStdString());
    QProcess& copy = StartCopy();
    const QString line = Line(copy);
    if (c.line == "first") {
      EXPECT_EQ(line, c.line);
      EXPECT_EQ(fs::status(folder_.toStdString()).permissions(), fs::perms::owner_all);
    } else {
      EXPECT_EQ(line, "lone: 无法创建文件 \"" + folder_ + "\". 文件存取被拒");
      EXPECT_EQ(ExitCode(copy), 4);
    }
    Kill(copy);
  }
}

}  // namespace
}  // namespace quelda::app
