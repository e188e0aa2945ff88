/*
 * Tests how programs are found and started. FindProgram searches a colon-separated path.
 * SplitCommandLine splits text into words as a shell would, without expansion. RunCommandFor uses
 * both to choose between running a program and passing the typed text to kDesktopOpener.
 * TerminalCandidates and OpenTerminal try terminals in order through an injected Spawner, and
 * SpawnDetached starts real processes.
 */
#include "tools/Launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace quelda::tools {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// Wraps a path in double quotes, so that a name containing a space is typed as one quoted word.
std::string Quoted(const std::string& s) {
  std::string q(1, '"');
  q += s;
  q += '"';
  return q;
}

class LaunchTest : public ::testing::Test {
 protected:
  // bin and bin2 both hold 'editor', which makes the search order visible. bin/readme is a plain
  // file, so the tests can show that non-executables are skipped.
  LaunchTest() {
    fs::create_directory(tmp_ / "bin");
    fs::create_directory(tmp_ / "bin2");
    fs::create_directory(tmp_ / "home");
    fs::create_directory(tmp_ / "my folder");
    Program("bin/editor");
    Program("bin/xterm");
    Program("bin2/editor");
    test::WriteFile(tmp_ / "bin/readme", "not a program");
    test::WriteFile(tmp_ / "my notes.txt", "text");
    test::WriteFile(tmp_ / "home/todo.txt", "text");
  }

  // Writes a shell script; owner_all sets the mode to rwx for the owner alone.
  void Program(const std::string& name) {
    test::WriteFile(tmp_ / name, "#!/bin/sh\n");
    fs::permissions(tmp_ / name, fs::perms::owner_all);
  }

  // Members are initialised in declaration order, so tmp_ must come before bin_ and path_, which
  // are built from it.
  test::TempDir tmp_;
  std::string bin_ = tmp_ / "bin";
  // bin comes before bin2, so 'editor' resolves to bin/editor.
  std::string path_ = bin_ + ":" + (tmp_ / "bin2");
};

TEST_F(LaunchTest, FindsProgramsOnTheSearchPathInOrder) {
  const struct {
    std::string name;
    std::optional<std::string> found;
  } cases[] = {
      {"editor", bin_ + "/editor"},  // the first folder wins
      {"readme", std::nullopt},      // not executable
      {"missing", std::nullopt},
      {"", std::nullopt},
      {tmp_ / "bin2/editor", tmp_ / "bin2/editor"},  // a path is taken as it is
      {tmp_ / "bin/readme", std::nullopt},
      {tmp_ / "bin", std::nullopt},  // a folder
  };
  // An empty name finds nothing. A name with a slash is checked only as given and is not looked up
  // on the path.
  for (const auto& c : cases) EXPECT_EQ(FindProgram(c.name, path_), c.found) << c.name;
}

TEST(SplitCommandLine, SplitsAsAShellWouldWithoutExpandingAnything) {
  const struct {
    std::string line;
    std::optional<Argv> words;
  } cases[] = {
      {"", Argv{}},
      {"  a \t b  ", Argv{"a", "b"}},
      {"editor 'a b' \"c d\" e\\ f", Argv{"editor", "a b", "c d", "e f"}},
      {"'$HOME' \"$HOME\" ~ *.txt a;b", Argv{"$HOME", "$HOME", "~", "*.txt", "a;b"}},
      {"'it'\\''s' \"say \\\"hi\\\" \\n\"", Argv{"it's", "say \"hi\" \\n"}},
      {"a''b \"\"", Argv{"ab", ""}},
      {"'open", std::nullopt},
      {"\"open", std::nullopt},
  };
  // Quotes group words and then vanish. A backslash escapes outside quotes, but inside double
  // quotes it only escapes the quote, so '\n' stays as it is. '$', '~', '*' and ';' stay literal,
  // and an unclosed quote gives nullopt.
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
}

