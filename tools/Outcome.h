// What an operation of the tools ended with. Every operation returns an
// Outcome (or a Result<T>, an Outcome with a value) and lets no exception
// escape: a face branches on the status and shows the text.
#pragma once

#include <string>
#include <utility>

namespace quelda::tools {

enum class Status {
  kOk,                // done; text is the success text, if the tool has one
  kCancelled,         // stopped on request; each operation says what it leaves
  kNoInputName,       // the input name is empty (focus to the input field)
  kNoOutputName,      // the output name is empty (focus to the output field)
  kSameName,          // output and input are one file (focus to the output, all selected)
  kCannotOpenInput,   // the input cannot be opened
  kCannotOpenOutput,  // the output cannot be created
  kOutputExists,      // the output exists and is left alone; nothing was written
  kWrongPassphrase,   // the check block does not match (also a wrong cipher)
  kRefused,           // any other refusal before anything was written: an information text
  kFailed,            // an error, shown in the application's error box (text without its full
                      // stop): a refusal the program reports as an error or a failure midway;
                      // each operation says what a failure midway leaves
};

struct Outcome {
  Status status = Status::kOk;
  // The text to show, UTF-8; "\r" breaks a line. For kFailed the face adds
  // the error box's full stop (WithFullStop).
  std::string text;

  bool Ok() const noexcept { return status == Status::kOk; }
  bool Cancelled() const noexcept { return status == Status::kCancelled; }

  static Outcome Done(std::string text = {}) { return {Status::kOk, std::move(text)}; }
  static Outcome Stopped() { return {Status::kCancelled, {}}; }
  static Outcome Refused(Status status, std::string text) { return {status, std::move(text)}; }
  static Outcome Failed(std::string text) { return {Status::kFailed, std::move(text)}; }
};

// An Outcome with what the operation produced; value is meaningful when
// Ok() (and where an operation says so, also after kCancelled).
template <class T>
struct Result : Outcome {
  T value{};

  Result() = default;
  Result(Outcome outcome) : Outcome(std::move(outcome)) {}  // NOLINT: a failure converts
  Result(Outcome outcome, T v) : Outcome(std::move(outcome)), value(std::move(v)) {}
};

}  // namespace quelda::tools
