// Quelda side by side with the peer crypto libraries installed on this
// machine: the same work (CBC on 8192-byte buffers, in place; hash updates of
// 8192 bytes) through each, best of several timed runs, and Quelda's ratio to
// the fastest peer. The peers are linked into this program only.
//
//   quelda_peer_bench [--runs=N] [--min-time=SECONDS] [--filter=TEXT] [--wall]
//
// Time is the thread's CPU time, so other programs' load on a shared machine
// shifts the figures less; --wall times by the clock on the wall instead.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/Registry.h"

#ifdef QUELDA_PEER_OPENSSL
#include <openssl/evp.h>
#include <openssl/provider.h>
#endif
#ifdef QUELDA_PEER_GCRYPT
#include <gcrypt.h>
#endif
#ifdef QUELDA_PEER_BOTAN
#include <botan/cipher_mode.h>
#include <botan/hash.h>
#endif
#ifdef QUELDA_PEER_CRYPTOPP
#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/cast.h>
#include <cryptopp/gost.h>
#include <cryptopp/idea.h>
#include <cryptopp/modes.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>
#include <cryptopp/twofish.h>
#endif

namespace {

constexpr std::size_t kChunk = 8192;

// Set by --wall; Now and the PHP child both follow it.
bool gWallClock = false;

// Seconds on the chosen clock.
double Now() {
  timespec ts{};
  ::clock_gettime(gWallClock ? CLOCK_MONOTONIC : CLOCK_THREAD_CPUTIME_ID, &ts);
  // Example: 3 s and 250000000 ns give 3.25.
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Processes one chunk in place; empty when a library lacks the work.
using Runner = std::function<void(std::uint8_t*, std::size_t)>;

// Every Init reads only the first keyBytes bytes of this key.
const std::uint8_t kKey[56] = {0x5A, 0x13, 0x77, 0xC1, 0x02, 0x9E, 0x44, 0x3B, 0xD0, 0x61, 0x8F, 0x25, 0xEA, 0x07,
                               0xB4, 0x39, 0x5A, 0x13, 0x77, 0xC1, 0x02, 0x9E, 0x44, 0x3B, 0xD0, 0x61, 0x8F, 0x25,
                               0xEA, 0x07, 0xB4, 0x39, 0x5A, 0x13, 0x77, 0xC1, 0x02, 0x9E, 0x44, 0x3B, 0xD0, 0x61,
                               0x8F, 0x25, 0xEA, 0x07, 0xB4, 0x39, 0x5A, 0x13, 0x77, 0xC1, 0x02, 0x9E, 0x44, 0x3B};
const std::uint8_t kIV[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// One line of the comparison: a cipher in both directions or a hash.
struct Work {
  std::string title;   // as the table shows it
  std::string quelda;  // the registry name
  // Also decides the runner kind: 0 builds a hash runner, any other value a CBC cipher with that
  // many key bytes.
  int keyBytes;        // 0 for a hash
  // Peer names of the work, per library; empty where it has none.
  std::string openssl, gcrypt, botan, cryptopp;
  // libgcrypt's algorithm id; 0 makes GcryptRunner offer nothing.
  int gcryptId = 0;
};

struct Peer {
  std::string name;
  // Returns an empty Runner when the library cannot do the work, and main then leaves that library
  // out of the work's line.
  std::function<Runner(const Work&, bool decrypt)> make;
};

// Quelda's runner always exists, so it is always first among a work's runners.
Runner QueldaRunner(const Work& w, bool decrypt) {
  if (w.keyBytes == 0) {
    std::shared_ptr<quelda::crypto::THash> h = quelda::crypto::MakeHash(w.quelda);
    // The hash is initialised once and then updated without end; the digest is never read.
    h->Init();
    return [h](std::uint8_t* b, std::size_t n) { h->Update(b, n); };
  }
  std::shared_ptr<quelda::crypto::TBlockCipher> c = quelda::crypto::MakeCipher(w.quelda);
  // Init takes the key length in bits, for example 32 bytes as 256.
  c->Init(kKey, 8 * w.keyBytes, kIV);
  // The shared_ptr keeps the cipher alive for as long as the lambda is copied about.
  if (decrypt) return [c](std::uint8_t* b, std::size_t n) { c->DecryptCBC(b, b, n); };
  return [c](std::uint8_t* b, std::size_t n) { c->EncryptCBC(b, b, n); };
}

#ifdef QUELDA_PEER_OPENSSL
Runner OpenSslRunner(const Work& w, bool decrypt) {
  if (w.openssl.empty()) return {};
  // Loaded once per process, on the first OpenSSL work. Without the legacy provider a fetch can
  // fail, and the work then gets no OpenSSL runner.
  static const bool providers = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr &&
                                OSSL_PROVIDER_load(nullptr, "default") != nullptr;
  (void)providers;
  if (w.keyBytes == 0) {
    EVP_MD* md = EVP_MD_fetch(nullptr, w.openssl.c_str(), nullptr);
    if (md == nullptr) return {};
    std::shared_ptr<EVP_MD_CTX> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), md, nullptr);
    return [ctx](std::uint8_t* b, std::size_t n) { EVP_DigestUpdate(ctx.get(), b, n); };
  }
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, w.openssl.c_str(), nullptr);
  if (cipher == nullptr) return {};
  std::shared_ptr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  const int enc = decrypt ? 0 : 1;
  // The first init only picks the cipher and direction, so the key length can be set before the
  // key itself goes in.
  EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, enc);
  EVP_CIPHER_CTX_set_key_length(ctx.get(), w.keyBytes);
  EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, kKey, kIV, enc);
  // Without padding each update turns a whole 8192-byte chunk into exactly 8192 bytes, in place.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  return [ctx](std::uint8_t* b, std::size_t n) {
    int outl = 0;
    EVP_CipherUpdate(ctx.get(), b, &outl, b, static_cast<int>(n));
  };
}
#endif

