#include "tools/ChunkReader.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/CryptoBase.h"

namespace quelda::tools {

ChunkReader::ChunkReader(File& file) : fFile(file) {
  struct stat st {};
  bool ahead = false;
  if (::fstat(fFile.Fd(), &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(fFile.Fd(), 0, SEEK_CUR);
    const std::uint64_t left = at >= 0 && st.st_size > at ? static_cast<std::uint64_t>(st.st_size - at) : 0;
    if (left >= kChunk) {
      ahead = true;
      fChunkSize = kChunk;
      fSlots = kDepth;
      ::posix_fadvise(fFile.Fd(), at >= 0 ? at : 0, 0, POSIX_FADV_SEQUENTIAL);
    } else {
      // One read takes it all, with room to see the end.
      fChunkSize = static_cast<std::size_t>(left / kSmallChunk + 1) * kSmallChunk;
    }
  }
  fBuffers = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(fSlots) * fChunkSize);
  if (!ahead) return;

  // The thread starts with every signal blocked, so a stop signal still
  // interrupts the caller's thread.
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    fThread = std::thread([this] { ReadAhead(); });
  } catch (...) {
    fSlots = 1;  // no thread to be had: read when asked, in the same chunks
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

ChunkReader::~ChunkReader() {
  if (fThread.joinable()) {
    {
      std::lock_guard lock(fMutex);
      fLeaving = true;
    }
    fFreed.notify_all();
    fThread.join();
  }
  crypto::SecureFill(fBuffers.get(), 0, static_cast<std::size_t>(fSlots) * fChunkSize);
}

std::span<std::uint8_t> ChunkReader::Next() {
  if (!fThread.joinable()) return {fBuffers.get(), fFile.Read(fBuffers.get(), fChunkSize)};

  std::unique_lock lock(fMutex);
  if (fHolding) {
    fHolding = false;
    fFreed.notify_one();
  }
  fFilledOrEnded.wait(lock, [this] { return fWaiting > 0 || fEnded; });
  if (fWaiting == 0) {
    if (fError) std::rethrow_exception(fError);
    return {};  // asked again after the last chunk
  }
  const int slot = fTakeAt;
  fTakeAt = (fTakeAt + 1) % fSlots;
  --fWaiting;
  fHolding = true;
  return {Buffer(slot), fSize[slot]};
}

void ChunkReader::ReadAhead() noexcept {
  for (;;) {
    int slot;
    {
      std::unique_lock lock(fMutex);
      fFreed.wait(lock, [this] { return fLeaving || fWaiting + (fHolding ? 1 : 0) < fSlots; });
      if (fLeaving) return;
      slot = fFillAt;
    }
    std::size_t n = 0;
    std::exception_ptr error;
    try {
      n = fFile.Read(Buffer(slot), fChunkSize);
    } catch (...) {
      error = std::current_exception();
    }
    bool ended;
    {
      std::lock_guard lock(fMutex);
      if (error) {
        fError = error;
        fEnded = true;
      } else {
        fSize[slot] = n;
        fFillAt = (slot + 1) % fSlots;
        ++fWaiting;
        fEnded = n < fChunkSize;
      }
      ended = fEnded;
    }
    fFilledOrEnded.notify_one();
    if (ended) return;
  }
}

}  // namespace quelda::tools
