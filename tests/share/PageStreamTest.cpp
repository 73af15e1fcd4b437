// A page on its way to its client: the engine's side waits while the unread bytes fill the
// page's buffer, so a slow client slows the scan rather than the page piling up in memory.
#include "share/PageStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>

namespace {

using namespace std::chrono_literals;

std::string ReadAll(TPageStream& page, std::size_t max) {
  std::string read;
  char buffer[64];
  std::size_t count = 0;
  while (read.size() < max &&
         page.Read(buffer, std::min(sizeof buffer, max - read.size()), 10s, count) == TPageStream::TRead::Bytes)
    read.append(buffer, count);
  return read;
}

TEST(PageStream, UnreadBytesBeyondTheLimitWaitForTheClientAndComeInOrder) {
  TPageStream page(16);
  EXPECT_EQ(page.Append("0123456789", 10, 0ms), TPageStream::TAppend::Appended);
  // Ten unread and ten more exceed sixteen: nobody reads, so the engine gives up waiting.
  EXPECT_EQ(page.Append("abcdefghij", 10, 20ms), TPageStream::TAppend::Stalled);
  // A client reading makes room for a waiting engine.
  auto appended = std::async(std::launch::async, [&] { return page.Append("abcdefghij", 10, 10s); });
  EXPECT_EQ(ReadAll(page, 10), "0123456789");
  EXPECT_EQ(appended.get(), TPageStream::TAppend::Appended);
  // A write larger than the whole buffer goes in once nothing is unread.
  auto large = std::async(std::launch::async, [&] { return page.Append("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 26, 10s); });
  EXPECT_EQ(ReadAll(page, 36), "abcdefghijABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(large.get(), TPageStream::TAppend::Appended);
  page.Finish();
  std::size_t count = 0;
  char buffer[4];
  EXPECT_EQ(page.Read(buffer, sizeof buffer, 0ms, count), TPageStream::TRead::End);
}

TEST(PageStream, BreakingOffTheFullPageReleasesTheWaitingEngine) {
  TPageStream page(4);
  ASSERT_EQ(page.Append("full", 4, 0ms), TPageStream::TAppend::Appended);
  auto waiting = std::async(std::launch::async, [&] { return page.Append("more", 4, 60s); });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  page.BreakOff();  // a cancelled job, a client gone
  EXPECT_EQ(waiting.get(), TPageStream::TAppend::Broken);
  std::size_t count = 0;
  char buffer[4];
  EXPECT_EQ(page.Read(buffer, sizeof buffer, 0ms, count), TPageStream::TRead::Broken);
}

}  // namespace
