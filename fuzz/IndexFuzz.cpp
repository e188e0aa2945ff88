// Index files come from outside: any bytes give an index or the damaged-file
// refusal, never a crash, and an accepted index names a plain file beside it
// and reads back the same once written again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "tools/Splitter.h"

namespace {

using quelda::tools::IndexData;

std::optional<IndexData> Parse(std::string_view bytes) {
  try {
    return quelda::tools::ParseIndexText(bytes);
  } catch (const quelda::tools::Error& e) {
    FUZZ_CHECK(std::string_view(e.what()) == quelda::tools::kIndexDamaged);
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<IndexData> index = Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!index) return 0;
  const std::string& name = index->fileName;
  FUZZ_CHECK(!name.empty() && name != "." && name != "..");
  FUZZ_CHECK(name.find('/') == std::string::npos);
  FUZZ_CHECK(name.find('\0') == std::string::npos);

  const std::optional<IndexData> again = Parse(quelda::tools::MakeIndexText(name, index->pieces));
  FUZZ_CHECK(again && again->fileName == name && again->pieces == index->pieces);
  return 0;
}
