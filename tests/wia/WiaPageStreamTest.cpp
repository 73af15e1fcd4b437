// A transfer's page buffer and the stream its page is decoded from: bands kept whole across
// growth, bytes given back as they are read, and no way back into bytes already given back.
#include "wia/WiaPageBuffer.h"
#include "wia/WiaPageStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::uint8_t PatternAt(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + i / 4093); }

// A page of `size` patterned bytes, appended in bands of sizes that do not divide pages.
void Fill(TWiaPageBuffer& page, std::size_t size) {
  std::vector<std::uint8_t> band;
  for (std::size_t at = 0, n = 1; at < size; at += n, n = n * 3 + 1) {
    n = std::min(n, size - at);
    band.resize(n);
    for (std::size_t i = 0; i < n; ++i) band[i] = PatternAt(at + i);
    ASSERT_TRUE(page.Append(band.data(), n));
  }
}

TEST(WiaPageBuffer, GrowingKeepsEveryBandAndClearingStartsAfresh) {
  TWiaPageBuffer page;
  EXPECT_TRUE(page.Empty());
  Fill(page, 3 * 1024 * 1024 + 17);
  ASSERT_EQ(page.Size(), 3u * 1024 * 1024 + 17);
  for (std::size_t i = 0; i < page.Size(); i += 997) ASSERT_EQ(page.Data()[i], PatternAt(i)) << i;
  EXPECT_EQ(page.Data()[page.Size() - 1], PatternAt(page.Size() - 1));
  EXPECT_FALSE(page.Append(page.Data(), TWiaPageBuffer::kMaxBytes)) << "a page past 2 GiB is refused";
  EXPECT_EQ(page.Size(), 3u * 1024 * 1024 + 17) << "a refused band leaves the page as it was";
  page.Clear();
  EXPECT_TRUE(page.Empty());
  const std::uint8_t band[3] = {1, 2, 3};
  ASSERT_TRUE(page.Append(band, 3));
  EXPECT_EQ(page.Size(), 3u);
  EXPECT_EQ(page.Data()[2], 3);
}

TEST(WiaPageStream, ReadBytesGoBackOnlyWhenReleasingAndAreNeverReadAgain) {
  constexpr std::size_t kSize = 1024 * 1024;
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "releasing" : "keeping");
    TWiaPageBuffer page;
    Fill(page, kSize);
    TWiaPageStream stream(page, release);
    // A header reader's small step back is always allowed.
    std::uint8_t word[4];
    stream.ReadBuffer(word, 4);
    EXPECT_EQ(stream.Seek(-4, TSeekOrigin::soCurrent), 0);
    std::vector<std::uint8_t> chunk(4000);
    for (std::size_t at = 0; at < kSize; at += chunk.size()) {
      const std::size_t n = stream.Read(chunk.data(), chunk.size());
      ASSERT_EQ(n, std::min(chunk.size(), kSize - at));
      for (std::size_t i = 0; i < n; i += 331) ASSERT_EQ(chunk[i], PatternAt(at + i)) << at + i;
    }
    if (!release) {
      EXPECT_EQ(page.ReleasedBytes(), 0u);
      EXPECT_EQ(stream.Seek(0, TSeekOrigin::soBeginning), 0);
      stream.ReadBuffer(word, 4);
      EXPECT_EQ(word[3], PatternAt(3)) << "a kept page reads again from the start";
      continue;
    }
    EXPECT_GE(page.ReleasedBytes(), kSize - TWiaPageStream::kKeptBehind - 4096);
    EXPECT_LE(page.ReleasedBytes(), kSize - TWiaPageStream::kKeptBehind);
    EXPECT_THROW(stream.Seek(0, TSeekOrigin::soBeginning), EReadError);
    // What is still kept behind the position reads as the page.
    EXPECT_EQ(stream.Seek(-1000, TSeekOrigin::soEnd), static_cast<std::int64_t>(kSize - 1000));
    stream.ReadBuffer(word, 4);
    EXPECT_EQ(word[0], PatternAt(kSize - 1000));
  }
}

}  // namespace
