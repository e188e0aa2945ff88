/*
 * Sets up the private meeting folder, frames messages and answers, and sends one message to a
 * listening copy. OpenEndpointFolder yields the EndpointFolder whose descriptor Reach builds
 * socket names on. SendToEndpoint and EndpointListening connect through those names and accept
 * only a peer running as the same user. SendToEndpoint shares one deadline between connecting,
 * sending and the acknowledgement byte, then waits for the four-byte answer until stopped, polling
 * in short slices through WaitFor.
 */
#include "tools/InstanceEndpoint.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "tools/Errors.h"

namespace quelda::tools {
namespace {

using Clock = std::chrono::steady_clock;

// Waits for events on fd until deadline (without a limit unless `limited`),
// in slices short enough to see a stop request soon. 1 ready, 0 time is up,
// -1 stopped or a failure.
int WaitFor(int fd, short events, Clock::time_point deadline, bool limited, const std::stop_token& stop) {
  for (;;) {
    if (stop.stop_requested()) return -1;
    // Example: with 250 ms left, the polls last 100, 100 and 50 ms before 0 is returned; a
    // timed-out or interrupted poll just loops.
    int slice = 100;
    if (limited) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return 0;
      if (left < slice) slice = static_cast<int>(left);
    }
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, slice);
    if (n > 0) return 1;
    if (n < 0 && errno != EINTR) return -1;
  }
}

void PutLength(std::string& out, std::uint32_t v) {
  // Least significant byte first: 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t GetLength(std::string_view in) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
  return v;
}

}  // namespace

std::string DefaultEndpointFolder() {
  // The session's runtime folder when it is a real folder of ours.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  // A relative, missing or non-folder value, or a folder of another user, falls back to the /tmp
  // name.
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::geteuid()) {
    return std::string(runtime) + "/quelda";
  }
  return "/tmp/quelda-" + std::to_string(::geteuid());
}

std::string EndpointFolder::Reach(std::string_view name) const {
  std::string viaFd = "/proc/self/fd/" + std::to_string(fFolder.Fd());
  // When /proc is not mounted, the descriptor's link cannot be reached and the given path is used
  // instead.
  if (::access(viaFd.c_str(), F_OK) != 0) viaFd = fPath;
  viaFd += '/';
  viaFd += name;
  return viaFd;
}