#ifdef QUELDA_PEER_GCRYPT
Runner GcryptRunner(const Work& w, bool decrypt) {
  if (w.gcryptId == 0) return {};
  // Initialisation runs once, before the first handle is opened.
  static const bool ready = [] {
    gcry_check_version(nullptr);
    // Secure memory is off, so handles are not limited by its pool.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
  if (w.keyBytes == 0) {
    gcry_md_hd_t h = nullptr;
    if (gcry_md_open(&h, w.gcryptId, 0) != 0) return {};
    std::shared_ptr<gcry_md_handle> hp(h, gcry_md_close);
    return [hp](std::uint8_t* b, std::size_t n) { gcry_md_write(hp.get(), b, n); };
  }
  gcry_cipher_hd_t h = nullptr;
  if (gcry_cipher_open(&h, w.gcryptId, GCRY_CIPHER_MODE_CBC, 0) != 0) return {};
  std::shared_ptr<gcry_cipher_handle> hp(h, gcry_cipher_close);
  gcry_cipher_setkey(h, kKey, static_cast<std::size_t>(w.keyBytes));
  // The IV length is the cipher's block length, and kIV holds 16 bytes.
  gcry_cipher_setiv(h, kIV, gcry_cipher_get_algo_blklen(w.gcryptId));
  if (decrypt) return [hp](std::uint8_t* b, std::size_t n) { gcry_cipher_decrypt(hp.get(), b, n, nullptr, 0); };
  return [hp](std::uint8_t* b, std::size_t n) { gcry_cipher_encrypt(hp.get(), b, n, nullptr, 0); };
}
#endif

#ifdef QUELDA_PEER_BOTAN
Runner BotanRunner(const Work& w, bool decrypt) {
  if (w.botan.empty()) return {};
  if (w.keyBytes == 0) {
    std::shared_ptr<Botan::HashFunction> h = Botan::HashFunction::create(w.botan);
    if (!h) return {};
    return [h](std::uint8_t* b, std::size_t n) { h->update(b, n); };
  }
  // Builds a name such as "AES-256/CBC/NoPadding"; an unknown name gives a null mode and no
  // runner.
  std::shared_ptr<Botan::Cipher_Mode> m =
      Botan::Cipher_Mode::create(w.botan + "/CBC/NoPadding", decrypt ? Botan::DECRYPTION : Botan::ENCRYPTION);
  if (!m) return {};
  m->set_key(kKey, static_cast<std::size_t>(w.keyBytes));
  // CBC's nonce is the IV, of the mode's default length.
  m->start(kIV, m->default_nonce_length());
  return [m](std::uint8_t* b, std::size_t n) { m->process(b, n); };
}
#endif

#ifdef QUELDA_PEER_CRYPTOPP
// Keys the mode and gives back a runner that processes each chunk in place.
template <class Mode>
Runner CryptoppCipher(int keyBytes) {
  auto m = std::make_shared<Mode>();
  m->SetKeyWithIV(kKey, static_cast<std::size_t>(keyBytes), kIV);
  return [m](std::uint8_t* b, std::size_t n) { m->ProcessData(b, b, n); };
}
// Picks the CBC encryption or decryption type for the cipher.
template <class Cipher>
Runner CryptoppCbc(int keyBytes, bool decrypt) {
  if (decrypt) return CryptoppCipher<typename CryptoPP::CBC_Mode<Cipher>::Decryption>(keyBytes);
  return CryptoppCipher<typename CryptoPP::CBC_Mode<Cipher>::Encryption>(keyBytes);
}
template <class Hash>
Runner CryptoppHash() {
  auto h = std::make_shared<Hash>();
  return [h](std::uint8_t* b, std::size_t n) { h->Update(b, n); };
}
// Maps the work's Crypto++ name to a template; an empty or unknown name gives no runner.
Runner CryptoppRunner(const Work& w, bool decrypt) {
  const std::string& n = w.cryptopp;
  if (n == "AES") return CryptoppCbc<CryptoPP::AES>(w.keyBytes, decrypt);
  if (n == "Blowfish") return CryptoppCbc<CryptoPP::Blowfish>(w.keyBytes, decrypt);
  if (n == "CAST128") return CryptoppCbc<CryptoPP::CAST128>(w.keyBytes, decrypt);
  if (n == "IDEA") return CryptoppCbc<CryptoPP::IDEA>(w.keyBytes, decrypt);
  if (n == "GOST") return CryptoppCbc<CryptoPP::GOST>(w.keyBytes, decrypt);
  if (n == "Twofish") return CryptoppCbc<CryptoPP::Twofish>(w.keyBytes, decrypt);
  if (n == "SHA1") return CryptoppHash<CryptoPP::SHA1>();
  if (n == "RIPEMD160") return CryptoppHash<CryptoPP::RIPEMD160>();
  return {};
}
#endif

// PHP's hash extension, run as a child process timing its own loop (by its
// CPU time unless the wall clock was chosen); the only HAVAL peer found on
// Debian.
double PhpHavalMBps(int runs, double minTime) {
  // Without php on the PATH, HAVAL gets no peer figure (0).
  if (std::system("command -v php >/dev/null 2>&1") != 0) return 0;
  // The CPU-time clock adds user and system time from getrusage, to match CLOCK_THREAD_CPUTIME_ID
  // here.
  const std::string clock = gWallClock
      ? "function t() { return hrtime(true) / 1e9; }"
      : "function t() { $u = getrusage(); return $u[\"ru_utime.tv_sec\"] + $u[\"ru_utime.tv_usec\"] / 1e6"
        " + $u[\"ru_stime.tv_sec\"] + $u[\"ru_stime.tv_usec\"] / 1e6; }";
  // The script mirrors MeasureOnce: batches of 64 updates of 8192 bytes, at least minTime seconds
  // per run, best of runs. chr(66) gives 0x42, the same byte as the other buffers, without a quote
  // character.
  const std::string script = clock +
      "$b = str_repeat(chr(66), 8192); $best = 0;"
      "for ($r = 0; $r < " + std::to_string(runs) + "; ++$r) {"
      " $h = hash_init(\"haval256,5\"); $n = 0; $t0 = t();"
      " do { for ($i = 0; $i < 64; ++$i) hash_update($h, $b); $n += 64; $t = t() - $t0; }"
      " while ($t < " + std::to_string(minTime) + ");"
      " $best = max($best, $n * 8192 / $t / 1e6); }"
      "echo $best;";
  // The script is wrapped in single quotes and holds none itself, so the shell passes it whole.
  const std::string command = "php -r '" + script + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return 0;
  double mbps = 0;
  // Output that is not a number counts as 0, no peer.
  if (std::fscanf(p, "%lf", &mbps) != 1) mbps = 0;
  pclose(p);
  return mbps;
}

// MB/s (10^6 bytes) of one run of at least minTime seconds.
double MeasureOnce(const Runner& run, std::vector<std::uint8_t>& buf, double minTime) {
  // The clock is read once per 16 chunks, which keeps its cost out of the figure. Example: 1600
  // chunks in 0.25 s give 1600 × 8192 / 0.25 / 1e6 ≈ 52.4 MB/s.
  std::size_t n = 0;
  const double t0 = Now();
  double seconds = 0;
  do {
    for (int i = 0; i < 16; ++i) run(buf.data(), buf.size());
    n += 16;
    seconds = Now() - t0;
  } while (seconds < minTime);
  return static_cast<double>(n * kChunk) / seconds / 1e6;
}

// The best MB/s of each runner over `runs` rounds; every round times each
// runner once, in turn, so a burst of load elsewhere on the machine touches
// all of them alike.
std::vector<double> MeasureSideBySide(const std::vector<Runner>& runners, int runs, double minTime) {
  // All runners share this buffer. Each works in place, so its contents keep changing, which a
  // throughput figure does not depend on.
  std::vector<std::uint8_t> buf(kChunk, 0x42);
  for (const Runner& run : runners)
    for (int i = 0; i < 32; ++i) run(buf.data(), buf.size());  // warm-up
  std::vector<double> best(runners.size(), 0.0);
  // Rounds go across the runners in turn rather than finishing one runner first.
  for (int r = 0; r < runs; ++r)
    for (std::size_t i = 0; i < runners.size(); ++i)
      best[i] = std::max(best[i], MeasureOnce(runners[i], buf, minTime));
  return best;
}

struct Result {
  double quelda = 0;
  double peer = 0;
  std::string peerName;
};

// Formats "enc / dec" for a cipher, or one figure for a hash; b is ignored then.
std::string Cell(double a, double b, bool two) {
  char s[64];
  if (two)
    std::snprintf(s, sizeof s, "%.0f / %.0f", a, b);
  else
    std::snprintf(s, sizeof s, "%.0f", a);
  return s;
}

std::string Ratio(double q, double p) {
  // A work with no peer figure shows "-". Example: q 300, p 250 gives "1.20".
  if (p <= 0) return "-";
  char s[32];
  std::snprintf(s, sizeof s, "%.2f", q / p);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  double minTime = 0.2;
  std::string filter;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // rfind at position 0 is a prefix test. A value that atoi cannot read gives 0, and runs is
    // then clamped to 1.
    if (a.rfind("--runs=", 0) == 0)
      runs = std::max(1, std::atoi(a.c_str() + 7));
    else if (a.rfind("--min-time=", 0) == 0)
      minTime = std::atof(a.c_str() + 11);
    else if (a.rfind("--filter=", 0) == 0)
      filter = a.substr(9);
    else if (a == "--wall")
      gWallClock = true;
    else {
      std::fprintf(stderr, "usage: %s [--runs=N] [--min-time=SECONDS] [--filter=TEXT] [--wall]\n", argv[0]);
      // Exit status 2 for an unknown argument.
      return 2;
    }
  }

  // Without libgcrypt every id stays 0, and the gcrypt column is empty.
  int gcAes = 0, gcBf = 0, gcCast = 0, gcIdea = 0, gcGost = 0, gcTwofish = 0, gcSha1 = 0, gcRmd = 0;
#ifdef QUELDA_PEER_GCRYPT
  gcAes = GCRY_CIPHER_AES256, gcBf = GCRY_CIPHER_BLOWFISH, gcCast = GCRY_CIPHER_CAST5, gcIdea = GCRY_CIPHER_IDEA;
  gcGost = GCRY_CIPHER_GOST28147, gcTwofish = GCRY_CIPHER_TWOFISH, gcSha1 = GCRY_MD_SHA1, gcRmd = GCRY_MD_RMD160;
#endif
  // Fields in order: title, registry name, key bytes, then the OpenSSL, gcrypt, Botan and Crypto++
  // names, then the gcrypt id. HAVAL has no library peer, only the PHP child.
  const std::vector<Work> works = {
      {"Rijndael (AES-256)", "Rijndael", 32, "AES-256-CBC", "", "AES-256", "AES", gcAes},
      {"Blowfish", "Blowfish", 16, "BF-CBC", "", "Blowfish", "Blowfish", gcBf},
      {"CAST-128", "Cast128", 16, "CAST5-CBC", "", "CAST-128", "CAST128", gcCast},
      {"IDEA", "IDEA", 16, "IDEA-CBC", "", "IDEA", "IDEA", gcIdea},
      {"MISTY1", "Misty1", 16, "", "", "MISTY1", "", 0},
      {"GOST", "Gost", 32, "", "", "GOST-28147-89", "GOST", gcGost},
      {"Twofish", "Twofish", 32, "", "", "Twofish", "Twofish", gcTwofish},
      {"SHA-1", "SHA1", 0, "SHA1", "", "SHA-1", "SHA1", gcSha1},
      {"RIPEMD-160", "RipeMD-160", 0, "RIPEMD160", "", "RIPEMD-160", "RIPEMD160", gcRmd},
      {"HAVAL", "Haval", 0, "", "", "", "", 0},
  };

  std::vector<Peer> peers;
#ifdef QUELDA_PEER_OPENSSL
  peers.push_back({"OpenSSL", OpenSslRunner});
#endif
#ifdef QUELDA_PEER_GCRYPT
  peers.push_back({"libgcrypt", GcryptRunner});
#endif
#ifdef QUELDA_PEER_BOTAN
  peers.push_back({"Botan", BotanRunner});
#endif
#ifdef QUELDA_PEER_CRYPTOPP
  peers.push_back({"Crypto++", CryptoppRunner});
#endif

  std::printf("Peers linked:");
  for (const Peer& p : peers) std::printf(" %s", p.name.c_str());
  std::printf("%s\n\n", peers.empty() ? " none" : "");
  std::printf("Each figure is MB/s (10^6 bytes), the best of %d runs of %.2f s of %s time.\n\n", runs, minTime,
              gWallClock ? "wall-clock" : "CPU");

  // Result[0] holds encryption or a hash, Result[1] decryption. The pointers into works stay valid
  // because works never changes.
  std::vector<std::pair<const Work*, Result[2]>> rows;
  for (const Work& w : works) {
    // The filter is a substring of the table title or the registry name; an empty filter keeps
    // every work.
    if (!filter.empty() && w.title.find(filter) == std::string::npos && w.quelda.find(filter) == std::string::npos)
      continue;
    auto& row = rows.emplace_back();
    row.first = &w;
    // A hash runs once; a cipher runs once per direction.
    const int directions = w.keyBytes == 0 ? 1 : 2;
    for (int d = 0; d < directions; ++d) {
      const bool decrypt = d == 1;
      Result& r = row.second[d];
      std::vector<Runner> runners = {QueldaRunner(w, decrypt)};
      std::vector<std::string> names = {"Quelda"};
      for (const Peer& p : peers)
        if (Runner run = p.make(w, decrypt)) {
          runners.push_back(std::move(run));
          names.push_back(p.name);
        }
      const std::vector<double> mbps = MeasureSideBySide(runners, runs, minTime);
      const char* op = w.keyBytes == 0 ? "" : decrypt ? "dec" : "enc";
      for (std::size_t i = 0; i < mbps.size(); ++i) {
        // Each runner's figure goes to standard error, and only the table goes to standard output.
        std::fprintf(stderr, "%-20s %-3s %-10s %8.0f\n", w.title.c_str(), op, names[i].c_str(), mbps[i]);
        // Index 0 is always Quelda; the best of the rest is the fastest peer.
        if (i == 0)
          r.quelda = mbps[i];
        else if (mbps[i] > r.peer)
          r.peer = mbps[i], r.peerName = names[i];
      }
      if (w.quelda == "Haval") {
        const double v = PhpHavalMBps(runs, minTime);
        std::fprintf(stderr, "%-20s %-3s %-10s %8.0f\n", w.title.c_str(), op, "PHP", v);
        // PHP replaces the best peer only when it is faster; for HAVAL it is the only candidate.
        if (v > r.peer) r.peer = v, r.peerName = "PHP";
      }
    }
  }

  std::printf("| work | Quelda enc / dec | fastest peer enc / dec | ratio enc / dec |\n");
  std::printf("|---|---|---|---|\n");
  for (const auto& [w, r] : rows) {
    const bool cipher = w->keyBytes != 0;
    std::string peer;
    if (cipher) {
      peer = Cell(r[0].peer, r[1].peer, true);
      // One name when the same library was fastest both ways, otherwise "enc / dec" names.
      if (r[0].peerName == r[1].peerName)
        peer += " (" + r[0].peerName + ")";
      else
        peer += " (" + r[0].peerName + " / " + r[1].peerName + ")";
    } else {
      // A hash has only Result[0].
      peer = Cell(r[0].peer, 0, false) + " (" + r[0].peerName + ")";
    }
    // A cipher shows both directions' ratios, a hash one; a direction with no peer shows "-".
    const std::string ratio =
        cipher ? Ratio(r[0].quelda, r[0].peer) + " / " + Ratio(r[1].quelda, r[1].peer) : Ratio(r[0].quelda, r[0].peer);
    std::printf("| %s | %s | %s | %s |\n", w->title.c_str(), Cell(r[0].quelda, r[1].quelda, cipher).c_str(),
                peer.c_str(), ratio.c_str());
  }
  return 0;
}
