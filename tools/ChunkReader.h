// Reading a file front to back in large chunks, the next chunks read ahead
// on a thread of their own while the caller works on the current one, and
// the chunks the caller is through with written behind on another.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "tools/Files.h"

namespace quelda::tools {

// Hands out a file's bytes from its current offset as a run of chunks:
// every chunk holds exactly ChunkSize() bytes except the last, which holds
// fewer (none when the size is a multiple of it). A chunk is the caller's
// to read and change in place until the next call of Next(); so a loop that
// stops after the first chunk shorter than ChunkSize() has seen every byte
// once, in order, with each chunk a whole number of any block size dividing
// 8192.
//
// A regular file with more than one chunk still to read is read ahead by a
// thread, up to kDepth chunks of kChunk bytes, with the kernel told the
// reading is sequential. Anything else (a pipe, a device, a file that fits
// in one chunk) is read when asked, kSmallChunk bytes at a time for a pipe
// or a device, so a slow writer's bytes come through as they arrive. The
// threads take no signals but the interrupt of tools/Interrupt.h and a
// SIGPIPE the program handles; the others keep going to the caller's thread.
//
// With a sink, each chunk goes to it, as the caller left it, once the
// caller is through with it: at the next call of Next() or at Finish(). When
// the file is read ahead, a second thread does the writing, so reading,
// work and writing overlap; otherwise the calls write it themselves.
//
// A read error is thrown by the Next() that would have returned the chunk it
// struck; a write error by the next Next() or Finish(). Destruction stops the
// reading and the writing (chunks not yet written are dropped), waits for the
// threads and wipes the buffers (they may hold a secret file's bytes).
class ChunkReader {
 public:
  static constexpr std::size_t kChunk = std::size_t{256} << 10;
  static constexpr std::size_t kSmallChunk = 8192;
  static constexpr int kDepth = 4;

  // The file must outlive the reader and must not be read by anyone else
  // meanwhile.
  explicit ChunkReader(File& file) : ChunkReader(file, nullptr) {}
  // The same, with the chunks written to `sink`, which must outlive the
  // reader and not be written by anyone else meanwhile.
  ChunkReader(File& file, File* sink);
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;
  ~ChunkReader();

  std::size_t ChunkSize() const noexcept { return fChunkSize; }

  // The next chunk (see above). Throws the read error (IoError) that struck
  // it, or a write error that struck an earlier chunk.
  std::span<std::uint8_t> Next();

  // Sends the chunk in hand to the sink and waits until every chunk is
  // written. Throws the first write error. Nothing to do without a sink.
  void Finish();

 private:
  std::uint8_t* Buffer(int slot) noexcept {
    return fBuffers.get() + static_cast<std::size_t>(slot) * fChunkSize;
  }
  void ReadAhead() noexcept;
  void WriteBehind() noexcept;
  // The chunk in hand goes to be written (or back to the reader, without a
  // sink); fMutex held.
  void GiveBack() noexcept;
  // Without threads: the chunk in hand goes to the sink, if any.
  void WriteHeld();

  File& fFile;
  File* fSink;
  std::size_t fChunkSize = kSmallChunk;
  int fSlots = 1;
  std::unique_ptr<std::uint8_t[]> fBuffers;  // fSlots chunks

  // Shared with the threads, under fMutex. A slot goes round: filled by the
  // reader, taken by the caller, given back, written, free again.
  std::mutex fMutex;
  std::condition_variable fFilledOrEnded;  // the reader has filled a slot or ended, or a write failed
  std::condition_variable fFreed;          // a slot is free again, or the caller is leaving
  std::condition_variable fGiven;          // a slot waits to be written, or the caller is leaving
  std::condition_variable fWritten;        // the writer has written a slot or failed
  std::size_t fSize[kDepth] = {};  // bytes in each filled slot
  int fFillAt = 0;          // the slot the reader fills next
  int fTakeAt = 0;          // the slot the caller takes next
  int fWriteAt = 0;         // the slot the writer writes next
  int fWaiting = 0;         // filled slots the caller has not taken
  int fToWrite = 0;         // slots given back and not yet written
  bool fHolding = false;    // the caller holds the slot before fTakeAt
  std::size_t fHeldSize = 0;  // its bytes, when read without a thread
  bool fEnded = false;      // the reader has filled its last slot, or failed
  bool fLeaving = false;    // the caller is going: the threads stop
  std::exception_ptr fError;       // the read error
  std::exception_ptr fWriteError;  // the first write error
  std::thread fThread;
  std::thread fWriter;
};

// Hands a chunk to f piece by piece, kPieceBytes at a time (the last piece
// may be shorter), first asking the CPU to fetch the next piece into its
// cache: a chunk the read-ahead thread filled on another core then comes
// over while f works, instead of line by line as f reaches it. Every piece
// but the last is a whole number of any block size dividing 8192.
inline constexpr std::size_t kPieceBytes = 16384;

template <class F>
void InPieces(std::span<std::uint8_t> chunk, F&& f) {
  auto fetch = [](const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; i += 64) __builtin_prefetch(p + i, 1);
  };
  std::uint8_t* at = chunk.data();
  std::size_t left = chunk.size();
  fetch(at, std::min(left, kPieceBytes));
  while (left > 0) {
    const std::size_t n = std::min(left, kPieceBytes);
    fetch(at + n, std::min(left - n, kPieceBytes));
    f(std::span<std::uint8_t>(at, n));
    at += n;
    left -= n;
  }
}

}  // namespace quelda::tools
