/*
 * Tests ChunkReader, which hands out a File's bytes through Next() as spans of ChunkSize() bytes,
 * ending with a shorter last span. It reads ahead for large files and uses small chunks for pipes.
 * Given a sink File, it writes out each chunk after the caller has changed it in place, and
 * Finish() completes that writing. Read and write errors reach the caller as IoError from Next()
 * or Finish().
 */
#include "tools/ChunkReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/TempDir.h"

namespace quelda::tools {
namespace {

using test::Pattern;
using test::TempDir;
using test::WriteFile;

constexpr std::size_t kChunk = ChunkReader::kChunk;

TEST(ChunkReader, HandsOutEveryByteInWholeChunksThenAShortLast) {
  TempDir dir;
  // The sizes sit on either side of 8192, of one chunk, and of the read-ahead depth in chunks,
  // plus zero.
  const std::size_t sizes[] = {0, 1, 8191, 8192, 40000, kChunk - 1, kChunk, kChunk + 1,
                               ChunkReader::kDepth * kChunk + 5, (ChunkReader::kDepth + 2) * kChunk};
  for (std::size_t n : sizes) {
    const std::string bytes = Pattern(n, static_cast<unsigned>(n));
    WriteFile(dir / "f", bytes);
    for (std::size_t skip : {std::size_t{0}, std::size_t{32}}) {
      // A file shorter than the skip cannot be read past it.
      if (skip > n) continue;
      SCOPED_TRACE(testing::Message() << "n=" << n << " skip=" << skip);
      File f = File::OpenRead(dir / "f");
      std::string skipped(skip, '\0');
      // Reading 32 bytes first checks that the reader starts at the File's current offset, not at
      // zero.
      f.ReadExact(skipped.data(), skip);

      ChunkReader reader(f);
      ASSERT_EQ(reader.ChunkSize() % 8192, 0u);
      std::string seen;
      for (;;) {
        const std::span<std::uint8_t> chunk = reader.Next();
        seen.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        // A file of exactly whole chunks ends with an empty chunk. For example, n = kChunk gives
        // one full chunk, then one of size 0.
        if (chunk.size() < reader.ChunkSize()) break;
        ASSERT_EQ(chunk.size(), reader.ChunkSize());
      }
      EXPECT_TRUE(seen == bytes.substr(skip)) << "bytes differ";
      // After the end, Next() keeps returning empty spans.
      EXPECT_TRUE(reader.Next().empty());  // nothing after the last
    }
  }
}

// A pipe's chunks are small and come as soon as they are whole, without
// waiting for the writer to finish.
TEST(ChunkReader, APipeComesThroughAsItsBytesArrive) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  File readEnd(fds[0]), writeEnd(fds[1]);
  ChunkReader reader(readEnd);
  // A pipe is read in kSmallChunk chunks.
  ASSERT_EQ(reader.ChunkSize(), ChunkReader::kSmallChunk);

  const std::string first = Pattern(ChunkReader::kSmallChunk), last = "the end";
  writeEnd.Write(first.data(), first.size());
  // The write end is still open here, so this call returns only because a whole small chunk
  // arrived. Waiting for end of file would hang.
  std::span<std::uint8_t> chunk = reader.Next();
  EXPECT_EQ(std::string(chunk.begin(), chunk.end()), first);

  writeEnd.Write(last.data(), last.size());
  writeEnd.Close();
  // Closing the writer ends the stream, so the shorter last chunk comes back.
  chunk = reader.Next();
  EXPECT_EQ(std::string(chunk.begin(), chunk.end()), last);
}

TEST(ChunkReader, AReadErrorReachesTheCaller) {
  TempDir dir;
  for (std::size_t n : {std::size_t{100}, 2 * kChunk}) {  // read when asked, read ahead
    SCOPED_TRACE(n);
    WriteFile(dir / "f", Pattern(n));
    // Reading through a write-only descriptor fails, whether the reader reads on demand or ahead.
    File writeOnly = File::Open(dir / "f", O_WRONLY);
    ChunkReader reader(writeOnly);
    EXPECT_THROW(reader.Next(), IoError);
  }
}

// Every chunk reaches the sink as the caller changed it, in order, whether
// written behind by a thread or by the calls themselves.
TEST(ChunkReader, ASinkGetsEveryChunkAsTheCallerLeftIt) {
  TempDir dir;
  for (std::size_t n : {std::size_t{0}, std::size_t{100}, kChunk, ChunkReader::kDepth * kChunk + 5,
                        (ChunkReader::kDepth + 3) * kChunk}) {
    SCOPED_TRACE(n);
    std::string bytes = Pattern(n, 7);
    WriteFile(dir / "in", bytes);
    File in = File::OpenRead(dir / "in");
    File out = File::Open(dir / "out", O_WRONLY | O_CREAT | O_TRUNC);
    {
      ChunkReader reader(in, &out);
      for (;;) {
        const std::span<std::uint8_t> chunk = reader.Next();
        // The bytes changed in place before the next call are what must reach the sink.
        for (std::uint8_t& b : chunk) b ^= 0x5A;
        if (chunk.size() < reader.ChunkSize()) break;
      }
      // Finish completes the writing, so the output is whole once the reader is gone.
      reader.Finish();
    }
    for (char& c : bytes) c = static_cast<char>(c ^ 0x5A);
    EXPECT_TRUE(test::ReadFile(dir / "out") == bytes) << "bytes differ";
  }
}

TEST(ChunkReader, AWriteErrorReachesTheCaller) {
  TempDir dir;
  for (std::size_t n : {std::size_t{100}, (ChunkReader::kDepth + 3) * kChunk}) {  // by the calls, behind
    SCOPED_TRACE(n);
    WriteFile(dir / "in", Pattern(n));
    File in = File::OpenRead(dir / "in");
    // Every write to /dev/full fails for lack of space, so the error must surface from Next() or
    // Finish().
    File full = File::Open("/dev/full", O_WRONLY);
    ChunkReader reader(in, &full);
    auto drain = [&] {
      while (reader.Next().size() == reader.ChunkSize()) {
      }
      reader.Finish();
    };
    EXPECT_THROW(drain(), IoError);
  }
}

// Leaving after the first of many chunks stops the read-ahead thread
// (destruction returns) without touching the rest.
TEST(ChunkReader, LeavingEarlyEndsTheReading) {
  TempDir dir;
  const std::string bytes = Pattern((ChunkReader::kDepth + 3) * kChunk);
  WriteFile(dir / "f", bytes);
  File f = File::OpenRead(dir / "f");
  {
    ChunkReader reader(f);
    const std::span<std::uint8_t> chunk = reader.Next();
    ASSERT_EQ(chunk.size(), kChunk);
    EXPECT_EQ(std::memcmp(chunk.data(), bytes.data(), kChunk), 0);
  }
  // The descriptor's offset stops short of the end, so the destroyed reader did not read the rest.
  EXPECT_LT(::lseek(f.Fd(), 0, SEEK_CUR), static_cast<off_t>(bytes.size()));
}

}  // namespace
}  // namespace quelda::tools
