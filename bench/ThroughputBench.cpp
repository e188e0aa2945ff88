// CBC throughput of every registered cipher and Update throughput of every
// registered hash, on 8192-byte buffers (the chunk size the file tools use).
#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/Registry.h"

namespace {

constexpr std::size_t kChunk = 8192;

// Runs CBC in place on one 8192-byte buffer, with a key of 0x5A bytes sized to the cipher's
// largest key but capped at 256 bits and with no IV.
void CipherCbc(benchmark::State& state, std::string_view name, bool decrypt) {
  auto c = quelda::crypto::MakeCipher(name);
  std::vector<std::uint8_t> key(static_cast<std::size_t>(c->MaxKeySize() / 8), 0x5A);
  c->Init(key.data(), std::min(c->MaxKeySize(), 256), nullptr);
  std::vector<std::uint8_t> buf(kChunk, 0x42);
  for (auto _ : state) {
    if (decrypt)
      c->DecryptCBC(buf.data(), buf.data(), buf.size());
    else
      c->EncryptCBC(buf.data(), buf.data(), buf.size());
    // Keeps the compiler from dropping the in-place work as unused.
    benchmark::DoNotOptimize(buf.data());
  }
  // Bytes processed per iteration equal one chunk, so the report shows a rate.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

void HashUpdate(benchmark::State& state, std::string_view name) {
  auto h = quelda::crypto::MakeHash(name);
  std::vector<std::uint8_t> buf(kChunk, 0x42);
  h->Init();
  for (auto _ : state) {
    h->Update(buf.data(), buf.size());
    // Forces the hash state to count as written, so no update is dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
}

// Runs at static initialisation, so every registered cipher and hash has benchmarks before the
// benchmark main starts, named as in "CBC_encrypt/Blowfish".
const bool registered = [] {
  for (const auto& e : quelda::crypto::Ciphers()) {
    benchmark::RegisterBenchmark(("CBC_encrypt/" + std::string(e.name)).c_str(), CipherCbc, e.name, false);
    benchmark::RegisterBenchmark(("CBC_decrypt/" + std::string(e.name)).c_str(), CipherCbc, e.name, true);
  }
  for (const auto& e : quelda::crypto::Hashes())
    benchmark::RegisterBenchmark(("Update/" + std::string(e.name)).c_str(), HashUpdate, e.name);
  return true;
}();

}  // namespace
