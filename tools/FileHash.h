// File digests with a hash of the registry, shown as "$" and upper-case
// hexadecimal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/Platform.h"

namespace quelda::tools {

enum class HashStatus {
  kOk,               // digest holds the text
  kNoInputName,      // "请指定输入文件名"; focus to the file box
  kCannotOpen,       // "无法打开文件"
  kUnknownHash,      // no such hash in the registry
  kFailed,           // a read failed; message is the error box's text
};

struct HashOutcome {
  HashStatus status;
  std::string message;  // empty on success; for kFailed with the full stop added
  std::string digest;   // "$" and 2 × HashSize / 8 upper-case hexadecimal digits

  bool Ok() const noexcept { return status == HashStatus::kOk; }
};

// The digest of a file, read once (for reading only) in 8192-byte chunks.
HashOutcome HashFile(std::string_view algorithm, const std::string& file,
                     const Progress& progress = {});

// "$" followed by two upper-case hexadecimal digits per byte.
std::string DigestText(const void* digest, std::size_t bytes);

}  // namespace quelda::tools
