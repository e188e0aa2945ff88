/*
 * Computes a file's digest with a hash made from its algorithm name and renders it as "$" plus
 * upper-case hexadecimal. HashFile turns every way it can end into a Result: refusals for a
 * missing name, an unknown algorithm or a file that cannot be opened, a stop checked before each
 * chunk and after the last, and any exception through FailureOfCurrentException.
 */
#include "tools/FileHash.h"

#include <cstdint>

#include "tools/ChunkReader.h"
#include "tools/Errors.h"
#include "tools/Files.h"

#include "crypto/Registry.h"

namespace quelda::tools {

std::string DigestText(const void* digest, std::size_t bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto* p = static_cast<const std::uint8_t*>(digest);
  std::string s;
  // One "$" and two digits per byte, so bytes {0xAB, 0x05} give "$AB05".
  s.reserve(1 + 2 * bytes);
  s += '$';
  for (std::size_t i = 0; i < bytes; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

Result<std::string> HashFile(std::string_view algorithm, const std::string& file,
                             const JobControl& control) {
  try {
    if (file.empty()) return Outcome::Refused(Status::kNoInputName, "请指定输入文件名");
    auto hash = crypto::MakeHash(algorithm);
    if (!hash) return Outcome::Refused(Status::kRefused, "未知的哈希算法：" + std::string(algorithm));

    File in;
    try {
      in = File::OpenRead(file);
    } catch (const IoError&) {
      return Outcome::Refused(Status::kCannotOpenInput, "无法打开文件");
    }

    // Burns the hash state on every path out of the try block, including stops and exceptions,
    // because the destructor runs whenever the block is left.
    struct Burner {
      crypto::THash& hash;
      ~Burner() { hash.Burn(); }
    } burner{*hash};
    ProgressThrottle progress(control.progress);
    const std::uint64_t total = in.Size();
    std::uint64_t done = 0;
    hash->Init();
    {
      ChunkReader reader(in);
      for (;;) {
        if (control.StopRequested()) return Outcome::Stopped();
        const std::span<std::uint8_t> chunk = reader.Next();
        InPieces(chunk, [&](std::span<std::uint8_t> piece) { hash->Update(piece.data(), piece.size()); });
        done += chunk.size();
        progress.Report(done, total);
        // Only a chunk shorter than ChunkSize ends the loop; a full chunk always leads to another
        // pass.
        if (chunk.size() < reader.ChunkSize()) break;
      }
    }
    if (control.StopRequested()) return Outcome::Stopped();
    std::uint8_t digest[32];
    hash->Final(digest);
    return {Outcome::Done(), DigestText(digest, static_cast<std::size_t>(hash->HashSize() / 8))};
  } catch (...) {
    return FailureOfCurrentException();
  }
}

}  // namespace quelda::tools