Result<EndpointFolder> OpenEndpointFolder(const std::string& path) {
  const auto refuse = [&path](int err) { return Outcome::Failed(CreateFailureText(path, err)); };
  // An existing name is accepted here and is judged by the checks on its descriptor below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return refuse(errno);
  // A link or anything but a folder is refused as access denied, as a folder
  // of someone else is.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // ENOTDIR and ELOOP, which come from a non-folder or from a symbolic link under O_NOFOLLOW, are
  // shown as access denied.
  if (fd < 0) return refuse(errno == ENOTDIR || errno == ELOOP ? EACCES : errno);
  File folder(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return refuse(EACCES);
  // This runs only when group or others had some permission bit; a folder already at 0700 is left
  // as it is.
  if ((st.st_mode & 077) != 0) {
    if (::fchmod(fd, 0700) != 0) return refuse(errno);
    // Others could write here until now: what they left under our names goes.
    for (std::string_view name : {kEndpointSocketName, kEndpointLockName}) {
      const std::string entry(name);
      struct stat e {};
      // AT_SYMLINK_NOFOLLOW judges a link by its own owner; entries this user owns are kept.
      if (::fstatat(fd, entry.c_str(), &e, AT_SYMLINK_NOFOLLOW) == 0 && e.st_uid != ::geteuid() &&
          ::unlinkat(fd, entry.c_str(), 0) != 0) {
        return refuse(errno);
      }
    }
  }
  return {Outcome::Done(), EndpointFolder(std::move(folder), path)};
}

bool PeerIsOwnUser(int socketFd) noexcept {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  return ::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
         cred.uid == ::geteuid();
}

std::string EncodeEndpointMessage(const EndpointMessage& message) {
  std::string payload;
  for (const std::string& f : message.fields) {
    payload += f;
    payload += '\0';
  }
  // Example: kind 'W' with fields "hash" and "a" gives 'W', 07 00 00 00, then "hash\0a\0", 12
  // bytes in all.
  std::string out(1, static_cast<char>(message.kind));
  PutLength(out, static_cast<std::uint32_t>(payload.size()));
  return out + payload;
}

EndpointParse ParseEndpointMessage(std::string_view buffer, EndpointMessage& message, std::size_t& used) {
  if (buffer.empty()) return EndpointParse::kIncomplete;
  const auto kind = static_cast<EndpointKind>(buffer[0]);
  // The kind byte is checked first, so a bad stream is rejected after one byte instead of waiting
  // for a length.
  if (kind != EndpointKind::kCommandLine && kind != EndpointKind::kWindow) return EndpointParse::kBad;
  if (buffer.size() < 5) return EndpointParse::kIncomplete;
  const std::uint32_t length = GetLength(buffer.substr(1, 4));
  if (length > kEndpointMaxLength) return EndpointParse::kBad;
  if (buffer.size() - 5 < length) return EndpointParse::kIncomplete;
  std::string_view payload = buffer.substr(5, length);
  // With a zero byte at the end, each find below succeeds; an empty payload yields no fields.
  if (!payload.empty() && payload.back() != '\0') return EndpointParse::kBad;
  message.kind = kind;
  message.fields.clear();
  while (!payload.empty()) {
    const std::size_t end = payload.find('\0');
    message.fields.emplace_back(payload.substr(0, end));
    payload.remove_prefix(end + 1);
  }
  used = 5 + length;
  return EndpointParse::kWhole;
}

std::string EncodeEndpointAnswer(std::int32_t answer) {
  std::string out;
  // The two's-complement bits pass through unchanged: -1 travels as FF FF FF FF, and
  // SendToEndpoint casts it back.
  PutLength(out, static_cast<std::uint32_t>(answer));
  return out;
}

bool EndpointListening(const EndpointFolder& folder) {
  // Non-blocking, so connecting to a listener with a full backlog fails at once with EAGAIN
  // instead of waiting.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const File connection(fd);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = folder.Reach(kEndpointSocketName);
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int r;
  // An interrupted connect is retried; the result counts only when connected to this user, or on
  // EAGAIN, where there is no peer to check.
  do {
    r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (r != 0 && errno == EINTR);
  // A full backlog is a listener too.
  return (r == 0 || errno == EAGAIN) && (r != 0 || PeerIsOwnUser(fd));
}

EndpointReply SendToEndpoint(const EndpointFolder& folder, std::string_view message, int ackWaitMs,
                             std::stop_token stop) {
  using Kind = EndpointReply::Kind;
  // Taken before the socket is made, so connecting, sending and the acknowledgement all share
  // ackWaitMs.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ackWaitMs);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {Kind::kNobody};
  const File connection(fd);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = folder.Reach(kEndpointSocketName);
  if (path.size() >= sizeof addr.sun_path) return {Kind::kNobody};
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

  // A full backlog refuses for now (EAGAIN); that is a busy receiver.
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return {Kind::kNobody};
    if (stop.stop_requested()) return {Kind::kStopped};
    if (Clock::now() >= deadline) return {Kind::kNoAck};
    ::usleep(20 * 1000);
  }
  // Only a copy of our own user may answer for us.
  if (!PeerIsOwnUser(fd)) return {Kind::kNobody};

  while (!message.empty()) {
    const int ready = WaitFor(fd, POLLOUT, deadline, true, stop);
    if (ready < 0) return {stop.stop_requested() ? Kind::kStopped : Kind::kClosed};
    if (ready == 0) return {Kind::kNoAck};
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    const ssize_t n = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {Kind::kClosed};
    }
    message.remove_prefix(static_cast<std::size_t>(n));
  }

  // The acknowledgement within the limit, then the answer whenever it comes.
  std::string received;
  while (received.size() < 5) {
    const bool acked = !received.empty();
    // Only the wait for the first byte, the acknowledgement, is bounded by the deadline; once it
    // has come, the four answer bytes are awaited until stop.
    const int ready = WaitFor(fd, POLLIN, deadline, !acked, stop);
    if (ready < 0) return {stop.stop_requested() ? Kind::kStopped : Kind::kClosed};
    if (ready == 0) return {Kind::kNoAck};
    char buffer[8];
    // Asks for at most the bytes still missing of the five, so nothing after the answer is taken.
    const ssize_t n = ::recv(fd, buffer, 5 - received.size(), 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return {Kind::kClosed};
    }
    if (n == 0) return {Kind::kClosed};
    received.append(buffer, static_cast<std::size_t>(n));
    // Any first byte other than kEndpointAck ends the exchange as closed.
    if (received[0] != kEndpointAck) return {Kind::kClosed};
  }
  return {Kind::kAnswered, static_cast<std::int32_t>(GetLength(std::string_view(received).substr(1, 4)))};
}

}  // namespace quelda::tools
