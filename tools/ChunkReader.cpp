/*
 * Reads a file in chunks through a ring of buffer slots that one mutex guards. The constructor
 * picks the chunk size and slot count. When a regular file has at least one full chunk left, it
 * starts a read-ahead thread and, with a sink, a write-behind thread. Next hands a filled slot to
 * the caller, and GiveBack passes the previous slot to the writer, or back to the reader when
 * there is no sink. Finish waits until the writer has caught up. Without threads, each call writes
 * the held chunk and then reads the next one into the single buffer.
 */
#include "tools/ChunkReader.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "crypto/CryptoBase.h"
#include "tools/Files.h"
#include "tools/Interrupt.h"

namespace quelda::tools {

ChunkReader::ChunkReader(File& file, File* sink) : fFile(file), fSink(sink) {
  struct stat st {};
  bool ahead = false;
  if (::fstat(fFile.Fd(), &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(fFile.Fd(), 0, SEEK_CUR);
    // For example, a 1,000,000-byte file at offset 0 leaves 1,000,000 bytes, at least kChunk
    // (262,144), so it is read ahead. A smaller remainder of 10,000 gets a chunk of
    // (10000/8192+1)*8192 = 16,384 bytes, so the one read returns fewer bytes than the chunk size
    // and shows the end. A pipe or device keeps kSmallChunk and one slot.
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
  // Read-ahead uses 4 × 256 KiB; otherwise there is one chunk.
  fBuffers = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(fSlots) * fChunkSize);
  if (!ahead) return;

  // The threads start with every signal blocked, so a stop signal still
  // interrupts the caller's thread; they take only the signal that ends
  // their own waits when the program is to stop (tools/Interrupt.h) and,
  // where the program handles it, SIGPIPE: a closed output pipe is then
  // reported as on any other thread.
  sigset_t all, old;
  ::sigfillset(&all);
  ::sigdelset(&all, kInterruptSignal);
  struct sigaction pipeAction {};
  // SIGPIPE is let through only when its disposition is not the default.
  if (::sigaction(SIGPIPE, nullptr, &pipeAction) == 0 && pipeAction.sa_handler != SIG_DFL) {
    ::sigdelset(&all, SIGPIPE);
  }
  ::pthread_sigmask(SIG_BLOCK, &all, &old);
  // The writer starts first. If the reader cannot start, the writer is stopped and joined, and
  // fLeaving is reset so the threadless path of Next and Finish can run.
  try {
    if (fSink != nullptr) fWriter = std::thread([this] { WriteBehind(); });
    fThread = std::thread([this] { ReadAhead(); });
  } catch (...) {
    // No threads to be had: read and write when asked, in the same chunks.
    if (fWriter.joinable()) {
      {
        std::lock_guard lock(fMutex);
        fLeaving = true;
      }
      fGiven.notify_all();
      fWriter.join();
      fLeaving = false;
    }
    fSlots = 1;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// fLeaving is checked before any pending work, so the writer drops the chunks it has not yet
// written.
ChunkReader::~ChunkReader() {
  if (fThread.joinable() || fWriter.joinable()) {
    {
      std::lock_guard lock(fMutex);
      fLeaving = true;
    }
    fFreed.notify_all();
    fGiven.notify_all();
    if (fThread.joinable()) fThread.join();
    if (fWriter.joinable()) fWriter.join();
  }
  crypto::SecureFill(fBuffers.get(), 0, static_cast<std::size_t>(fSlots) * fChunkSize);
}

// While the sink has not written the slot, it counts in fToWrite, so the reader cannot refill it.
void ChunkReader::GiveBack() noexcept {
  if (!fHolding) return;
  fHolding = false;
  if (fSink != nullptr) {
    ++fToWrite;
    fGiven.notify_one();
  } else {
    fFreed.notify_one();
  }
}

void ChunkReader::WriteHeld() {
  // fHolding is cleared before the write, so a write that throws is not tried again.
  const bool holding = std::exchange(fHolding, false);
  if (holding && fSink != nullptr) fSink->Write(fBuffers.get(), fHeldSize);
}

std::span<std::uint8_t> ChunkReader::Next() {
  if (!fThread.joinable()) {
    WriteHeld();
    // This read overwrites the only buffer, which is why the held chunk is written first.
    fHeldSize = fFile.Read(fBuffers.get(), fChunkSize);
    fHolding = true;
    return {fBuffers.get(), fHeldSize};
  }

  std::unique_lock lock(fMutex);
  GiveBack();
  fFilledOrEnded.wait(lock, [this] { return fWaiting > 0 || fEnded || fWriteError; });
  // A write error is thrown even when filled chunks are waiting.
  if (fWriteError) std::rethrow_exception(fWriteError);
  // Chunks filled before a read error are still handed out; the error is thrown only when none are
  // left.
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

void ChunkReader::Finish() {
  if (!fThread.joinable()) {
    WriteHeld();
    return;
  }
  std::unique_lock lock(fMutex);
  GiveBack();
  if (fSink == nullptr) return;
  fWritten.wait(lock, [this] { return fToWrite == 0 || fWriteError; });
  if (fWriteError) std::rethrow_exception(fWriteError);
}

void ChunkReader::ReadAhead() noexcept {
  for (;;) {
    int slot;
    {
      std::unique_lock lock(fMutex);
      // Slots in use are those waiting, held or being written. With 4 slots, 2 waiting, 1 held and
      // 1 to write make 4, so the reader waits.
      fFreed.wait(lock, [this] { return fLeaving || fWaiting + (fHolding ? 1 : 0) + fToWrite < fSlots; });
      if (fLeaving) return;
      slot = fFillAt;
    }
    std::size_t n = 0;
    std::exception_ptr error;
    try {
      // The read runs with the mutex released, so the caller and the writer carry on meanwhile.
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
        // Any short read, including 0 bytes, is the last. A file whose size is a multiple of the
        // chunk size ends with an empty chunk.
        fEnded = n < fChunkSize;
      }
      ended = fEnded;
    }
    fFilledOrEnded.notify_one();
    if (ended) return;
  }
}

void ChunkReader::WriteBehind() noexcept {
  for (;;) {
    int slot;
    {
      std::unique_lock lock(fMutex);
      fGiven.wait(lock, [this] { return fLeaving || fToWrite > 0; });
      if (fLeaving) return;
      // Slots are given back in the order they were taken, so the write index follows the same
      // ring order.
      slot = fWriteAt;
    }
    std::exception_ptr error;
    try {
      fSink->Write(Buffer(slot), fSize[slot]);
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(fMutex);
      if (error) {
        // After an error, fToWrite is left as it is; Finish's wait ends on fWriteError instead,
        // and the notify below wakes a waiting Next so it can throw.
        fWriteError = error;
      } else {
        fWriteAt = (slot + 1) % fSlots;
        --fToWrite;
      }
    }
    fWritten.notify_all();
    if (error) {
      fFilledOrEnded.notify_all();
      return;
    }
    fFreed.notify_one();
  }
}

}  // namespace quelda::tools
