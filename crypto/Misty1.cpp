#include "crypto/Misty1.h"

namespace quelda::crypto {
namespace {

// The S-boxes of RFC 2994, unchanged. The MISTY design obtains them from the
// power maps x^81 over GF(2^7) and x^5 over GF(2^9) with an affine output.
constexpr std::uint8_t kS7[128] = {
     27,  50,  51,  90,  59,  16,  23,  84,  91,  26, 114, 115, 107,  44, 102,  73,
     31,  36,  19, 108,  55,  46,  63,  74,  93,  15,  64,  86,  37,  81,  28,   4,
     11,  70,  32,  13, 123,  53,  68,  66,  43,  30,  65,  20,  75, 121,  21, 111,
     14,  85,   9,  54, 116,  12, 103,  83,  40,  10, 126,  56,   2,   7,  96,  41,
     25,  18, 101,  47,  48,  57,   8, 104,  95, 120,  42,  76, 100,  69, 117,  61,
     89,  72,   3,  87, 124,  79,  98,  60,  29,  33,  94,  39, 106, 112,  77,  58,
      1, 109, 110,  99,  24, 119,  35,   5,  38, 118,   0,  49,  45, 122, 127,  97,
     80,  34,  17,   6,  71,  22,  82,  78, 113,  62, 105,  67,  52,  92,  88, 125,
};

constexpr std::uint16_t kS9[512] = {
    451, 203, 339, 415, 483, 233, 251,  53, 385, 185, 279, 491, 307,   9,  45, 211,
    199, 330,  55, 126, 235, 356, 403, 472, 163, 286,  85,  44,  29, 418, 355, 280,
    331, 338, 466,  15,  43,  48, 314, 229, 273, 312, 398,  99, 227, 200, 500,  27,
      1, 157, 248, 416, 365, 499,  28, 326, 125, 209, 130, 490, 387, 301, 244, 414,
    467, 221, 482, 296, 480, 236,  89, 145,  17, 303,  38, 220, 176, 396, 271, 503,
    231, 364, 182, 249, 216, 337, 257, 332, 259, 184, 340, 299, 430,  23, 113,  12,
     71,  88, 127, 420, 308, 297, 132, 349, 413, 434, 419,  72, 124,  81, 458,  35,
    317, 423, 357,  59,  66, 218, 402, 206, 193, 107, 159, 497, 300, 388, 250, 406,
    481, 361, 381,  49, 384, 266, 148, 474, 390, 318, 284,  96, 373, 463, 103, 281,
    101, 104, 153, 336,   8,   7, 380, 183,  36,  25, 222, 295, 219, 228, 425,  82,
    265, 144, 412, 449,  40, 435, 309, 362, 374, 223, 485, 392, 197, 366, 478, 433,
    195, 479,  54, 238, 494, 240, 147,  73, 154, 438, 105, 129, 293,  11,  94, 180,
    329, 455, 372,  62, 315, 439, 142, 454, 174,  16, 149, 495,  78, 242, 509, 133,
    253, 246, 160, 367, 131, 138, 342, 155, 316, 263, 359, 152, 464, 489,   3, 510,
    189, 290, 137, 210, 399,  18,  51, 106, 322, 237, 368, 283, 226, 335, 344, 305,
    327,  93, 275, 461, 121, 353, 421, 377, 158, 436, 204,  34, 306,  26, 232,   4,
    391, 493, 407,  57, 447, 471,  39, 395, 198, 156, 208, 334, 108,  52, 498, 110,
    202,  37, 186, 401, 254,  19, 262,  47, 429, 370, 475, 192, 267, 470, 245, 492,
    269, 118, 276, 427, 117, 268, 484, 345,  84, 287,  75, 196, 446, 247,  41, 164,
     14, 496, 119,  77, 378, 134, 139, 179, 369, 191, 270, 260, 151, 347, 352, 360,
    215, 187, 102, 462, 252, 146, 453, 111,  22,  74, 161, 313, 175, 241, 400,  10,
    426, 323, 379,  86, 397, 358, 212, 507, 333, 404, 410, 135, 504, 291, 167, 440,
    321,  60, 505, 320,  42, 341, 282, 417, 408, 213, 294, 431,  97, 302, 343, 476,
    114, 394, 170, 150, 277, 239,  69, 123, 141, 325,  83,  95, 376, 178,  46,  32,
    469,  63, 457, 487, 428,  68,  56,  20, 177, 363, 171, 181,  90, 386, 456, 468,
     24, 375, 100, 207, 109, 256, 409, 304, 346,   5, 288, 443, 445, 224,  79, 214,
    319, 452, 298,  21,   6, 255, 411, 166,  67, 136,  80, 351, 488, 289, 115, 382,
    188, 194, 201, 371, 393, 501, 116, 460, 486, 424, 405,  31,  65,  13, 442,  50,
     61, 465, 128, 168,  87, 441, 354, 328, 217, 261,  98, 122,  33, 511, 274, 264,
    448, 169, 285, 432, 422, 205, 243,  92, 258,  91, 473, 324, 502, 173, 165,  58,
    459, 310, 383,  70, 225,  30, 477, 230, 311, 506, 389, 140, 143,  64, 437, 190,
    120,   0, 172, 272, 350, 292,   2, 444, 162, 234, 112, 508, 278, 348,  76, 450,
};

// FI folded into three tables. Its first half, S9 and S7 with the halves
// mixed, depends on x alone and splits into a look-up per half; the key
// enters in one XOR; the second S9 and the last mixing fold into one more.
// Entries of type T: 16-bit ones keep the many lanes of decryption in a
// small cache footprint, 32-bit ones spare one block's chain a widening
// after each look-up.
template <class T>
struct FiTables {
  T high[512];  // by the 9 high bits of x
  T low[128];   // by the 7 low bits of x
  T last[512];  // v ^ S9[v]
};

template <class T>
constexpr FiTables<T> MakeFiTables() {
  FiTables<T> t{};
  for (unsigned v = 0; v < 512; ++v) {
    t.high[v] = static_cast<T>(((kS9[v] & 0x7Fu) << 9) | kS9[v]);
    t.last[v] = static_cast<T>(v ^ kS9[v]);
  }
  for (unsigned v = 0; v < 128; ++v) t.low[v] = static_cast<T>(((kS7[v] ^ v) << 9) | v);
  return t;
}

template <class T>
constexpr FiTables<T> kFi = MakeFiTables<T>();

// FI: a 16-bit value through S9/S7 under a 16-bit key (7 high bits, 9 low):
//   d9 = S9[x >> 7] ^ d7;  d7 = S7[d7] ^ (d9 & 0x7F);  (d7, d9) ^= key halves;
//   result = d7 << 9 | (S9[d9] ^ d7).
template <class T = std::uint16_t>
inline std::uint32_t FI(std::uint32_t x, std::uint32_t k) noexcept {
  const std::uint32_t y = (kFi<T>.high[x >> 7] ^ kFi<T>.low[x & 0x7Fu]) ^ k;
  return y ^ kFi<T>.last[y & 0x1FFu] ^ (y >> 9);
}

}  // namespace

void Misty1Core::SetKey(const std::uint8_t* key, std::size_t bytes) noexcept {
  std::uint8_t k[16] = {};
  std::memcpy(k, key, std::min<std::size_t>(bytes, sizeof k));
  for (unsigned i = 0; i < 8; ++i) fK[i] = (std::uint32_t{k[2 * i]} << 8) | k[2 * i + 1];
  for (unsigned i = 0; i < 8; ++i) fKP[i] = FI(fK[i], fK[(i + 1) & 7]);
  SecureFill(k, 0, sizeof k);
}

void Misty1Core::Wipe() noexcept {
  SecureFill(fK, 0xFF, sizeof fK);
  SecureFill(fKP, 0xFF, sizeof fKP);
}

// (hi, lo) ^= FO(x, i), with x given as its halves (t0, t1): the encryption
// keeps a block as four halves, so no round packs or unpacks them.
template <class T>
inline void Misty1Core::FOInto(std::uint32_t t0, std::uint32_t t1, unsigned i, std::uint32_t& hi,
                               std::uint32_t& lo) const noexcept {
  t0 = FI<T>(t0 ^ fK[i], fKP[(i + 5) & 7]) ^ t1;
  t1 = FI<T>(t1 ^ fK[(i + 2) & 7], fKP[(i + 1) & 7]) ^ t0;
  t0 = FI<T>(t0 ^ fK[(i + 7) & 7], fKP[(i + 3) & 7]) ^ t1;
  hi ^= t1 ^ fK[(i + 4) & 7];
  lo ^= t0;
}

template <class T>
inline std::uint32_t Misty1Core::FO(std::uint32_t x, unsigned i) const noexcept {
  std::uint32_t hi = 0, lo = 0;
  FOInto<T>(x >> 16, x & 0xFFFFu, i, hi, lo);
  return (hi << 16) | lo;
}

// FL on a word's halves (hi, lo).
inline void Misty1Core::FL(std::uint32_t& hi, std::uint32_t& lo, unsigned j) const noexcept {
  const unsigned m = j / 2;
  if ((j & 1) == 0) {
    lo ^= hi & fK[m];
    hi ^= lo | fKP[(m + 6) & 7];
  } else {
    lo ^= hi & fKP[(m + 2) & 7];
    hi ^= lo | fK[(m + 4) & 7];
  }
}

inline std::uint32_t Misty1Core::FLInv(std::uint32_t x, unsigned j) const noexcept {
  std::uint32_t d0 = x >> 16;
  std::uint32_t d1 = x & 0xFFFFu;
  const unsigned m = j / 2;
  if ((j & 1) == 0) {
    d0 ^= d1 | fKP[(m + 6) & 7];
    d1 ^= d0 & fK[m];
  } else {
    d0 ^= d1 | fK[(m + 4) & 7];
    d1 ^= d0 & fKP[(m + 2) & 7];
  }
  return (d0 << 16) | d1;
}

// One block as its two little-endian words, in place. The four 16-bit
// halves ride in registers of their own, so no round packs or unpacks them.
[[gnu::always_inline]] inline void Misty1Core::EncryptWords(std::uint32_t& w0,
                                                           std::uint32_t& w1) const noexcept {
  std::uint32_t ah = w0 >> 16, al = w0 & 0xFFFFu;  // d0
  std::uint32_t bh = w1 >> 16, bl = w1 & 0xFFFFu;  // d1
#pragma GCC unroll 4
  for (unsigned i = 0; i < 8; i += 2) {
    FL(ah, al, i);
    FL(bh, bl, i + 1);
    FOInto<std::uint32_t>(ah, al, i, bh, bl);
    FOInto<std::uint32_t>(bh, bl, i + 1, ah, al);
  }
  FL(ah, al, 8);
  FL(bh, bl, 9);
  w0 = (bh << 16) | bl;
  w1 = (ah << 16) | al;
}

void Misty1Core::Encrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  std::uint32_t w0 = LoadLE32(in), w1 = LoadLE32(in + 4);
  EncryptWords(w0, w1);
  StoreLE32(out, w0);
  StoreLE32(out + 4, w1);
}

