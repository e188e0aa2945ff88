/*
 * Computes five-pass HAVAL over 128-byte blocks. Start loads the initial chaining words into fD.
 * Compress mixes each block into fD through 160 steps and then adds the previous state back in.
 * Finish pads the last partial block, appends the width and length tail, compresses once more,
 * folds the surplus state words into the kept ones and stores the digest little-endian.
 * THaval::WriteHashSize maps any requested width onto one of the five widths Fold handles, and
 * Wipe clears fD after use.
 */
#include "crypto/Haval.h"

namespace quelda::crypto {
namespace {

using u32 = std::uint32_t;

// The boolean functions of the HAVAL paper, in reduced form.
inline u32 F1(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0) noexcept {
  return (x1 & (x0 ^ x4)) ^ (x2 & x5) ^ (x3 & x6) ^ x0;
}
inline u32 F2(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0) noexcept {
  return (x2 & ((x1 & ~x3) ^ (x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ (x3 & x5) ^ x0;
}
inline u32 F3(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0) noexcept {
  return (x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x1 & x4) ^ (x2 & x5) ^ x0;
}
inline u32 F4(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0) noexcept {
  return (x4 & ((x5 & ~x2) ^ (x3 & ~x6) ^ x1 ^ x6 ^ x0)) ^ (x3 & ((x1 & x2) ^ x5 ^ x6)) ^ (x2 & x6) ^ x0;
}
inline u32 F5(u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0) noexcept {
  // Unlike F1 to F4, F5 has no trailing ^ x0; here x0 instead gates the first term.
  return (x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6);
}

// One step of pass i: x7 = ror(Fi(phi(5,i)(x6..x0)), 7) + ror(x7, 11) + w (+ k).
inline void Step1(u32& x7, u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0, u32 w) noexcept {
  // The order in which the seven inputs are handed to F1 is this pass's input permutation. Each
  // StepN uses a different order, and from pass 2 on also adds a constant k; all additions wrap
  // modulo 2^32.
  x7 = RotR32(F1(x3, x4, x1, x0, x5, x2, x6), 7) + RotR32(x7, 11) + w;
}
inline void Step2(u32& x7, u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0, u32 w,
                  u32 k) noexcept {
  x7 = RotR32(F2(x6, x2, x1, x0, x3, x4, x5), 7) + RotR32(x7, 11) + w + k;
}
inline void Step3(u32& x7, u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0, u32 w,
                  u32 k) noexcept {
  x7 = RotR32(F3(x2, x6, x0, x4, x3, x1, x5), 7) + RotR32(x7, 11) + w + k;
}
inline void Step4(u32& x7, u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0, u32 w,
                  u32 k) noexcept {
  x7 = RotR32(F4(x1, x5, x3, x2, x0, x4, x6), 7) + RotR32(x7, 11) + w + k;
}
inline void Step5(u32& x7, u32 x6, u32 x5, u32 x4, u32 x3, u32 x2, u32 x1, u32 x0, u32 w,
                  u32 k) noexcept {
  x7 = RotR32(F5(x2, x5, x0, x6, x4, x3, x1), 7) + RotR32(x7, 11) + w + k;
}

}  // namespace

// The first eight words of the fractional part of pi.
void HavalCore::Start() noexcept {
  // Start must run before the first Compress of every message, because Compress adds into fD
  // rather than overwriting it.
  fD[0] = 0x243F6A88u;
  fD[1] = 0x85A308D3u;
  fD[2] = 0x13198A2Eu;
  fD[3] = 0x03707344u;
  fD[4] = 0xA4093822u;
  fD[5] = 0x299F31D0u;
  fD[6] = 0x082EFA98u;
  fD[7] = 0xEC4E6C89u;
}

// Clears the chaining state with SecureFill so no intermediate hash value is left in the object.
void HavalCore::Wipe() noexcept { SecureFill(fD, 0, sizeof fD); }

// Passes 2 to 5 add the next 128 words of pi, in order.
void HavalCore::Compress(const std::uint8_t* blocks, std::size_t n) noexcept {
  // w is reused for every block and is zeroed once after the loop, so the message words of the
  // last block do not stay on the stack.
  u32 w[32];
  for (; n != 0; --n, blocks += kBlockBytes) {
    // Words are read little-endian whatever the host byte order, so the digest does not depend on
    // the platform.
    for (int i = 0; i < 32; ++i) w[i] = LoadLE32(blocks + 4 * i);
    // The steps work on copies so that fD still holds the state from before the block for the
    // addition at the end.
    u32 t0 = fD[0], t1 = fD[1], t2 = fD[2], t3 = fD[3], t4 = fD[4], t5 = fD[5], t6 = fD[6],
        t7 = fD[7];

    // pass 1
    Step1(t7, t6, t5, t4, t3, t2, t1, t0, w[0]);
    // Each call overwrites only its first argument, and the register list rotates by one position
    // per step. Every eight steps each of t0..t7 is therefore updated exactly once, and the ninth
    // step targets t7 again.
    Step1(t6, t5, t4, t3, t2, t1, t0, t7, w[1]);
    Step1(t5, t4, t3, t2, t1, t0, t7, t6, w[2]);
    Step1(t4, t3, t2, t1, t0, t7, t6, t5, w[3]);
    Step1(t3, t2, t1, t0, t7, t6, t5, t4, w[4]);
    Step1(t2, t1, t0, t7, t6, t5, t4, t3, w[5]);
    Step1(t1, t0, t7, t6, t5, t4, t3, t2, w[6]);
    Step1(t0, t7, t6, t5, t4, t3, t2, t1, w[7]);
    Step1(t7, t6, t5, t4, t3, t2, t1, t0, w[8]);
    Step1(t6, t5, t4, t3, t2, t1, t0, t7, w[9]);
    Step1(t5, t4, t3, t2, t1, t0, t7, t6, w[10]);
    Step1(t4, t3, t2, t1, t0, t7, t6, t5, w[11]);
    Step1(t3, t2, t1, t0, t7, t6, t5, t4, w[12]);
    Step1(t2, t1, t0, t7, t6, t5, t4, t3, w[13]);
    Step1(t1, t0, t7, t6, t5, t4, t3, t2, w[14]);
    Step1(t0, t7, t6, t5, t4, t3, t2, t1, w[15]);
    Step1(t7, t6, t5, t4, t3, t2, t1, t0, w[16]);
    Step1(t6, t5, t4, t3, t2, t1, t0, t7, w[17]);
    Step1(t5, t4, t3, t2, t1, t0, t7, t6, w[18]);
    Step1(t4, t3, t2, t1, t0, t7, t6, t5, w[19]);
    Step1(t3, t2, t1, t0, t7, t6, t5, t4, w[20]);
    Step1(t2, t1, t0, t7, t6, t5, t4, t3, w[21]);
    Step1(t1, t0, t7, t6, t5, t4, t3, t2, w[22]);
    Step1(t0, t7, t6, t5, t4, t3, t2, t1, w[23]);
    Step1(t7, t6, t5, t4, t3, t2, t1, t0, w[24]);
    Step1(t6, t5, t4, t3, t2, t1, t0, t7, w[25]);
    Step1(t5, t4, t3, t2, t1, t0, t7, t6, w[26]);
    Step1(t4, t3, t2, t1, t0, t7, t6, t5, w[27]);
    Step1(t3, t2, t1, t0, t7, t6, t5, t4, w[28]);
    Step1(t2, t1, t0, t7, t6, t5, t4, t3, w[29]);
    Step1(t1, t0, t7, t6, t5, t4, t3, t2, w[30]);
    Step1(t0, t7, t6, t5, t4, t3, t2, t1, w[31]);
    // pass 2
    Step2(t7, t6, t5, t4, t3, t2, t1, t0, w[5], 0x452821E6u);
    // Pass 1 reads w[0]..w[31] in order, while passes 2 to 5 read the words in a fixed scrambled
    // order; in pass 2 every one of the 32 words appears exactly once.
    Step2(t6, t5, t4, t3, t2, t1, t0, t7, w[14], 0x38D01377u);
    Step2(t5, t4, t3, t2, t1, t0, t7, t6, w[26], 0xBE5466CFu);
    Step2(t4, t3, t2, t1, t0, t7, t6, t5, w[18], 0x34E90C6Cu);
    Step2(t3, t2, t1, t0, t7, t6, t5, t4, w[11], 0xC0AC29B7u);
    Step2(t2, t1, t0, t7, t6, t5, t4, t3, w[28], 0xC97C50DDu);
    Step2(t1, t0, t7, t6, t5, t4, t3, t2, w[7], 0x3F84D5B5u);
    Step2(t0, t7, t6, t5, t4, t3, t2, t1, w[16], 0xB5470917u);
    Step2(t7, t6, t5, t4, t3, t2, t1, t0, w[0], 0x9216D5D9u);
    Step2(t6, t5, t4, t3, t2, t1, t0, t7, w[23], 0x8979FB1Bu);
    Step2(t5, t4, t3, t2, t1, t0, t7, t6, w[20], 0xD1310BA6u);
    Step2(t4, t3, t2, t1, t0, t7, t6, t5, w[22], 0x98DFB5ACu);
    Step2(t3, t2, t1, t0, t7, t6, t5, t4, w[1], 0x2FFD72DBu);
    Step2(t2, t1, t0, t7, t6, t5, t4, t3, w[10], 0xD01ADFB7u);
    Step2(t1, t0, t7, t6, t5, t4, t3, t2, w[4], 0xB8E1AFEDu);
    Step2(t0, t7, t6, t5, t4, t3, t2, t1, w[8], 0x6A267E96u);
    Step2(t7, t6, t5, t4, t3, t2, t1, t0, w[30], 0xBA7C9045u);
    Step2(t6, t5, t4, t3, t2, t1, t0, t7, w[3], 0xF12C7F99u);
    Step2(t5, t4, t3, t2, t1, t0, t7, t6, w[21], 0x24A19947u);
    Step2(t4, t3, t2, t1, t0, t7, t6, t5, w[9], 0xB3916CF7u);
    Step2(t3, t2, t1, t0, t7, t6, t5, t4, w[17], 0x0801F2E2u);
    Step2(t2, t1, t0, t7, t6, t5, t4, t3, w[24], 0x858EFC16u);
    Step2(t1, t0, t7, t6, t5, t4, t3, t2, w[29], 0x636920D8u);
    Step2(t0, t7, t6, t5, t4, t3, t2, t1, w[6], 0x71574E69u);
    Step2(t7, t6, t5, t4, t3, t2, t1, t0, w[19], 0xA458FEA3u);
    Step2(t6, t5, t4, t3, t2, t1, t0, t7, w[12], 0xF4933D7Eu);
    Step2(t5, t4, t3, t2, t1, t0, t7, t6, w[15], 0x0D95748Fu);
    Step2(t4, t3, t2, t1, t0, t7, t6, t5, w[13], 0x728EB658u);
    Step2(t3, t2, t1, t0, t7, t6, t5, t4, w[2], 0x718BCD58u);
    Step2(t2, t1, t0, t7, t6, t5, t4, t3, w[25], 0x82154AEEu);
    Step2(t1, t0, t7, t6, t5, t4, t3, t2, w[31], 0x7B54A41Du);
    Step2(t0, t7, t6, t5, t4, t3, t2, t1, w[27], 0xC25A59B5u);
    // pass 3
    Step3(t7, t6, t5, t4, t3, t2, t1, t0, w[19], 0x9C30D539u);
    Step3(t6, t5, t4, t3, t2, t1, t0, t7, w[9], 0x2AF26013u);
    Step3(t5, t4, t3, t2, t1, t0, t7, t6, w[4], 0xC5D1B023u);
    Step3(t4, t3, t2, t1, t0, t7, t6, t5, w[20], 0x286085F0u);
    Step3(t3, t2, t1, t0, t7, t6, t5, t4, w[28], 0xCA417918u);
    Step3(t2, t1, t0, t7, t6, t5, t4, t3, w[17], 0xB8DB38EFu);
    Step3(t1, t0, t7, t6, t5, t4, t3, t2, w[8], 0x8E79DCB0u);
    Step3(t0, t7, t6, t5, t4, t3, t2, t1, w[22], 0x603A180Eu);
    Step3(t7, t6, t5, t4, t3, t2, t1, t0, w[29], 0x6C9E0E8Bu);
    Step3(t6, t5, t4, t3, t2, t1, t0, t7, w[14], 0xB01E8A3Eu);
    Step3(t5, t4, t3, t2, t1, t0, t7, t6, w[25], 0xD71577C1u);
    Step3(t4, t3, t2, t1, t0, t7, t6, t5, w[12], 0xBD314B27u);
    Step3(t3, t2, t1, t0, t7, t6, t5, t4, w[24], 0x78AF2FDAu);
    Step3(t2, t1, t0, t7, t6, t5, t4, t3, w[30], 0x55605C60u);
    Step3(t1, t0, t7, t6, t5, t4, t3, t2, w[16], 0xE65525F3u);
    Step3(t0, t7, t6, t5, t4, t3, t2, t1, w[26], 0xAA55AB94u);
    Step3(t7, t6, t5, t4, t3, t2, t1, t0, w[31], 0x57489862u);
    Step3(t6, t5, t4, t3, t2, t1, t0, t7, w[15], 0x63E81440u);
    Step3(t5, t4, t3, t2, t1, t0, t7, t6, w[7], 0x55CA396Au);
    Step3(t4, t3, t2, t1, t0, t7, t6, t5, w[3], 0x2AAB10B6u);
    Step3(t3, t2, t1, t0, t7, t6, t5, t4, w[1], 0xB4CC5C34u);
    Step3(t2, t1, t0, t7, t6, t5, t4, t3, w[0], 0x1141E8CEu);
    Step3(t1, t0, t7, t6, t5, t4, t3, t2, w[18], 0xA15486AFu);
    Step3(t0, t7, t6, t5, t4, t3, t2, t1, w[27], 0x7C72E993u);
    Step3(t7, t6, t5, t4, t3, t2, t1, t0, w[13], 0xB3EE1411u);
    Step3(t6, t5, t4, t3, t2, t1, t0, t7, w[6], 0x636FBC2Au);
    Step3(t5, t4, t3, t2, t1, t0, t7, t6, w[21], 0x2BA9C55Du);
    Step3(t4, t3, t2, t1, t0, t7, t6, t5, w[10], 0x741831F6u);
    Step3(t3, t2, t1, t0, t7, t6, t5, t4, w[23], 0xCE5C3E16u);
    Step3(t2, t1, t0, t7, t6, t5, t4, t3, w[11], 0x9B87931Eu);
    Step3(t1, t0, t7, t6, t5, t4, t3, t2, w[5], 0xAFD6BA33u);
    Step3(t0, t7, t6, t5, t4, t3, t2, t1, w[2], 0x6C24CF5Cu);
    // pass 4
    Step4(t7, t6, t5, t4, t3, t2, t1, t0, w[24], 0x7A325381u);
    Step4(t6, t5, t4, t3, t2, t1, t0, t7, w[4], 0x28958677u);
    Step4(t5, t4, t3, t2, t1, t0, t7, t6, w[0], 0x3B8F4898u);
    Step4(t4, t3, t2, t1, t0, t7, t6, t5, w[14], 0x6B4BB9AFu);
    Step4(t3, t2, t1, t0, t7, t6, t5, t4, w[2], 0xC4BFE81Bu);
    Step4(t2, t1, t0, t7, t6, t5, t4, t3, w[7], 0x66282193u);
    Step4(t1, t0, t7, t6, t5, t4, t3, t2, w[28], 0x61D809CCu);
    Step4(t0, t7, t6, t5, t4, t3, t2, t1, w[23], 0xFB21A991u);
    Step4(t7, t6, t5, t4, t3, t2, t1, t0, w[26], 0x487CAC60u);
    Step4(t6, t5, t4, t3, t2, t1, t0, t7, w[6], 0x5DEC8032u);
    Step4(t5, t4, t3, t2, t1, t0, t7, t6, w[30], 0xEF845D5Du);
    Step4(t4, t3, t2, t1, t0, t7, t6, t5, w[20], 0xE98575B1u);
    Step4(t3, t2, t1, t0, t7, t6, t5, t4, w[18], 0xDC262302u);
    Step4(t2, t1, t0, t7, t6, t5, t4, t3, w[25], 0xEB651B88u);
    Step4(t1, t0, t7, t6, t5, t4, t3, t2, w[19], 0x23893E81u);
    Step4(t0, t7, t6, t5, t4, t3, t2, t1, w[3], 0xD396ACC5u);
    Step4(t7, t6, t5, t4, t3, t2, t1, t0, w[22], 0x0F6D6FF3u);
    Step4(t6, t5, t4, t3, t2, t1, t0, t7, w[11], 0x83F44239u);
    Step4(t5, t4, t3, t2, t1, t0, t7, t6, w[31], 0x2E0B4482u);
    Step4(t4, t3, t2, t1, t0, t7, t6, t5, w[21], 0xA4842004u);
    Step4(t3, t2, t1, t0, t7, t6, t5, t4, w[8], 0x69C8F04Au);
    Step4(t2, t1, t0, t7, t6, t5, t4, t3, w[27], 0x9E1F9B5Eu);
    Step4(t1, t0, t7, t6, t5, t4, t3, t2, w[12], 0x21C66842u);
    Step4(t0, t7, t6, t5, t4, t3, t2, t1, w[9], 0xF6E96C9Au);
    Step4(t7, t6, t5, t4, t3, t2, t1, t0, w[1], 0x670C9C61u);
    Step4(t6, t5, t4, t3, t2, t1, t0, t7, w[29], 0xABD388F0u);
    Step4(t5, t4, t3, t2, t1, t0, t7, t6, w[5], 0x6A51A0D2u);
    Step4(t4, t3, t2, t1, t0, t7, t6, t5, w[15], 0xD8542F68u);
    Step4(t3, t2, t1, t0, t7, t6, t5, t4, w[17], 0x960FA728u);
    Step4(t2, t1, t0, t7, t6, t5, t4, t3, w[10], 0xAB5133A3u);
    Step4(t1, t0, t7, t6, t5, t4, t3, t2, w[16], 0x6EEF0B6Cu);
    Step4(t0, t7, t6, t5, t4, t3, t2, t1, w[13], 0x137A3BE4u);
    // pass 5
    Step5(t7, t6, t5, t4, t3, t2, t1, t0, w[27], 0xBA3BF050u);
    Step5(t6, t5, t4, t3, t2, t1, t0, t7, w[3], 0x7EFB2A98u);
    Step5(t5, t4, t3, t2, t1, t0, t7, t6, w[21], 0xA1F1651Du);
    Step5(t4, t3, t2, t1, t0, t7, t6, t5, w[26], 0x39AF0176u);
    Step5(t3, t2, t1, t0, t7, t6, t5, t4, w[17], 0x66CA593Eu);
    Step5(t2, t1, t0, t7, t6, t5, t4, t3, w[11], 0x82430E88u);
    Step5(t1, t0, t7, t6, t5, t4, t3, t2, w[20], 0x8CEE8619u);
    Step5(t0, t7, t6, t5, t4, t3, t2, t1, w[29], 0x456F9FB4u);
    Step5(t7, t6, t5, t4, t3, t2, t1, t0, w[19], 0x7D84A5C3u);
    Step5(t6, t5, t4, t3, t2, t1, t0, t7, w[0], 0x3B8B5EBEu);
    Step5(t5, t4, t3, t2, t1, t0, t7, t6, w[12], 0xE06F75D8u);
    Step5(t4, t3, t2, t1, t0, t7, t6, t5, w[7], 0x85C12073u);
    Step5(t3, t2, t1, t0, t7, t6, t5, t4, w[13], 0x401A449Fu);
    Step5(t2, t1, t0, t7, t6, t5, t4, t3, w[8], 0x56C16AA6u);
    Step5(t1, t0, t7, t6, t5, t4, t3, t2, w[31], 0x4ED3AA62u);
    Step5(t0, t7, t6, t5, t4, t3, t2, t1, w[10], 0x363F7706u);
    Step5(t7, t6, t5, t4, t3, t2, t1, t0, w[5], 0x1BFEDF72u);
    Step5(t6, t5, t4, t3, t2, t1, t0, t7, w[9], 0x429B023Du);
    Step5(t5, t4, t3, t2, t1, t0, t7, t6, w[14], 0x37D0D724u);
    Step5(t4, t3, t2, t1, t0, t7, t6, t5, w[30], 0xD00A1248u);
    Step5(t3, t2, t1, t0, t7, t6, t5, t4, w[18], 0xDB0FEAD3u);
    Step5(t2, t1, t0, t7, t6, t5, t4, t3, w[6], 0x49F1C09Bu);
    Step5(t1, t0, t7, t6, t5, t4, t3, t2, w[28], 0x075372C9u);
    Step5(t0, t7, t6, t5, t4, t3, t2, t1, w[24], 0x80991B7Bu);
    Step5(t7, t6, t5, t4, t3, t2, t1, t0, w[2], 0x25D479D8u);
    Step5(t6, t5, t4, t3, t2, t1, t0, t7, w[23], 0xF6E8DEF7u);
    Step5(t5, t4, t3, t2, t1, t0, t7, t6, w[16], 0xE3FE501Au);
    Step5(t4, t3, t2, t1, t0, t7, t6, t5, w[22], 0xB6794C3Bu);
    Step5(t3, t2, t1, t0, t7, t6, t5, t4, w[4], 0x976CE0BDu);
    Step5(t2, t1, t0, t7, t6, t5, t4, t3, w[1], 0x04C006BAu);
    Step5(t1, t0, t7, t6, t5, t4, t3, t2, w[25], 0xC1A94FB6u);
    Step5(t0, t7, t6, t5, t4, t3, t2, t1, w[15], 0x409F60C4u);

    // The working values are added back into the state from before the block, modulo 2^32, and the
    // result becomes the chaining value for the next block.
    fD[0] += t0;
    fD[1] += t1;
    fD[2] += t2;
    fD[3] += t3;
    fD[4] += t4;
    fD[5] += t5;
    fD[6] += t6;
    fD[7] += t7;
  }
  // Only the words of the last block remain in w at this point; the wipe covers them all at once
  // instead of once per block.
  SecureFill(w, 0, sizeof w);
}

// The pad byte, zeros up to byte 118 of a block, then the closing field:
// version 1, five passes and the digest length in two bytes, and the bit
// count as a little-endian 64-bit number.
void HavalCore::Finish(std::uint8_t* buffer, std::size_t count, std::uint64_t bits, int hashBits,
                       std::uint8_t* digest) noexcept {
  // The digest width is written as a 10-bit field: its low two bits go into the top of byte 118
  // and the rest into byte 119.
  const auto size = static_cast<unsigned>(hashBits);
  // count is the number of pending message bytes in buffer, and the pad byte goes right after
  // them. Bytes count + 1 to 117 are not written here, so they must already be zero.
  buffer[count] = fPad;
  // The tail occupies bytes 118 to 127. If the pad landed at 118 or later, this block is
  // compressed as it is and the zeroed buffer carries the tail in a second block. With count 120
  // the pad sits at 120 and two blocks are compressed; with count 117 everything fits in one.
  if (count >= 118) {
    Compress(buffer, 1);
    SecureFill(buffer, 0, kBlockBytes);
  }
  // For hashBits 256: (256 & 3) << 6 is 0, (5 << 3) | 1 gives 0x29, and byte 119 becomes 256 >> 2
  // = 64.
  buffer[118] = static_cast<std::uint8_t>(((size & 3u) << 6) | (5u << 3) | 1u);
  buffer[119] = static_cast<std::uint8_t>(size >> 2);
  // The 64-bit bit count is stored as two little-endian 32-bit halves, low half first.
  StoreLE32(buffer + 120, static_cast<u32>(bits));
  StoreLE32(buffer + 124, static_cast<u32>(bits >> 32));
  Compress(buffer, 1);
  // Folding runs after the last compression because it draws on the final state words that are not
  // output.
  Fold(hashBits);
  // size / 32 words are output: 160 bits gives five words, or 20 bytes.
  for (unsigned i = 0; i < size / 32; ++i) StoreLE32(digest + 4 * i, fD[i]);
}

// The output folding of the HAVAL reference for the shorter digests.
void HavalCore::Fold(int hashBits) noexcept {
  u32 t;
  // Only fD[0] up to fD[size/32 - 1] are output, and each case adds fields of the remaining words
  // into them. For 128, each kept word gains one byte from each of fD[4..7], rotated into place.
  // For 256 the default leaves fD unchanged.
  switch (hashBits) {
    case 128:
      t = (fD[7] & 0x000000FFu) | (fD[6] & 0xFF000000u) | (fD[5] & 0x00FF0000u) | (fD[4] & 0x0000FF00u);
      fD[0] += RotR32(t, 8);
      t = (fD[7] & 0x0000FF00u) | (fD[6] & 0x000000FFu) | (fD[5] & 0xFF000000u) | (fD[4] & 0x00FF0000u);
      fD[1] += RotR32(t, 16);
      t = (fD[7] & 0x00FF0000u) | (fD[6] & 0x0000FF00u) | (fD[5] & 0x000000FFu) | (fD[4] & 0xFF000000u);
      fD[2] += RotR32(t, 24);
      t = (fD[7] & 0xFF000000u) | (fD[6] & 0x00FF0000u) | (fD[5] & 0x0000FF00u) | (fD[4] & 0x000000FFu);
      fD[3] += t;
      break;
    // fD[5..7] are cut into 6- and 7-bit fields starting at bits 0, 6, 12, 19 and 25. The fields
    // are then shifted or rotated to line up before being added to fD[0..4].
    case 160:
      t = (fD[7] & 0x3Fu) | (fD[6] & (0x7Fu << 25)) | (fD[5] & (0x3Fu << 19));
      fD[0] += RotR32(t, 19);
      t = (fD[7] & (0x3Fu << 6)) | (fD[6] & 0x3Fu) | (fD[5] & (0x7Fu << 25));
      fD[1] += RotR32(t, 25);
      t = (fD[7] & (0x7Fu << 12)) | (fD[6] & (0x3Fu << 6)) | (fD[5] & 0x3Fu);
      fD[2] += t;
      t = (fD[7] & (0x3Fu << 19)) | (fD[6] & (0x7Fu << 12)) | (fD[5] & (0x3Fu << 6));
      fD[3] += t >> 6;
      t = (fD[7] & (0x7Fu << 25)) | (fD[6] & (0x3Fu << 19)) | (fD[5] & (0x7Fu << 12));
      fD[4] += t >> 12;
      break;
    // fD[6] and fD[7] supply 5- and 6-bit fields starting at bits 0, 5, 10, 16, 21 and 26, which
    // are added into fD[0..5].
    case 192:
      t = (fD[7] & 0x1Fu) | (fD[6] & (0x3Fu << 26));
      fD[0] += RotR32(t, 26);
      t = (fD[7] & (0x1Fu << 5)) | (fD[6] & 0x1Fu);
      fD[1] += t;
      t = (fD[7] & (0x3Fu << 10)) | (fD[6] & (0x1Fu << 5));
      fD[2] += t >> 5;
      t = (fD[7] & (0x1Fu << 16)) | (fD[6] & (0x3Fu << 10));
      fD[3] += t >> 10;
      t = (fD[7] & (0x1Fu << 21)) | (fD[6] & (0x1Fu << 16));
      fD[4] += t >> 16;
      t = (fD[7] & (0x3Fu << 26)) | (fD[6] & (0x1Fu << 21));
      fD[5] += t >> 21;
      break;
    // Only fD[7] lies beyond the seven kept words. It is split into 4- and 5-bit fields, with its
    // top five bits going to fD[0] and its bottom four to fD[6].
    case 224:
      fD[0] += (fD[7] >> 27) & 0x1Fu;
      fD[1] += (fD[7] >> 22) & 0x1Fu;
      fD[2] += (fD[7] >> 18) & 0x0Fu;
      fD[3] += (fD[7] >> 13) & 0x1Fu;
      fD[4] += (fD[7] >> 9) & 0x0Fu;
      fD[5] += (fD[7] >> 4) & 0x1Fu;
      fD[6] += fD[7] & 0x0Fu;
      break;
    default:
      break;
  }
}

void THaval::WriteHashSize(int bits) {
  // An unchanged width returns early. Any other request is rounded up to the next supported width,
  // and everything above 224 becomes 256: 100 gives 128, 200 gives 224 and 300 gives 256.
  if (bits == fHashSize) return;
  if (bits <= 128)
    fHashSize = 128;
  else if (bits <= 160)
    fHashSize = 160;
  else if (bits <= 192)
    fHashSize = 192;
  else if (bits <= 224)
    fHashSize = 224;
  else
    fHashSize = 256;
}

}  // namespace quelda::crypto
