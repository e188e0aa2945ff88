// Published HAVAL for the tests: the same core with the first padding byte
// 0x01 in place of this program's 0x80.
#pragma once

#include "crypto/Haval.h"

namespace quelda::test {

// Its size writer takes any of the five lengths as given.
class StandardHaval final : public crypto::THashT<crypto::HavalCore> {
 public:
  StandardHaval() : THashT(std::uint8_t{0x01}) {}

 protected:
  void WriteHashSize(int bits) override { fHashSize = bits; }
};

}  // namespace quelda::test
