/*
 * Turns the run dialog's typed text and the terminal choice into argument vectors and starts them
 * detached. RunCommandFor sorts the text into an address, a document for the opener or a program
 * found by FindProgram. OpenTerminal walks TerminalCandidates through FindProgram and a Spawner.
 * SpawnDetached forks twice so the program ends up outside this process's children, and it reports
 * an exec failure back through a close-on-exec pipe.
 */
#include "tools/Launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace quelda::tools {
namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A folder or a file that is not a program: something the opener shows.
bool IsDocument(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) != 0);
}

// The scheme before the first colon must have at least two characters: a letter first, then
// letters, digits, '+', '-' or '.'. After that, "://" must follow, or the scheme must be mailto in
// any case. "c:x" is no address because its scheme is too short; "MailTo:a@b" is one.
bool IsAddress(std::string_view s) {
  const std::size_t colon = s.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = s[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && !(i > 0 && other)) return false;
  }
  if (s.substr(colon, 3) == "://") return true;
  std::string scheme(s.substr(0, colon));
  // OR-ing 0x20 lowercases ASCII letters and leaves digits, '+', '-' and '.' unchanged, because
  // they already have that bit set.
  for (char& c : scheme) c = static_cast<char>(c | 0x20);
  return scheme == "mailto";
}

std::string Expand(std::string_view s, std::string_view home) {
  // Only "~" alone or a leading "~/" is replaced, so "~user/x" stays as typed. An empty home
  // leaves every text as it is.
  if (!home.empty() && (s == "~" || s.starts_with("~/"))) return std::string(home) + std::string(s.substr(1));
  return std::string(s);
}

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string> FindProgram(std::string_view name, std::string_view searchPath) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (IsExecutableFile(path)) return path;
    return std::nullopt;
  }
  // Entries are tried in order and the first executable match wins, so "a::b" tries a, then ".",
  // then b. The loop ends after the last entry, the one with no colon following it.
  for (;;) {
    const std::size_t colon = searchPath.find(':');
    std::string_view dir = searchPath.substr(0, colon);
    if (dir.empty()) dir = ".";
    std::string candidate;
    candidate.reserve(dir.size() + 1 + name.size());
    candidate += dir;
    candidate += '/';
    candidate += name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    searchPath.remove_prefix(colon + 1);
  }
}

std::string SearchPath() {
  const char* path = std::getenv("PATH");
  return path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
}

