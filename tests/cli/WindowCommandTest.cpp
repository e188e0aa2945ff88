// quelda-cli window: files handed to the window's endpoint, the window started
// when none runs, and the exit status when no endpoint answers.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/RunCli.h"
#include "tests/support/Socket.h"
#include "tools/InstanceEndpoint.h"

namespace {

namespace fs = std::filesystem;
using quelda::test::WriteFile;
using quelda::tools::EndpointMessage;

// An endpoint of our own user: takes one message, then acknowledges it and
// answers with `answer`, or stays silent when there is none.
class FakeWindow {
 public:
  FakeWindow(const std::string& path, std::optional<std::int32_t> answer) {
    fFd = quelda::test::ListenOnUnixSocket(path);
    fThread = std::thread([this, answer] {
      const int c = ::accept(fFd, nullptr, nullptr);
      if (c < 0) return;
      std::string buffer;
      char chunk[4096];
      std::size_t used = 0;
      for (;;) {
        if (quelda::tools::ParseEndpointMessage(buffer, fMessage, used) !=
            quelda::tools::EndpointParse::kIncomplete)
          break;
        const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buffer.append(chunk, static_cast<std::size_t>(n));
      }
      if (answer) {
        const std::string reply =
            std::string(1, quelda::tools::kEndpointAck) + quelda::tools::EncodeEndpointAnswer(*answer);
        (void)!::write(c, reply.data(), reply.size());
      } else {
        while (::recv(c, chunk, sizeof chunk, 0) > 0) {
        }
      }
      ::close(c);
    });
  }
  ~FakeWindow() {
    ::shutdown(fFd, SHUT_RDWR);
    fThread.join();
    ::close(fFd);
  }
  // What it was sent; read after the command has ended.
  const EndpointMessage& Message() const { return fMessage; }

 private:
  int fFd = -1;
  EndpointMessage fMessage;
  std::thread fThread;
};

class WindowCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    Set("XDG_RUNTIME_DIR", runtime_.c_str());
    Set("QT_QPA_PLATFORM", "offscreen");
  }
  void TearDown() override {
    // A window a failed test left behind goes with it.
    if (const pid_t window = Listener(); window > 0 && window != ::getpid()) ::kill(window, SIGKILL);
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name, value, 1);
  }
  quelda::test::CliResult Run(const std::vector<std::string>& args) {
    return quelda::test::RunCli(dir_, args);
  }

  // The process listening at the endpoint, 0 when none.
  pid_t Listener() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socket_.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ucred cred{};
    socklen_t len = sizeof cred;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0;
    ::close(fd);
    return ok ? cred.pid : 0;
  }

  quelda::test::TempDir tmp_;
  fs::path dir_ = tmp_.Path();
  fs::path runtime_ = dir_ / "rt";
  std::string socket_ = (runtime_ / "quelda/instance.socket").string();
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(WindowCommandTest, StartsTheWindowWhenNoneRunsAndLeavesItRunningOnItsOwn) {
  WriteFile(dir_ / "a.txt", "abc");
  const auto first = Run({"window", "shred", "a.txt"});
  ASSERT_EQ(first.status, 0) << first.err;
  const pid_t window = Listener();
  ASSERT_GT(window, 0);
  // In a session of its own, holding none of its caller's streams.
  EXPECT_EQ(::getsid(window), window);
  for (const char* fd : {"0", "1", "2"})
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(window) + "/fd/" + fd), "/dev/null");
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(window) + "/exe"),
            fs::path(QUELDA_BIN_DIR) / "quelda");

  // The next request reaches the same window.
  const auto second = Run({"window", "hash", "a.txt"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Listener(), window);
  EXPECT_TRUE(fs::exists(dir_ / "a.txt"));
}

TEST_F(WindowCommandTest, SendsTheNamesAsFullPathsWithTheirExactBytes) {
  fs::create_directory(runtime_ / "quelda", runtime_);
  fs::permissions(runtime_ / "quelda", fs::perms::owner_all);
  const struct {
    std::int32_t answer;
    int status;
    const char* err;
  } cases[] = {
      {1, 0, ""},
      {0, 1, "无法把文件交给 Quelda 窗口: Quelda 窗口没有接收这些文件.\n"},
  };
  for (const auto& c : cases) {
    fs::remove(socket_);
    FakeWindow fake(socket_, c.answer);
    const auto r = Run({"window", "shred", "caf\xe9.txt", "/abs/x", "sub/../y"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(fake.Message().kind, quelda::tools::EndpointKind::kWindow);
    const std::string d = dir_.string() + "/";
    EXPECT_EQ(fake.Message().fields,
              (std::vector<std::string>{"shred", d + "caf\xe9.txt", "/abs/x", d + "sub/../y"}));
  }
}

TEST_F(WindowCommandTest, ExitsWithOneAndSaysWhyWhenNoEndpointAnswers) {
  // A runtime folder that cannot be made private: no window is started.
  WriteFile(runtime_ / "quelda", "");
  auto r = Run({"window", "hash", "a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "无法把文件交给 Quelda 窗口: 无法创建文件 \"" + (runtime_ / "quelda").string() +
                       "\". 文件存取被拒.\n");

  // A window that takes nothing (stopped, stuck): the command does not wait for it.
  fs::remove(runtime_ / "quelda");
  fs::create_directory(runtime_ / "quelda");
  fs::permissions(runtime_ / "quelda", fs::perms::owner_all);
  FakeWindow frozen(socket_, std::nullopt);
  r = Run({"window", "hash", "a.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "无法把文件交给 Quelda 窗口: 正在运行的 Quelda 没有应答.\n");
}

TEST_F(WindowCommandTest, RefusesAnUnknownPageAndASecondFileAsUsageErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"window", "password"}, {"window", "encrypt", "a", "b"}, {"window"}}) {
    EXPECT_EQ(Run(args).status, 2) << args.back();
  }
  EXPECT_FALSE(fs::exists(runtime_ / "quelda"));
}

}  // namespace
