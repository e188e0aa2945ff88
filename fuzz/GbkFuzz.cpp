// GBK and UTF-8 conversion on any bytes, both ways: a text that converts
// comes back unchanged, and what one side decodes the other can encode.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "tools/Text.h"

using quelda::tools::GbkToUtf8;
using quelda::tools::Utf8ToGbk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (const std::optional<std::string> gbk = Utf8ToGbk(bytes)) {
    const std::optional<std::string> back = GbkToUtf8(*gbk);
    FUZZ_CHECK(back && *back == bytes);
  }

  if (const std::optional<std::string> utf8 = GbkToUtf8(bytes)) {
    const std::optional<std::string> gbk = Utf8ToGbk(*utf8);
    FUZZ_CHECK(gbk);
    const std::optional<std::string> again = GbkToUtf8(*gbk);
    FUZZ_CHECK(again && *again == *utf8);
  }
  return 0;
}
