// Starting other programs for the tools menu: the run dialog's command line
// and the terminal emulator. Programs are started detached, without a shell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelda::tools {

// The program that opens a file, folder or address with the desktop's
// preferred application.
inline constexpr std::string_view kDesktopOpener = "xdg-open";

// The full path of an executable file: a name with a "/" is taken as it is,
// any other name is looked up in the folders of `searchPath` (the PATH
// variable's form, "a:b:c"; an empty entry is the current folder).
std::optional<std::string> FindProgram(std::string_view name, std::string_view searchPath);

// PATH, or the usual system folders when it is not set.
std::string SearchPath();

// Starts argv (argv[0] found by FindProgram on SearchPath()) in a new session
// of its own, not a child of this process, with standard input from
// /dev/null. Returns 0, or the errno value of the failure (ENOENT when the
// program is not found, or what execve reported).
int SpawnDetached(const std::vector<std::string>& argv);

// Starts a command line; returns 0 or an errno value. SpawnDetached in the
// program, a recorder in tests.
using Spawner = std::function<int(const std::vector<std::string>& argv)>;

// The words of a command line as a POSIX shell splits them, with nothing
// expanded: blanks separate words; '...' is taken literally; inside "..." a
// backslash keeps only before \ " $ and `; elsewhere a backslash takes the
// next character literally. nullopt for an unterminated quote.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);

// What the run dialog starts for the text the user typed, split into words by
// SplitCommandLine (no shell runs):
// - an address ("scheme://...", "mailto:...") opens through the opener;
// - the whole text, or its only word, naming an existing folder or
//   non-executable file opens through the opener;
// - otherwise the first word is the program (a path, or a name looked up in
//   searchPath) and the others its arguments.
// A leading "~" stands for `home`. nullopt when nothing fits (an empty
// text, a program that is not found).
std::optional<std::vector<std::string>> RunCommandFor(std::string_view typed,
                                                      const std::vector<std::string>& words,
                                                      std::string_view searchPath, std::string_view home);

// The run dialog's message for a name it cannot start.
std::string NotFoundText(std::string_view typed);

// The terminal emulators to try, in order: $TERMINAL (its words, when set),
// then x-terminal-emulator, xdg-terminal-exec, then common terminals.
std::vector<std::vector<std::string>> TerminalCandidates(const char* terminalVariable);

// Starts the first candidate whose program is found in searchPath. Returns
// false when none is found or it could not be started (nothing is reported
// to the user then).
bool OpenTerminal(const Spawner& spawn, const char* terminalVariable, std::string_view searchPath);

}  // namespace quelda::tools
