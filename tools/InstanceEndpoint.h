// Where the copies of the window meet, and what they say there: a local
// socket and a start-up lock in a private runtime folder of the user. The
// folder is checked on its open descriptor and every name in it is reached
// through that descriptor (/proc/self/fd/N/NAME), so neither a long folder
// name (the socket-path limit) nor a folder swapped after the check matters.
//
// A message is one byte for its kind, a 32-bit little-endian length, then
// that many bytes of fields, each followed by a zero byte. The receiver
// answers with one acknowledgement byte as soon as it has the whole message,
// and with a 32-bit little-endian signed number once it has handled it.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "tools/Files.h"
#include "tools/Outcome.h"

namespace quelda::tools {

inline constexpr std::string_view kEndpointSocketName = "instance.socket";
inline constexpr std::string_view kEndpointLockName = "instance.lock";

// How long a sender waits for the acknowledgement before it takes the
// receiver for frozen.
inline constexpr int kEndpointAckWaitMs = 5000;

// The text for a receiver that did not acknowledge in time.
inline constexpr std::string_view kEndpointNoAnswer = "正在运行的 Quelda 没有应答";

// $XDG_RUNTIME_DIR/quelda when that variable names an existing folder of
// this user, /tmp/quelda-<uid> otherwise.
std::string DefaultEndpointFolder();

// The private folder, open.
class EndpointFolder {
 public:
  EndpointFolder() = default;
  EndpointFolder(File folder, std::string path) : fFolder(std::move(folder)), fPath(std::move(path)) {}

  // The folder's name as given, for texts.
  const std::string& Path() const noexcept { return fPath; }
  int Fd() const noexcept { return fFolder.Fd(); }
  // A short name of `name` inside it, through the descriptor; the long one
  // when /proc is not there.
  std::string Reach(std::string_view name) const;

 private:
  File fFolder;
  std::string fPath;
};

// Opens the folder, creating it (owner-only) when it is missing, and checks
// it on its descriptor: a folder (not a link) owned by this user. Group and
// others lose any access they had, and whatever they may have left in it
// under the endpoint's names goes. kFailed with "无法创建文件 "PATH". REASON"
// when it cannot be made private.
Result<EndpointFolder> OpenEndpointFolder(const std::string& path);

// Whether the process at the other end of a connected local socket runs as
// this process's user.
bool PeerIsOwnUser(int socketFd) noexcept;

// ---- messages ---------------------------------------------------------------

enum class EndpointKind : char {
  kCommandLine = 'C',  // a later copy's whole command line
  kWindow = 'W',       // a page's name, then files for it
};

inline constexpr char kEndpointAck = 0x06;
inline constexpr std::uint32_t kEndpointMaxLength = 16 * 1024 * 1024;

struct EndpointMessage {
  EndpointKind kind = EndpointKind::kCommandLine;
  std::vector<std::string> fields;
};

// The bytes of a message; fields hold no zero byte.
std::string EncodeEndpointMessage(const EndpointMessage& message);

enum class EndpointParse { kIncomplete, kWhole, kBad };
// Reads the message at the front of buffer into message; `used` is its
// length in bytes when it is whole. kBad for an unknown kind, a length over
// the limit or fields not ended by a zero byte.
EndpointParse ParseEndpointMessage(std::string_view buffer, EndpointMessage& message, std::size_t& used);

// The receiver's final answer.
std::string EncodeEndpointAnswer(std::int32_t answer);

// ---- sending ----------------------------------------------------------------

struct EndpointReply {
  enum class Kind {
    kAnswered,  // answer holds the receiver's number
    kNobody,    // nothing of this user listens in the folder
    kNoAck,     // it listens but did not take the message in time
    kClosed,    // it closed the connection before answering
    kStopped,   // the stop request came
  };
  Kind kind = Kind::kNobody;
  std::int32_t answer = 0;
};

// Connects to the endpoint in folder and sends message. Connecting, sending
// and the acknowledgement together get ackWaitMs; the answer is then awaited
// without a limit, until stop is requested.
EndpointReply SendToEndpoint(const EndpointFolder& folder, std::string_view message, int ackWaitMs,
                             std::stop_token stop = {});

// Whether a process of this user listens in folder; nothing is sent.
bool EndpointListening(const EndpointFolder& folder);

// Set in the environment of a window that `quelda-cli window` starts: when
// another window already runs, that one takes the files and this start ends
// without a hand-over (so without its hint).
inline constexpr const char* kStartedForRequestVariable = "QUELDA_STARTED_FOR_REQUEST";

// ---- the window's pages -----------------------------------------------------

// The pages `quelda-cli window` hands files to; all but shred take one file.
inline constexpr std::string_view kWindowPages[] = {"encrypt", "hash", "shred", "split", "join"};
inline constexpr std::string_view kWindowManyFilesPage = "shred";

}  // namespace quelda::tools
