// quelda-cli: the command-line face of Quelda.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <clocale>
#include <csignal>

#include "cli/Common.h"
#include "cli/EngineCommands.h"
#include "cli/ToolCommands.h"
#include "cli/WindowCommand.h"

int main(int argc, char** argv) {
  using namespace quelda::cli;
  HoldClosedStandardDescriptors();
  // Passphrases and passwords pass through this process's memory: it never
  // leaves a core dump.
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // A file-size limit makes a write fail (EFBIG, "磁盘已满") instead of
  // ending the program midway, so every command's own clean-up runs: no
  // partial tail, decoy or piece is left.
  ::signal(SIGXFSZ, SIG_IGN);
  std::setlocale(LC_ALL, "");
  UseCheckedStandardOutput();
  InstallStopSignals();

  CLI::App app{"Quelda: encrypt, hash, shred, split and join files.", "quelda-cli"};
  app.set_version_flag("--version", std::string("quelda-cli ") + QUELDA_VERSION);
  app.require_subcommand(1);
  app.fallthrough(false);

  AddEngineCommands(app);
  AddToolCommands(app);
  AddWindowCommand(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version end here with code 0; every real parsing error
    // (CLI11 codes from 100 up) is bad usage.
    const int code = app.exit(e);
    return FinishStandardOutput(code == static_cast<int>(CLI::ExitCodes::Success) ? kExitOk : kExitUsage);
  } catch (const std::exception& e) {
    return FinishStandardOutput(Fail(e.what()));
  }
  return FinishStandardOutput(ExitStatus());
}
