// quelda-cli window PAGE [FILE...]: the files go to the running window through
// its single-instance endpoint, which shows them on that page. With no window
// running, `quelda` is started (the one beside this program, else from PATH)
// and the files follow once its endpoint answers.
#include "cli/WindowCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/Common.h"
#include "tools/Errors.h"
#include "tools/InstanceEndpoint.h"
#include "tools/Launch.h"

extern char** environ;

namespace quelda::cli {
namespace {

// How long a window that this command started has to answer.
constexpr std::chrono::seconds kStartWait{30};

constexpr std::string_view kCannotHandOver = "无法把文件交给 Quelda 窗口: ";
constexpr std::string_view kWindowClosedEarly = "Quelda 窗口未作应答即断开连接";
constexpr std::string_view kWindowDeclined = "Quelda 窗口没有接收这些文件";
constexpr std::string_view kWindowEnded = "Quelda 窗口在应答前已退出";

int CannotHandOver(std::string_view reason) {
  return Fail(tools::WithFullStop(std::string(kCannotHandOver) + std::string(reason)));
}

// The window program: the one beside this program, else from PATH.
std::optional<std::string> WindowProgram() {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string beside(self, static_cast<std::size_t>(n));
    beside = std::string(tools::FolderPart(beside)) + "quelda";
    struct stat st {};
    if (::stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(beside.c_str(), X_OK) == 0)
      return beside;
  }
  return tools::FindProgram("quelda", tools::SearchPath());
}

// Starts the window in a session of its own, without arguments, its standard
// streams on /dev/null (it outlives this command and holds no pipe of its
// caller open), and with the signals this program catches or ignores back
// at their defaults. 0 with the process id in pid, or the errno value.
int StartWindow(const std::string& program, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  for (int fd = 0; fd <= 2; ++fd)
    ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  sigset_t none, stops;
  ::sigemptyset(&none);
  ::sigemptyset(&stops);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) ::sigaddset(&stops, s);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &stops);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  // Should another start win the race, this one ends without its hint.
  std::string marker = std::string(tools::kStartedForRequestVariable) + "=1";
  std::vector<char*> env{marker.data()};
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(nullptr);
  const int err = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv, env.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  return err;
}

int Finish(const tools::EndpointReply& reply) {
  using Kind = tools::EndpointReply::Kind;
  switch (reply.kind) {
    case Kind::kAnswered: return reply.answer > 0 ? kExitOk : CannotHandOver(kWindowDeclined);
    case Kind::kNoAck: return CannotHandOver(tools::kEndpointNoAnswer);
    case Kind::kClosed: return CannotHandOver(kWindowClosedEarly);
    case Kind::kStopped: return kExitFailed;
    case Kind::kNobody: break;
  }
  return CannotHandOver(kWindowEnded);
}

int HandToWindow(const std::string& page, std::vector<std::string> files) {
  if (page != tools::kWindowManyFilesPage && files.size() > 1)
    return UsageError("window " + page + " takes one file");
  // The window has a working folder of its own: names go as full paths, with
  // their bytes as given.
  for (std::string& f : files) {
    if (f.empty()) return UsageError("an empty file name");
    if (f.front() == '/') continue;
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return Fail(tools::WithFullStop(tools::ErrnoErrorText(errno)));
    f = std::string(cwd) + (cwd[1] == '\0' ? "" : "/") + f;
  }

  const tools::Result<tools::EndpointFolder> folder =
      tools::OpenEndpointFolder(tools::DefaultEndpointFolder());
  if (!folder.Ok()) return CannotHandOver(folder.text);
  tools::EndpointMessage request{tools::EndpointKind::kWindow, {page}};
  request.fields.insert(request.fields.end(), files.begin(), files.end());
  const std::string message = tools::EncodeEndpointMessage(request);

  tools::EndpointReply reply =
      tools::SendToEndpoint(folder.value, message, tools::kEndpointAckWaitMs, StopToken());
  if (reply.kind != tools::EndpointReply::Kind::kNobody) return Finish(reply);

  // No window runs: start one and hand the files over once it listens.
  const std::optional<std::string> program = WindowProgram();
  if (!program) return CannotHandOver("\"quelda\" " + tools::ErrnoErrorText(ENOENT));
  pid_t pid = 0;
  if (const int err = StartWindow(*program, pid); err != 0)
    return CannotHandOver("\"" + *program + "\" " + tools::ErrnoErrorText(err));
  const auto deadline = std::chrono::steady_clock::now() + kStartWait;
  bool ended = false;
  for (;;) {
    if (StopToken().stop_requested()) return kExitFailed;
    int status = 0;
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) ended = true;
    reply = tools::SendToEndpoint(folder.value, message, tools::kEndpointAckWaitMs, StopToken());
    if (reply.kind != tools::EndpointReply::Kind::kNobody) return Finish(reply);
    // A window that ended, or that runs without an endpoint, will not answer.
    if (ended) return CannotHandOver(kWindowEnded);
    if (std::chrono::steady_clock::now() >= deadline) return CannotHandOver(tools::kEndpointNoAnswer);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

void AddWindowCommand(CLI::App& app) {
  struct Options {
    std::string page;
    std::vector<std::string> files;
  };
  auto o = std::make_shared<Options>();
  CLI::App* cmd =
      app.add_subcommand("window", "Show files on a page of the running window (started when none runs)");
  std::vector<std::string> pages(std::begin(tools::kWindowPages), std::end(tools::kWindowPages));
  cmd->add_option("PAGE", o->page, "The page to show")->required()->check(CLI::IsMember(pages));
  cmd->add_option("FILE", o->files,
                  "The file for the page (encrypt: the input; hash: digest computed; split; join: the "
                  "index); shred takes any number, added to its list");
  OnRun(cmd, [o] { return HandToWindow(o->page, o->files); });
}

}  // namespace quelda::cli
