/*
 * Seals and opens the chunked payload. PayloadSealer lays plaintext out in one buffer at
 * sealed-chunk spacing, seals each batch in place and passes it to its sink. OpenPayload reads
 * sealed batches, opens them into one of two plaintext buffers and hands that buffer to
 * WriteBehind. Both use ChunkHelper to split a batch's chunks between the calling thread and one
 * helper thread. Both use ChunkNonce to tie each chunk to its counter and to its last-chunk flag.
 * A batch is flagged last only once nothing follows it, so the sealer keeps one chunk in reserve
 * and the opener reads one byte ahead.
 */
#include "tools/AgePayload.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "tools/Hkdf.h"

namespace quelda::tools::age {
namespace {

// The nonce of chunk `counter`: the counter big-endian in 11 bytes, then 1 on
// the last chunk and 0 on every other.
void ChunkNonce(std::uint64_t counter, bool last, std::uint8_t (&nonce)[12]) {
  std::memset(nonce, 0, sizeof nonce);
  // Bytes 3 to 10 take the counter, low byte at index 10, and bytes 0 to 2 stay zero. A counter of
  // 0x0102 gives nonce[9] = 0x01 and nonce[10] = 0x02.
  for (int i = 10; i >= 3; --i, counter >>= 8) nonce[i] = static_cast<std::uint8_t>(counter);
  nonce[11] = last ? 1 : 0;
}

// Writes one buffer on a thread of its own while the caller fills the next;
// writes keep their order. The thread takes no signals.
class WriteBehind {
 public:
  // fThread is declared after every other member, so the mutex, the condition variable and the
  // fields are all built before WriteGiven starts.
  explicit WriteBehind(File& out) : fOut(out), fThread(ThreadWithoutSignals([this] { WriteGiven(); })) {}
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  ~WriteBehind() {
    {
      std::unique_lock lock(fMutex);
      // The write in hand ends before the stop, so its bytes are never freed under it. An error
      // that no Wait collected is dropped here.
      fChanged.wait(lock, [this] { return fData == nullptr; });
      fStop = true;
    }
    fChanged.notify_all();
    fThread.join();
  }

  // Waits for the write in hand (throwing its error), then starts this one;
  // the bytes must stay until the next Write or Wait.
  void Write(const std::uint8_t* p, std::size_t n) {
    Wait();
    // Nothing is handed over for an empty write, since the thread wakes only when fData is set.
    if (n == 0) return;
    {
      std::lock_guard lock(fMutex);
      fData = p;
      fSize = n;
    }
    fChanged.notify_all();
  }

  // Waits until everything given is written; throws the first write error.
  void Wait() {
    std::unique_lock lock(fMutex);
    fChanged.wait(lock, [this] { return fData == nullptr; });
    // fError is exchanged to null, so each error is thrown exactly once.
    if (fError) std::rethrow_exception(std::exchange(fError, nullptr));
  }

