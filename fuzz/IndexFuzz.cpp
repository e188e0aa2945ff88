// Index files come from outside: any bytes give an index or the damaged-file
// refusal, never a crash, and an accepted index names a plain file beside it
// and reads back the same once written again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "tools/Splitter.h"

namespace {

using quelda::tools::IndexData;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<IndexData> index =
      quelda::tools::ParseIndexText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!index) return 0;
  const std::string& name = index->fileName;
  FUZZ_CHECK(!name.empty() && name != "." && name != "..");
  FUZZ_CHECK(name.find('/') == std::string::npos);
  FUZZ_CHECK(name.find('\0') == std::string::npos);

  const std::optional<std::string> text = quelda::tools::MakeIndexText(name, index->pieces);
  FUZZ_CHECK(text.has_value());
  const std::optional<IndexData> again = quelda::tools::ParseIndexText(*text);
  FUZZ_CHECK(again && again->fileName == name && again->pieces == index->pieces);
  return 0;
}
