// The messages between the window's copies: whole, incomplete and malformed
// frames, as a receiver meets them on its socket.
#include "tools/InstanceEndpoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelda::tools {
namespace {

using namespace std::string_literals;

TEST(InstanceEndpoint, AMessageIsReadOnlyWhenWholeAndWellFormed) {
  const std::string window = EncodeEndpointMessage({EndpointKind::kWindow, {"hash", "/tmp/caf\xe9.txt", ""}});
  EXPECT_EQ(window, "W\x14\0\0\0hash\0/tmp/caf\xe9.txt\0\0"s);
  const struct {
    std::string bytes;
    EndpointParse parse;
    std::vector<std::string> fields;
    std::size_t used = 0;
  } cases[] = {
      {window, EndpointParse::kWhole, {"hash", "/tmp/caf\xe9.txt", ""}, window.size()},
      {window + "C",
       EndpointParse::kWhole,
       {"hash", "/tmp/caf\xe9.txt", ""},
       window.size()},  // the next one waits
      {window.substr(0, window.size() - 1), EndpointParse::kIncomplete, {}},
      {"W\x15\0"s, EndpointParse::kIncomplete, {}},
      {"C\0\0\0\0"s, EndpointParse::kWhole, {}, 5},
      {"X\0\0\0\0"s, EndpointParse::kBad, {}},      // unknown kind
      {"C\x02\0\0\0ab"s, EndpointParse::kBad, {}},  // a field without its zero byte
      {"C\x01\0\0\x01"s, EndpointParse::kBad, {}},  // over the limit
  };
  for (const auto& c : cases) {
    EndpointMessage m;
    std::size_t used = 0;
    EXPECT_EQ(ParseEndpointMessage(c.bytes, m, used), c.parse) << c.bytes;
    if (c.parse != EndpointParse::kWhole) continue;
    EXPECT_EQ(m.fields, c.fields);
    EXPECT_EQ(used, c.used);
  }
}

}  // namespace
}  // namespace quelda::tools