 private:
  void WriteGiven() {
    std::unique_lock lock(fMutex);
    for (;;) {
      fChanged.wait(lock, [this] { return fStop || fData != nullptr; });
      if (fStop) return;
      // The mutex is released for the slow write. A Wait still blocks, because fData stays set
      // until the write ends.
      lock.unlock();
      std::exception_ptr error;
      try {
        fOut.Write(fData, fSize);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      fError = error;
      fData = nullptr;
      fChanged.notify_all();
    }
  }

  File& fOut;
  std::mutex fMutex;
  std::condition_variable fChanged;
  const std::uint8_t* fData = nullptr;
  std::size_t fSize = 0;
  bool fStop = false;
  std::exception_ptr fError;
  std::thread fThread;
};

}  // namespace

ChunkHelper::ChunkHelper() : fThread(ThreadWithoutSignals([this] { Help(); })) {}

ChunkHelper::~ChunkHelper() {
  {
    std::lock_guard lock(fMutex);
    fStop = true;
  }
  fWork.notify_one();
  fThread.join();
}

void ChunkHelper::ForEach(std::size_t n, const std::function<void(std::size_t)>& f) {
  {
    std::lock_guard lock(fMutex);
    // f is held by address. It stays valid because ForEach returns only after every index has
    // finished.
    fJob = &f;
    fNext = 0;
    fCount = n;
    fFinished = 0;
  }
  fWork.notify_one();
  std::unique_lock lock(fMutex);
  // The caller takes indices itself, so a batch ends even when the helper never gets scheduled.
  while (fNext < fCount) {
    const std::size_t i = fNext++;
    lock.unlock();
    f(i);
    lock.lock();
    ++fFinished;
  }
  // Only the helper notifies fDone. If the caller finished the last index, the predicate already
  // holds, and n of 0 returns at once.
  fDone.wait(lock, [this] { return fFinished == fCount; });
  fJob = nullptr;
  fCount = 0;
}

void ChunkHelper::Help() {
  std::unique_lock lock(fMutex);
  for (;;) {
    // Work is checked with fNext < fCount, so a helper that wakes after the caller took every
    // index goes back to sleep.
    fWork.wait(lock, [this] { return fStop || (fJob != nullptr && fNext < fCount); });
    if (fStop) return;
    const std::size_t i = fNext++;
    const std::function<void(std::size_t)>* job = fJob;
    lock.unlock();
    (*job)(i);
    lock.lock();
    if (++fFinished == fCount) fDone.notify_one();
  }
}

PayloadSealer::PayloadSealer(Sink& sink, const Secret<kKeyBytes>& key)
    : fSink(sink), fKey(key), fBuffer(new std::uint8_t[(kBatch + 1) * kSealedChunk]) {}
PayloadSealer::~PayloadSealer() { sodium_memzero(fBuffer.get(), (kBatch + 1) * kSealedChunk); }

void PayloadSealer::Write(const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    // The buffer is sealed only when it holds kBatch + 1 chunks and more bytes arrive. A plaintext
    // ending exactly there keeps its last chunk for Finish to flag.
    if (fFill == (kBatch + 1) * kChunk) {
      Seal(kBatch, false);
      // The spare chunk moves to the front and becomes the first chunk of the next batch.
      std::memcpy(fBuffer.get(), fBuffer.get() + kBatch * kSealedChunk, kChunk);
      fFill = kChunk;
    }
    const std::size_t at = fFill % kChunk;
    const std::size_t k = std::min(n, kChunk - at);
    std::memcpy(fBuffer.get() + fFill / kChunk * kSealedChunk + at, p, k);
    fFill += k;
    p += k;
    n -= k;
  }
}

void PayloadSealer::Finish() {
  // fFill of 0 still gives one chunk: count is 1 and Seal's lastBytes is 0, so the chunk holds
  // only a tag. fFill of 2.5 chunks gives a count of 3.
  Seal(fFill == 0 ? 1 : (fFill + kChunk - 1) / kChunk, true);
  fFill = 0;
}

void PayloadSealer::Seal(std::size_t count, bool last) {
  // Continuing that example, count 3 gives lastBytes of half a chunk. Chunks of a batch that is
  // not last are always full.
  const std::size_t lastBytes = last ? fFill - (count - 1) * kChunk : kChunk;
  fHelper.ForEach(count, [&](std::size_t i) {
    const bool final = last && i + 1 == count;
    std::uint8_t nonce[12];
    ChunkNonce(fCounter + i, final, nonce);
    std::uint8_t* chunk = fBuffer.get() + i * kSealedChunk;
    const std::size_t n = final ? lastBytes : kChunk;
    // The ciphertext overwrites the plaintext in place, and the tag goes right after it at chunk +
    // n.
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(chunk, chunk + n, nullptr, chunk, n, nullptr, 0,
                                                       nullptr, nonce, fKey.data());
  });
  // The counter carries on across batches, so every chunk of a payload gets its own nonce.
  fCounter += count;
  fSink.Write(fBuffer.get(), (count - 1) * kSealedChunk + lastBytes + kTagBytes);
}

void OpenPayload(Reader& reader, const Secret<kFileKeyBytes>& fileKey, File& out, const JobControl& control,
                 ProgressThrottle& progress, std::uint64_t total) {
  std::uint8_t nonce[kNonceBytes];
  if (reader.Read(nonce, kNonceBytes) != kNonceBytes) Damaged(kCut);
  Secret<kKeyBytes> key;
  HkdfSha256(fileKey.span(), nonce, "payload", key.bytes);

  const std::size_t batchBytes = kBatch * kSealedChunk;
  const std::size_t plainBatch = kBatch * kChunk;
  // The extra byte shows whether anything follows, and that decides whether this batch holds the
  // last chunk.
  std::unique_ptr<std::uint8_t[]> sealedBuffer(new std::uint8_t[batchBytes + 1]);
  // The two plaintext halves alternate by turn, so one batch is opened while the previous one is
  // still being written.
  std::unique_ptr<std::uint8_t[]> plainBuffers(new std::uint8_t[2 * plainBatch]);
  struct Wiper {
    std::uint8_t* p;
    std::size_t n;
    ~Wiper() { sodium_memzero(p, n); }
  } wipeSealed{sealedBuffer.get(), batchBytes + 1}, wipePlain{plainBuffers.get(), 2 * plainBatch};

  // Locals are destroyed in reverse order, so the writer waits for its pending write before the
  // Wipers zero the buffer it is reading.
  WriteBehind writer(out);  // goes before the buffers are wiped
  ChunkHelper helper;
  std::uint64_t counter = 0;
  std::uint64_t done = 0;
  std::size_t carried = 0;  // a byte read ahead of the batch before
  for (int turn = 0;; turn ^= 1) {
    if (control.StopRequested()) return;
    std::uint8_t* const sealed = sealedBuffer.get();
    std::uint8_t* const plain = plainBuffers.get() + turn * plainBatch;
    const std::size_t n = carried + reader.Read(sealed + carried, batchBytes + 1 - carried);
    // Example: a carried byte and a read of nothing give n of 1, so count is 1 and rest is 1. That
    // is shorter than a tag, and the check below rejects it as cut.
    const bool last = n <= batchBytes;
    const std::size_t bytes = last ? n : batchBytes;
    std::size_t count = bytes / kSealedChunk;
    const std::size_t rest = bytes % kSealedChunk;
    if (last && rest > 0) ++count;
    if (count == 0) Damaged(kCut);  // no last chunk
    if (last && rest > 0 && rest < kTagBytes) Damaged(kCut);
    // An empty last chunk only ends an empty plaintext.
    if (last && rest == kTagBytes && counter + count > 1) Damaged(kBadChunk);

    auto sealedSize = [&](std::size_t i) { return last && i + 1 == count && rest > 0 ? rest : kSealedChunk; };
    // The flags are char rather than bool because vector<bool> packs bits, and two threads setting
    // neighbouring entries would race.
    std::vector<char> failed(count, 0);
    helper.ForEach(count, [&](std::size_t i) {
      std::uint8_t chunkNonce[12];
      ChunkNonce(counter + i, last && i + 1 == count, chunkNonce);
      const std::uint8_t* chunk = sealed + i * kSealedChunk;
      const std::size_t size = sealedSize(i) - kTagBytes;
      failed[i] = crypto_aead_chacha20poly1305_ietf_decrypt_detached(plain + i * kChunk, nullptr, chunk, size,
                                                                     chunk + size, nullptr, 0, chunkNonce,
                                                                     key.data()) != 0;
    });
    // The chunks before the first that fails are written (only a stream
    // keeps them; a file is dropped).
    std::size_t good = 0, plainBytes = 0;
    for (; good < count && !failed[good]; ++good) plainBytes += sealedSize(good) - kTagBytes;
    writer.Write(plain, plainBytes);
    if (good < count) {
      // The good prefix is flushed first. A write error from that flush is thrown instead of the
      // damage.
      writer.Wait();
      Damaged(kBadChunk);
    }

    counter += count;
    done += bytes;
    progress.Report(done, total);
    if (last) {
      writer.Wait();
      return;
    }
    // The byte read ahead becomes the first byte of the next batch.
    sealed[0] = sealed[batchBytes];
    carried = 1;
  }
}

}  // namespace quelda::tools::age
