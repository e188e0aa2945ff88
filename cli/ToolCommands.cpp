/*
 * Registers the shred, split, join, password, append, decoy and random subcommands on a CLI11 app.
 * Options live in structs or values held by shared_ptrs that CLI11 fills while parsing and the
 * OnRun lambdas read when the command runs. Each long operation runs a tools call under a
 * ProgressBar whose Control supplies the stop request and progress callback. The bar is finished
 * before any result is printed, and a failed Outcome becomes exit status 1 through FailWith.
 */
#include "cli/ToolCommands.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/Common.h"
#include "tools/PasswordGenerator.h"
#include "tools/ShredVerdict.h"
#include "tools/Shredder.h"
#include "tools/Splitter.h"
#include "tools/Utilities.h"

namespace quelda::cli {
namespace {

void AddShred(CLI::App& app) {
  struct Options {
    int cycles = tools::kDefaultShredCycles;
    bool yes = false;
    bool check = false;
    std::vector<std::string> entries;
  };
  auto o = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand(
      "shred", "Overwrite files three times per cycle (0x00, 0x01, random), then delete them");
  cmd->add_option("-n,--cycles", o->cycles, "Overwrite cycles")
      ->check(CLI::Range(tools::kMinShredCycles, tools::kMaxShredCycles))
      ->capture_default_str();
  cmd->add_flag("-y,--yes", o->yes, "Do not ask before shredding");
  cmd->add_flag("--check", o->check,
                "Shred nothing; print for each file whether overwriting destroys its old contents: "
                "VERDICT<TAB>REASON<TAB>NAME");
  cmd->add_option("ENTRY", o->entries,
                  "Files to shred; an entry that names no existing file is a pattern: "
                  "* and ? in its last part match the regular, non-hidden files of its folder")
      ->required();
  OnRun(cmd, [o] {
    // Refuses before judging anything when there would be a question but no terminal to ask it.
    // --check never asks, so it needs neither -y nor a terminal.
    if (!o->check && !o->yes && !StdinIsTerminal())
      return UsageError("shred asks before it destroys files; with no terminal, give -y");
    const tools::ShredJudge judge;
    // The verdicts serve both the --check listing and the warning before shredding. A stop request
    // ends the judging early.
    const std::vector<tools::FileVerdict> verdicts = judge.JudgeEntries(o->entries, StopToken());
    if (o->check) {
      for (const tools::FileVerdict& v : verdicts) {
        std::cout << tools::VerdictToken(v.Of()) << '\t' << tools::ReasonToken(v.reason) << '\t' << v.path
                  << '\n';
      }
      // A stop during judging may have cut the listing short, so it counts as a failure.
      return StopToken().stop_requested() ? kExitFailed : kExitOk;
    }
    // Where overwriting may not destroy the old contents, say so first.
    if (const tools::ShredWarning warning = tools::MakeShredWarning(verdicts); !warning.Empty()) {
      // Flushing standard output first keeps the warning after anything already written there.
      std::cout.flush();
      std::cerr << tools::WithLineFeeds(warning.text) << '\n';
      for (const std::string& name : warning.names) std::cerr << "  " << name << '\n';
      std::cerr.flush();
    }
    if (!o->yes) {
      const std::optional<bool> answer = AskYesNo(tools::WithLineFeeds(tools::kShredQuestion));
      if (!answer) return UsageError("shred asks before it destroys files; with no terminal, give -y");
      // A "no" caused by a stop signal exits failed without a message. Otherwise the refusal is
      // reported.
      if (!*answer) return StopSignal() != 0 ? kExitFailed : Fail("未粉碎任何文件");
    }
    std::unique_ptr<ProgressBar> bar;
    tools::ShredOptions options;
    // Each status text from the shredder replaces the bar with a new one labelled by that text.
    // The reset destroys, and so erases, the old bar before the new one is made.
    options.status = [&bar](const std::string& text) {
      bar.reset();
      bar = std::make_unique<ProgressBar>(text);
    };
    tools::Shredder shredder(std::move(options));
    // Progress goes to whichever bar is current. Reports that come before the first status text
    // are dropped.
    const tools::JobControl control{StopToken(), [&bar](std::uint64_t done, std::uint64_t total) {
                                      if (bar) bar->Update(done, total);
                                    }};
    const tools::Result<tools::ShredReport> r = shredder.Run(o->entries, o->cycles, control);
    // The last bar is erased before the shredder's messages are printed.
    bar.reset();
    if (!r.value.messages.empty()) {
      std::cout.flush();
      for (const std::string& message : r.value.messages) std::cerr << tools::WithLineFeeds(message) << '\n';
      std::cerr.flush();
    }
    // A failure message is printed, but the summary still follows. The exit status is kExitOk only
    // when the run succeeded and the shredder counted no errors.
    if (r.status == tools::Status::kFailed) FailWith(r);
    if (!r.value.summary.empty()) Inform(r.value.summary);
    return r.Ok() && shredder.ErrorCount() == 0 ? kExitOk : kExitFailed;
  });
}

void AddSplitJoin(CLI::App& app) {
  // The size and name live in shared_ptrs because CLI11 writes them at parse time and the lambda
  // reads them later.
  auto kb = std::make_shared<std::int64_t>(tools::kDefaultPieceKb);
  auto file = std::make_shared<std::string>();
  CLI::App* split = app.add_subcommand(
      "split", "Cut a file into pieces FILE.1.qsp, FILE.2.qsp, ... and an index FILE.qlf");
  split->add_option("-s,--size", *kb, "Piece size in KB (1024 bytes)")->capture_default_str();
  split->add_option("FILE", *file, "The file to split")->required();
  OnRun(split, [kb, file] {
    ProgressBar bar("切割");
    const tools::Result<tools::SplitOutput> r = tools::SplitFile(*file, *kb, bar.Control());
    bar.Finish();
    if (!r.Ok()) return FailWith(r);
    Inform(r.text);
    return kExitOk;
  });

  auto index = std::make_shared<std::string>();
  CLI::App* join = app.add_subcommand(
      "join", "Join the pieces an index file (.qlf) names into the file beside it");
  join->add_option("INDEX", *index, "The index file")->required();
  OnRun(join, [index] {
    ProgressBar bar("合并");
    const tools::Result<tools::JoinOutput> r = tools::JoinFiles(*index, bar.Control());
    bar.Finish();
    if (!r.Ok()) return FailWith(r);
    Inform(r.text);
    return kExitOk;
  });
}

void AddPassword(CLI::App& app) {
  struct Options {
    int length = tools::kDefaultPasswordLength;
    bool digits = false, letters = false, mixed = false;
    std::string output;
  };
  auto o = std::make_shared<Options>();
  CLI::App* cmd = app.add_subcommand("password", "Generate a random password");
  cmd->add_option("-l,--length", o->length, "Number of characters")
      ->check(CLI::Range(tools::kMinPasswordLength, tools::kMaxPasswordLength))
      ->capture_default_str();
  CLI::Option* digits = cmd->add_flag("--digits", o->digits, "Digits only");
  CLI::Option* letters = cmd->add_flag("--letters", o->letters, "Letters only (the default)");
  CLI::Option* mixed = cmd->add_flag("--mixed", o->mixed, "Digits or letters");
  digits->excludes(letters)->excludes(mixed);
  letters->excludes(mixed);
  cmd->add_option("-o,--output", o->output,
                  "Also save it to this file, behind the header line \"Quelda的密码短语：\"");
  OnRun(cmd, [o] {
    // --digits wins, then --mixed. With no flag, or --letters, the class is letters. The excludes
    // rules let at most one flag be set.
    const tools::PasswordClass cls = o->digits  ? tools::PasswordClass::kDigits
                                     : o->mixed ? tools::PasswordClass::kDigitsOrLetters
                                                : tools::PasswordClass::kLetters;
    tools::Result<std::string> password = tools::GeneratePassword(o->length, cls);
    if (!password.Ok()) return FailWith(password);
    const tools::SecretString text(std::move(password.value));
    if (!o->output.empty()) {
      // The password is saved before it is shown, so a failed save shows no password.
      const tools::Outcome saved = tools::SavePassword(o->output, text.View());
      if (!saved.Ok()) return FailWith(saved);
    }
    // Saved to standard output, the password is shown on standard error.
    std::ostream& shown = IsStandardOutput(o->output) ? std::cerr : std::cout;
    // The password is printed on standard output, or on standard error when the output file is
    // standard output.
    shown << text.View() << '\n';
    shown.flush();
    return kExitOk;
  });
}

void AddUtilities(CLI::App& app) {
  auto target = std::make_shared<std::string>();
  auto source = std::make_shared<std::string>();
  CLI::App* append = app.add_subcommand("append", "Append SOURCE to the end of TARGET");
  append->add_option("TARGET", *target, "The file that grows")->required();
  append->add_option("SOURCE", *source, "The file whose contents are appended")->required();
  OnRun(append, [target, source] {
    ProgressBar bar("追加");
    const tools::Outcome r = tools::AppendFile(*target, *source, bar.Control());
    bar.Finish();
    return r.Ok() ? kExitOk : FailWith(r);
  });

  // The default size is 100,000 bytes when -s is not given.
  auto bytes = std::make_shared<std::int64_t>(100000);
  auto decoyFile = std::make_shared<std::string>();
  CLI::App* decoy =
      app.add_subcommand("decoy", "Create a new file of random-looking bytes (never replaces a file)");
  decoy->add_option("-s,--size", *bytes, "Size in bytes")->capture_default_str();
  decoy->add_option("FILE", *decoyFile, "The file to create")->required();
  OnRun(decoy, [bytes, decoyFile] {
    ProgressBar bar("生成陷阱文件");
    const tools::Outcome r = tools::MakeDecoyFile(*decoyFile, *bytes, bar.Control());
    bar.Finish();
    // An existing file gets its own message naming it. Every other failure goes through FailWith.
    if (r.status == tools::Status::kOutputExists) return Fail("文件已存在，未创建陷阱文件：" + *decoyFile);
    return r.Ok() ? kExitOk : FailWith(r);
  });

  CLI::App* random =
      app.add_subcommand("random", "Print a number derived from the processor's time-stamp counter");
  OnRun(random, [] {
    std::cout << tools::TimeStampRandom() << '\n';
    std::cout.flush();
    return kExitOk;
  });
}

}  // namespace

void AddToolCommands(CLI::App& app) {
  AddShred(app);
  AddSplitJoin(app);
  AddPassword(app);
  AddUtilities(app);
}

}  // namespace quelda::cli
