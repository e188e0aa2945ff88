/*
 * Wraps the engine's calls, which take a plain progress callback, in job control. Each call first
 * checks for a stop, then gives the engine a callback that throws a private Stop when a stop is
 * requested and otherwise reports through a throttle. The engine's own status enum is turned into
 * tools::Outcome, and a caught Stop becomes Outcome::Stopped().
 */
#include "app/EngineAdapter.h"

#include "tools/Encryption.h"
#include "tools/FileHash.h"
#include "tools/Platform.h"

namespace quelda::app::engine {
namespace {

// An empty tag type, thrown only by Relay and caught only in Crypt and HashFile, so no other
// exception is taken for a stop.
struct Stop {};

tools::Progress Relay(const tools::JobControl& control, tools::ProgressThrottle& throttle) {
  // The lambda holds references to control and throttle, so it must not outlive them; Crypt and
  // HashFile keep both on their stack for the whole engine call.
  return [&control, &throttle](std::uint64_t done, std::uint64_t total) {
    if (control.StopRequested()) throw Stop{};
    throttle.Report(done, total);
  };
}

tools::Status StatusOf(tools::CryptStatus s) {
  switch (s) {
    case tools::CryptStatus::kOk: return tools::Status::kOk;
    case tools::CryptStatus::kNoInputName: return tools::Status::kNoInputName;
    case tools::CryptStatus::kNoOutputName: return tools::Status::kNoOutputName;
    case tools::CryptStatus::kSameName: return tools::Status::kSameName;
    case tools::CryptStatus::kCannotOpenInput: return tools::Status::kCannotOpenInput;
    case tools::CryptStatus::kCannotOpenOutput: return tools::Status::kCannotOpenOutput;
    case tools::CryptStatus::kWrongPassphrase: return tools::Status::kWrongPassphrase;
    case tools::CryptStatus::kFailed: return tools::Status::kFailed;
    default: return tools::Status::kRefused;
  }
}

template <class Fn>
tools::Outcome Crypt(Fn fn, const CryptJob& job, const tools::JobControl& control) {
  // A stop requested before the start returns without calling the engine.
  if (control.StopRequested()) return tools::Outcome::Stopped();
  tools::ProgressThrottle throttle(control.progress);
  // The engine's job is rebuilt field by field with the relay as its progress callback, in the
  // same scope as throttle, which the relay refers to.
  tools::CryptJob old{job.cipher, job.input, job.output, job.passphrase, Relay(control, throttle)};
  try {
    tools::CryptOutcome r = fn(old);
    return {StatusOf(r.status), r.message};
  } catch (const Stop&) {
    return tools::Outcome::Stopped();
  }
}

}  // namespace

CryptJob::~CryptJob() { tools::Wipe(passphrase); }

tools::Outcome EncryptFile(const CryptJob& job, const tools::JobControl& control) {
  return Crypt(&tools::EncryptFile, job, control);
}

tools::Outcome DecryptFile(const CryptJob& job, const tools::JobControl& control) {
  return Crypt(&tools::DecryptFile, job, control);
}

tools::Result<std::string> HashFile(std::string_view algorithm, const std::string& file,
                                    const tools::JobControl& control) {
  if (control.StopRequested()) return tools::Outcome::Stopped();
  tools::ProgressThrottle throttle(control.progress);
  try {
    tools::HashOutcome r = tools::HashFile(algorithm, file, Relay(control, throttle));
    switch (r.status) {
      case tools::HashStatus::kOk: return {tools::Outcome::Done(), r.digest};
      case tools::HashStatus::kNoInputName: return tools::Outcome::Refused(tools::Status::kNoInputName, r.message);
      case tools::HashStatus::kCannotOpen: return tools::Outcome::Refused(tools::Status::kCannotOpenInput, r.message);
      case tools::HashStatus::kFailed: return tools::Outcome::Failed(r.message);
      default: return tools::Outcome::Refused(tools::Status::kRefused, r.message);
    }
  } catch (const Stop&) {
    return tools::Outcome::Stopped();
  }
}

}  // namespace quelda::app::engine