void Misty1Core::EncryptCbc(const std::uint8_t* in, std::uint8_t* out, std::size_t n,
                            std::uint8_t* chain) const noexcept {
  EncryptCbcWords64<false>(in, out, n, chain,
                           [this](std::uint32_t& w0, std::uint32_t& w1) { EncryptWords(w0, w1); });
}

// N blocks side by side, each step applied to every lane in turn.
template <std::size_t N>
[[gnu::always_inline]] inline void Misty1Core::DecryptLanes(const std::uint8_t* in,
                                                            std::uint8_t* out) const noexcept {
  std::uint32_t d0[N], d1[N];
  for (std::size_t j = 0; j < N; ++j) {
    d1[j] = LoadLE32(in + 8 * j);
    d0[j] = LoadLE32(in + 8 * j + 4);
    d0[j] = FLInv(d0[j], 8);
    d1[j] = FLInv(d1[j], 9);
  }
#pragma GCC unroll 4
  for (unsigned i = 8; i != 0;) {
    i -= 2;
    for (std::size_t j = 0; j < N; ++j) d0[j] ^= FO<std::uint16_t>(d1[j], i + 1);
    for (std::size_t j = 0; j < N; ++j) d1[j] ^= FO<std::uint16_t>(d0[j], i);
    for (std::size_t j = 0; j < N; ++j) {
      d0[j] = FLInv(d0[j], i);
      d1[j] = FLInv(d1[j], i + 1);
    }
  }
  for (std::size_t j = 0; j < N; ++j) {
    StoreLE32(out + 8 * j, d0[j]);
    StoreLE32(out + 8 * j + 4, d1[j]);
  }
}

void Misty1Core::Decrypt(const std::uint8_t* in, std::uint8_t* out) const noexcept {
  DecryptLanes<1>(in, out);
}

void Misty1Core::DecryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t n) const noexcept {
  ForEachLaneGroup<8, kBlockBytes>(in, out, n, [this]<std::size_t N>(const std::uint8_t* i, std::uint8_t* o) {
    DecryptLanes<N>(i, o);
  });
}

}  // namespace quelda::crypto
