// Internal to the age files: the payload after the header, in chunks of
// 64 KiB sealed with ChaCha20-Poly1305 under the key HKDF derives from the
// file key and the payload nonce, kBatch chunks at a time on two threads.
#pragma once

#include <signal.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "tools/AgeArmor.h"
#include "tools/AgeFormat.h"
#include "tools/AgeHeader.h"
#include "tools/Files.h"
#include "tools/Job.h"

namespace quelda::tools::age {

// A thread that takes no signals: they keep going to the caller's thread.
template <class F>
std::thread ThreadWithoutSignals(F&& f) {
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  struct Restore {
    sigset_t& old;
    ~Restore() { ::pthread_sigmask(SIG_SETMASK, &old, nullptr); }
  } restore{old};
  return std::thread(std::forward<F>(f));
}

// A second thread that takes chunks of a batch while the caller works
// through the same batch: each takes the next chunk not yet taken, so the
// caller waits for the helper only while it holds a chunk, never for a
// helper that the system has not run yet (on a busy machine that matters).
// The thread takes no signals.
class ChunkHelper {
 public:
  ChunkHelper();
  ChunkHelper(const ChunkHelper&) = delete;
  ChunkHelper& operator=(const ChunkHelper&) = delete;
  ~ChunkHelper();

  // Runs f(i) for every i in [0, n), here and on the helper; f must not throw.
  void ForEach(std::size_t n, const std::function<void(std::size_t)>& f);

 private:
  void Help();

  std::mutex fMutex;
  std::condition_variable fWork, fDone;
  const std::function<void(std::size_t)>* fJob = nullptr;
  std::size_t fNext = 0, fCount = 0, fFinished = 0;
  bool fStop = false;
  std::thread fThread;
};

// Seals the plaintext written to it into chunks and passes them to a sink.
// Chunks are gathered kBatch at a time, each at its place in the sealed
// stream, sealed in place on two threads and written together. A batch is
// sealed only once a byte beyond it has come, so the last chunk, the one
// that carries the flag, is known: full when the plaintext is a non-empty
// multiple of 64 KiB, empty only when the whole plaintext is.
class PayloadSealer {
 public:
  PayloadSealer(Sink& sink, const Secret<kKeyBytes>& key);
  PayloadSealer(const PayloadSealer&) = delete;
  PayloadSealer& operator=(const PayloadSealer&) = delete;
  ~PayloadSealer();

  void Write(const std::uint8_t* p, std::size_t n);
  void Finish();

 private:
  // Seals the first `count` chunks of the buffer; with `last`, the final one
  // holds what is left and carries the flag.
  void Seal(std::size_t count, bool last);

  Sink& fSink;
  const Secret<kKeyBytes>& fKey;
  std::unique_ptr<std::uint8_t[]> fBuffer;
  ChunkHelper fHelper;
  std::size_t fFill = 0;  // plaintext bytes held, chunk i at i * kSealedChunk
  std::uint64_t fCounter = 0;
};

// Opens the payload after the header: the nonce, then the chunks, kBatch at
// a time on two threads, each chunk authenticated before it is written; the
// plaintext of one batch is written behind while the next is read and
// opened. The last chunk is the one the file ends with (a full one when the
// file ends right after it); anything cut, added, repeated or changed fails
// to open.
void OpenPayload(Reader& reader, const Secret<kFileKeyBytes>& fileKey, File& out, const JobControl& control,
                 ProgressThrottle& progress, std::uint64_t total);

}  // namespace quelda::tools::age
