/*
 * Builds the cipher and hash tables once, on first use, and looks classes up in them by name. Each
 * entry pairs a class's kName with a factory that default-constructs the class behind its base
 * pointer. Both tables are sorted with a case-insensitive byte comparison, so Ciphers and Hashes
 * return them in that order. MakeCipher and MakeHash scan them in turn for a case-insensitive
 * match.
 */
#include "crypto/Registry.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "crypto/Blowfish.h"
#include "crypto/Cast128.h"
#include "crypto/Gost.h"
#include "crypto/Haval.h"
#include "crypto/IDEA.h"
#include "crypto/Misty1.h"
#include "crypto/RMD160.h"
#include "crypto/Rijndael.h"
#include "crypto/SHA1.h"
#include "crypto/Twofish.h"

namespace quelda::crypto {
namespace {

template <class T, class Base>
std::unique_ptr<Base> Make() {
  return std::make_unique<T>();
}

template <class T>
CipherEntry Cipher() {
  return {T::kName, &Make<T, TBlockCipher>};
}
template <class T>
HashEntry Hash() {
  return {T::kName, &Make<T, THash>};
}

// Each byte goes through unsigned char before tolower, because tolower on a negative char value is
// undefined. Example: "RipeMD-160" against "rijndael" differs first at 'p' > 'j', so Rijndael
// sorts first.
bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

// The size test short-circuits the two scans. After it, equal length and neither string less means
// every byte matches ignoring case.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && !LessNoCase(a, b) && !LessNoCase(b, a);
}

template <class Entry>
std::vector<Entry> Sorted(std::vector<Entry> v) {
  std::sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return LessNoCase(a.name, b.name); });
  return v;
}

// The registered classes.
const std::vector<CipherEntry>& CipherTable() {
  // A function-local static is built once, on the first call, with the language's thread-safe
  // initialisation. Later calls return the same vector, so the spans from Ciphers and Hashes stay
  // valid.
  static const std::vector<CipherEntry> table = Sorted(std::vector<CipherEntry>{
      Cipher<TBlowfish>(), Cipher<TCast128>(),  Cipher<TGost>(),    Cipher<TIdea>(),
      Cipher<TMisty1>(),   Cipher<TRijndael>(), Cipher<TTwofish>(),
  });
  return table;
}

const std::vector<HashEntry>& HashTable() {
  static const std::vector<HashEntry> table = Sorted(std::vector<HashEntry>{
      Hash<THaval>(),
      Hash<TRmd160>(),
      Hash<TSha1>(),
  });
  return table;
}

template <class Entry>
auto MakeByName(const std::vector<Entry>& table, std::string_view name) -> decltype(table[0].make()) {
  for (const Entry& e : table)
    if (EqualNoCase(e.name, name)) return e.make();
  return nullptr;
}

}  // namespace

// A span over the static vector, never a copy, so it lives as long as the program.
std::span<const CipherEntry> Ciphers() { return CipherTable(); }
std::span<const HashEntry> Hashes() { return HashTable(); }
std::unique_ptr<TBlockCipher> MakeCipher(std::string_view name) { return MakeByName(CipherTable(), name); }
std::unique_ptr<THash> MakeHash(std::string_view name) { return MakeByName(HashTable(), name); }

}  // namespace quelda::crypto