// Returns 0 as soon as execve succeeded in the grandchild; the started program's own exit is never
// waited for.
int SpawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return EINVAL;
  const std::optional<std::string> program = FindProgram(argv[0], SearchPath());
  if (!program) return ENOENT;
  // Everything the children use is prepared here: after fork they call only
  // async-signal-safe functions.
  std::vector<std::string> copy = argv;
  // The copy gives writable char* pointers for execve's argv without touching the caller's vector,
  // and it is built before fork.
  std::vector<char*> args;
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  const char* path = program->c_str();
  char** env = environ;

  int report[2];
  // Close-on-exec is what lets the parent see success: a successful execve closes the grandchild's
  // write end without anything being written.
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  // If this open fails, the grandchild keeps the standard input it inherited.
  const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);

  const pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      // The signal mask and an ignored SIGPIPE survive execve, so both are reset here, before the
      // program is started.
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      ::sigaction(SIGPIPE, &dfl, nullptr);
      if (devNull >= 0) ::dup2(devNull, 0);
      ::execve(path, args.data(), env);
      // The failure's errno is sent up the pipe, and 127 is the exit status, which nobody reads.
      const int err = errno;
      (void)!::write(report[1], &err, sizeof err);
      ::_exit(127);
    }
    // A failed second fork is reported the same way. The child exits with 0 either way.
    if (grandchild < 0) {
      const int err = errno;
      (void)!::write(report[1], &err, sizeof err);
    }
    ::_exit(0);
  }
  // errno is saved at once, because the closes below could overwrite the fork's error.
  const int forkErr = errno;
  ::close(report[1]);
  if (devNull >= 0) ::close(devNull);
  if (child < 0) {
    ::close(report[0]);
    return forkErr;
  }
  // The pipe closes when the program has started (close-on-exec) or after a
  // failure has been written into it.
  int err = 0;
  ssize_t n;
  // The read returns when every write end is closed: the parent closed its own, the child's closes
  // when it exits, and the grandchild's closes on a successful execve. Exactly sizeof err bytes
  // mean a failure; 0 bytes mean the program started.
  do {
    n = ::read(report[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  // Reaps the intermediate child, which exits almost at once, so no zombie is left behind.
  while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// Example: a 'b c' "d\"e" gives the words a, b c and d"e. An empty pair of quotes gives an empty
// word.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    // This is set before the quote branches, so '' or "" standing alone still produces an empty
    // word.
    inWord = true;
    if (c == '\'') {
      const std::size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      word += line.substr(i + 1, end - i - 1);
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return std::nullopt;
        if (line[i] == '"') break;
        const bool escape = line[i] == '\\' && i + 1 < line.size() &&
                            std::string_view("\\\"$`").find(line[i + 1]) != std::string_view::npos;
        if (escape) ++i;
        word += line[i];
      }
    } else if (c == '\\') {
      // A backslash at the very end of the line adds nothing.
      if (i + 1 < line.size()) word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

// The order matters. The address test comes first. Then the whole unsplit text is tried as a
// document, so "~/My Notes.txt" with home /home/u opens /home/u/My Notes.txt even though it holds
// a blank. Only after that are the words read as a program and its arguments.
std::optional<std::vector<std::string>> RunCommandFor(std::string_view typed,
                                                      const std::vector<std::string>& words,
                                                      std::string_view searchPath, std::string_view home) {
  const std::string_view text = Trim(typed);
  if (text.empty()) return std::nullopt;
  const std::string opener(kDesktopOpener);
  // A name that begins with "-" goes to the opener as "./-...", the same
  // file, which no program takes for an option.
  const auto operand = [](const std::string& name) { return name.starts_with('-') ? "./" + name : name; };
  if (IsAddress(text)) return std::vector<std::string>{opener, std::string(text)};
  const std::string whole = Expand(text, home);
  if (IsDocument(whole)) return std::vector<std::string>{opener, operand(whole)};
  if (words.empty()) return std::nullopt;
  const std::string first = Expand(words[0], home);
  // The first word is tried alone as a document only when it is the only word. "notes.txt more" is
  // looked up as a program instead.
  if (words.size() == 1 && IsDocument(first)) return std::vector<std::string>{opener, operand(first)};
  const std::optional<std::string> program = FindProgram(first, searchPath);
  if (!program) return std::nullopt;
  std::vector<std::string> argv = words;
  // argv[0] becomes the full path that was found. A later FindProgram takes it as it is, because
  // it contains '/'.
  argv[0] = *program;
  return argv;
}

std::string NotFoundText(std::string_view typed) {
  return "找不到文件“" + std::string(Trim(typed)) + "”。请确定文件名是否正确后，再试一次。";
}

// $TERMINAL is split on spaces and tabs only, with no quoting: "a -b" gives {"a", "-b"}. A blank
// variable adds nothing. Each fixed name follows as a one-word candidate.
std::vector<std::vector<std::string>> TerminalCandidates(const char* terminalVariable) {
  std::vector<std::vector<std::string>> list;
  if (terminalVariable != nullptr) {
    std::vector<std::string> words;
    std::string_view rest = terminalVariable;
    while (!(rest = Trim(rest)).empty()) {
      const std::size_t end = rest.find_first_of(" \t");
      words.emplace_back(rest.substr(0, end));
      // When no blank is left, the rest is consumed entirely and the loop ends.
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    if (!words.empty()) list.push_back(std::move(words));
  }
  for (const char* name : {"x-terminal-emulator", "xdg-terminal-exec", "gnome-terminal", "konsole",
                           "xfce4-terminal", "mate-terminal", "lxterminal", "qterminal", "terminator",
                           "tilix", "alacritty", "kitty", "foot", "urxvt", "xterm"}) {
    list.push_back({name});
  }
  return list;
}

// A candidate that is not found is skipped. One that is found but fails to spawn also moves on to
// the next. Lookups use searchPath, not the process's PATH.
bool OpenTerminal(const Spawner& spawn, const char* terminalVariable, std::string_view searchPath) {
  for (std::vector<std::string>& argv : TerminalCandidates(terminalVariable)) {
    const std::optional<std::string> program = FindProgram(argv[0], searchPath);
    if (!program) continue;
    argv[0] = *program;
    if (spawn(argv) == 0) return true;
  }
  return false;
}

}  // namespace quelda::tools
