/*
 * Checks the stream classes. TMemoryStream reads and writes by position. At the end, Read returns
 * fewer bytes while ReadBuffer raises EReadError. CopyFrom refuses negative counts, seeks before
 * the start are refused without moving the stream, and zero-length reads with null buffers are
 * accepted. TFileStream creates and truncates files and names the path in its open and create
 * errors.
 */
#include "framework/Stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The process id in the name keeps parallel runs on one machine from sharing a file.
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))).string();
}

TEST(StreamTest, MemoryStreamRoundTripAndShortReadRaises) {
  TMemoryStream stream;
  const std::uint32_t written[2] = {0x11223344u, 0xAABBCCDDu};
  stream.WriteBuffer(written, sizeof written);
  EXPECT_EQ(stream.Size(), 8);

  stream.SetPosition(4);
  std::uint32_t second = 0;
  stream.ReadBuffer(&second, sizeof second);
  EXPECT_EQ(second, 0xAABBCCDDu);

  std::uint8_t past[1];
  // The stream is at the end. Read reports zero bytes instead of raising; only ReadBuffer treats a
  // short read as an error.
  EXPECT_EQ(stream.Read(past, 1), 0u);
  try {
    stream.ReadBuffer(past, 1);
    FAIL() << "a short read must raise";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "Stream read error");
  }
}

TEST(StreamTest, CopyOfANegativeCountIsRefusedBeforeAllocating) {
  TMemoryStream source;
  source.WriteBuffer("abc", 3);
  source.SetPosition(0);
  TMemoryStream target;
  EXPECT_THROW(target.CopyFrom(source, -1), EStreamError);
  EXPECT_EQ(target.Size(), 0);
  EXPECT_EQ(target.CopyFrom(source, 2), 2);
  EXPECT_EQ(target.Size(), 2);
}

TEST(StreamTest, SeekingBeforeTheStartIsRefused) {
  TMemoryStream memory;
  memory.SetSize(10);
  const std::uint8_t block[4] = {1, 2, 3, 4};
  TReadOnlyMemoryStream readOnly(block, sizeof block);
  for (TStream* stream : {static_cast<TStream*>(&memory), static_cast<TStream*>(&readOnly)}) {
    stream->SetPosition(2);
    // From position 2, an offset of -3 would land at -1. Seek refuses it and returns -1.
    EXPECT_EQ(stream->Seek(-3, TSeekOrigin::soCurrent), -1);
    EXPECT_EQ(stream->Position(), 2) << "a refused seek must not move the stream";
    // From the end, -1 gives 9 for the ten-byte memory stream and 3 for the four-byte read-only
    // stream.
    EXPECT_EQ(stream->Seek(-1, TSeekOrigin::soEnd), stream->Size() - 1);
  }
}

TEST(StreamTest, EmptyReadsTouchNoMemory) {
  // A read-only stream over nothing (an empty locked block) and zero-length reads into no
  // buffer are legal and must not reach memcpy with null pointers.
  TReadOnlyMemoryStream empty(nullptr, 0);
  EXPECT_EQ(empty.Read(nullptr, 0), 0u);
  EXPECT_EQ(empty.Size(), 0);
  const std::uint8_t one = 7;
  TReadOnlyMemoryStream single(&one, 1);
  EXPECT_EQ(single.Read(nullptr, 0), 0u);
  TMemoryStream memory;
  memory.SetSize(3);
  EXPECT_EQ(memory.Read(nullptr, 0), 0u);
  EXPECT_NO_THROW(memory.ReadBuffer(nullptr, 0));
}

TEST(StreamTest, FileStreamWritesReadsAndTruncates) {
  const std::string path = TempPath("scanbench-stream");
  {
    TFileStream file(path, TFileMode::fmCreate);
    file.WriteBuffer("abcdef", 6);
    file.SetSize(4);
    EXPECT_EQ(file.Size(), 4);
  }
  TMemoryStream copy;
  copy.LoadFromFile(path);
  EXPECT_EQ(std::string(copy.Bytes().begin(), copy.Bytes().end()), "abcd");
  std::remove(path.c_str());
}

TEST(StreamTest, OpenAndCreateErrorsNameTheFile) {
  const std::string missing = TempPath("scanbench-no-such-dir") + "/x.bin";
  try {
    TFileStream file(missing, TFileMode::fmCreate);
    FAIL() << "creating inside a missing folder must raise";
  } catch (const EFCreateError& e) {
    // rfind at position 0 only checks that the message starts with the quoted path and ". ".
    // Whatever follows is left unchecked.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + missing + "\". ", 0), 0u) << e.what();
  }
  EXPECT_THROW(TFileStream(missing, TFileMode::fmOpenRead), EFOpenError);
  // A directory opened as a file must fail the same way as a missing file.
  EXPECT_THROW(TFileStream(std::filesystem::temp_directory_path().string(), TFileMode::fmOpenRead), EFOpenError);
}

}  // namespace
