// Reading a file front to back in large chunks, the next chunks read ahead
// on a thread of their own while the caller works on the current one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "tools/Platform.h"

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
// thread takes no signals; they keep going to the caller's thread.
//
// A read error is thrown by the Next() that would have returned the chunk it
// struck. Destruction stops the reading, waits for the thread and wipes the
// buffers (they may hold a secret file's bytes).
class ChunkReader {
 public:
  static constexpr std::size_t kChunk = std::size_t{256} << 10;
  static constexpr std::size_t kSmallChunk = 8192;
  static constexpr int kDepth = 3;

  // The file must outlive the reader and must not be read by anyone else
  // meanwhile.
  explicit ChunkReader(File& file);
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;
  ~ChunkReader();

  std::size_t ChunkSize() const noexcept { return fChunkSize; }

  // The next chunk (see above). Throws the read error (IoError) that struck it.
  std::span<std::uint8_t> Next();

 private:
  std::uint8_t* Buffer(int slot) noexcept {
    return fBuffers.get() + static_cast<std::size_t>(slot) * fChunkSize;
  }
  void ReadAhead() noexcept;

  File& fFile;
  std::size_t fChunkSize = kSmallChunk;
  int fSlots = 1;
  std::unique_ptr<std::uint8_t[]> fBuffers;  // fSlots chunks

  // Shared with the reading thread, under fMutex.
  std::mutex fMutex;
  std::condition_variable fFilledOrEnded;  // the reader has filled a slot or ended
  std::condition_variable fFreed;          // the caller has given a slot back or is leaving
  std::size_t fSize[kDepth] = {};  // bytes in each filled slot
  int fFillAt = 0;          // the slot the reader fills next
  int fTakeAt = 0;          // the slot the caller takes next
  int fWaiting = 0;         // filled slots the caller has not taken
  bool fHolding = false;    // the caller holds the slot before fTakeAt
  bool fEnded = false;      // the reader has filled its last slot, or failed
  bool fLeaving = false;    // the caller is going: the reader stops
  std::exception_ptr fError;
  std::thread fThread;
};

}  // namespace quelda::tools
