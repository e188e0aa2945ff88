// File digests with a hash of the registry, shown as "$" and upper-case
// hexadecimal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/Job.h"
#include "tools/Outcome.h"

namespace quelda::tools {

// The digest of a file, read once (for reading only) in chunks read ahead;
// value is "$" and 2 × HashSize / 8 upper-case hexadecimal digits. Statuses:
// kNoInputName "请指定输入文件名", kCannotOpenInput "无法打开文件", kRefused
// "未知的哈希算法：<name>", kFailed with a read error's text, kCancelled when
// stopped between chunks or after the last. No exception leaves it.
Result<std::string> HashFile(std::string_view algorithm, const std::string& file,
                             const JobControl& control = {});

// "$" followed by two upper-case hexadecimal digits per byte.
std::string DigestText(const void* digest, std::size_t bytes);

}  // namespace quelda::tools