TEST_F(LaunchTest, TheRunDialogStartsProgramsAndOpensDocumentsAndAddresses) {
  const std::string opener(kDesktopOpener);
  const std::string home = tmp_ / "home";
  const struct {
    std::string typed;
    Argv words;
    std::optional<Argv> run;
  } cases[] = {
      {"editor -n file", {"editor", "-n", "file"}, Argv{bin_ + "/editor", "-n", "file"}},
      {"  editor  ", {"editor"}, Argv{bin_ + "/editor"}},
      {"https://example.org/a b", {"https://example.org/a", "b"}, Argv{opener, "https://example.org/a b"}},
      {"mailto:someone@example.org",
       {"mailto:someone@example.org"},
       Argv{opener, "mailto:someone@example.org"}},
      {tmp_ / "my folder", {tmp_ / "my", "folder"}, Argv{opener, tmp_ / "my folder"}},
      {Quoted(tmp_ / "my notes.txt"), {tmp_ / "my notes.txt"}, Argv{opener, tmp_ / "my notes.txt"}},
      {"~/todo.txt", {"~/todo.txt"}, Argv{opener, home + "/todo.txt"}},
      {tmp_ / "bin/editor", {tmp_ / "bin/editor"}, Argv{tmp_ / "bin/editor"}},
      {"nosuchprogram x", {"nosuchprogram", "x"}, std::nullopt},
      {"readme", {"readme"}, std::nullopt},
      {"   ", {}, std::nullopt},
  };
  // Each case passes both the raw text and its split words. A program found on the path runs with
  // its words. An address, a folder or a file runs kDesktopOpener with the whole text, so a path
  // with a space is not cut. '~/' expands with the given home folder, and a blank or unknown
  // command gives nullopt.
  for (const auto& c : cases) EXPECT_EQ(RunCommandFor(c.typed, c.words, path_, home), c.run) << c.typed;

  // A name in the current folder that begins with "-" never reaches the
  // opener as an option.
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder is changed so that '-v' and '--help me.txt' are found as files relative to
  // it; they reach the opener as './name'.
  std::filesystem::current_path(tmp_.Path());
  test::WriteFile(tmp_ / "-v", "");
  test::WriteFile(tmp_ / "--help me.txt", "");
  EXPECT_EQ(RunCommandFor("-v", {"-v"}, path_, home), (Argv{opener, "./-v"}));
  EXPECT_EQ(RunCommandFor("--help me.txt", {"--help", "me.txt"}, path_, home),
            (Argv{opener, "./--help me.txt"}));
  std::filesystem::current_path(before);
  // NotFoundText trims the name before quoting it in the message.
  EXPECT_EQ(NotFoundText(" abc "), "找不到文件“abc”。请确定文件名是否正确后，再试一次。");
}

TEST_F(LaunchTest, TheTerminalIsTheFirstOneFound) {
  // The variable's words come first, with surrounding spaces trimmed, followed by fixed fallbacks.
  // An unset or empty variable starts directly with the first fallback.
  const auto candidates = TerminalCandidates("  kitty  -1 ");
  ASSERT_GE(candidates.size(), 4u);
  EXPECT_EQ(candidates[0], (Argv{"kitty", "-1"}));
  EXPECT_EQ(candidates[1], (Argv{"x-terminal-emulator"}));
  EXPECT_EQ(candidates[2], (Argv{"xdg-terminal-exec"}));
  EXPECT_EQ(TerminalCandidates(nullptr)[0], (Argv{"x-terminal-emulator"}));
  EXPECT_EQ(TerminalCandidates("")[0], (Argv{"x-terminal-emulator"}));

  const struct {
    const char* variable;
    std::vector<Argv> started;  // what the spawner was asked, in order
    int answer;
    bool opened;
  } cases[] = {
      {"editor --terminal", {{bin_ + "/editor", "--terminal"}}, 0, true},
      {"nosuchterminal", {{bin_ + "/xterm"}}, 0, true},
      {nullptr, {{bin_ + "/xterm"}}, 0, true},
      {"editor", {{bin_ + "/editor"}, {bin_ + "/xterm"}}, ENOEXEC, false},  // each failed: the next
  };
  for (const auto& c : cases) {
    std::vector<Argv> started;
    // The fake spawner records each argv and answers with the case's error number, where 0 means
    // started.
    const Spawner record = [&](const Argv& argv) {
      started.push_back(argv);
      return c.answer;
    };
    // A variable naming a program on the path runs with its arguments. An unknown or unset one
    // falls through to bin/xterm, the first fallback present on this path, and fallbacks that are
    // not found are never spawned. When every spawn answers ENOEXEC, each found candidate is tried
    // and OpenTerminal returns false.
    EXPECT_EQ(OpenTerminal(record, c.variable, path_), c.opened);
    EXPECT_EQ(started, c.started) << (c.variable ? c.variable : "(unset)");
  }
  std::vector<Argv> started;
  EXPECT_FALSE(OpenTerminal(
      [&](const Argv& a) {
        started.push_back(a);
        return 0;
      },
      nullptr, tmp_ / "home"));
  EXPECT_TRUE(started.empty());
}

TEST_F(LaunchTest, SpawnedProgramsRunDetachedAndFailuresComeBack) {
  const std::string fifo = tmp_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The child writes its parent's pid and the target of its standard input into the fifo. sh -c
  // takes the argument after the script as $0, which is why $0 is the fifo.
  ASSERT_EQ(SpawnDetached({"/bin/sh", "-c", "echo \"$PPID $(readlink /proc/$$/fd/0)\" > \"$0\"", fifo}), 0);
  std::string line = test::ReadFile(fifo);  // blocks until the program writes
  ASSERT_FALSE(line.empty());
  EXPECT_NE(std::stol(line), static_cast<long>(::getpid()));  // not our child
  // The spawned program's standard input is /dev/null.
  EXPECT_EQ(line.substr(line.find(' ') + 1), "/dev/null\n");

  test::WriteFile(tmp_ / "broken", "neither a script nor a program");
  fs::permissions(tmp_ / "broken", fs::perms::owner_all);
  // Exec failures come back as errno values: ENOEXEC for a file with no runnable format, ENOENT
  // for an unknown name, and EINVAL for an empty argv.
  EXPECT_EQ(SpawnDetached({tmp_ / "broken"}), ENOEXEC);
  EXPECT_EQ(SpawnDetached({"no-such-program-anywhere"}), ENOENT);
  EXPECT_EQ(SpawnDetached({}), EINVAL);
}

}  // namespace
}  // namespace quelda::tools
