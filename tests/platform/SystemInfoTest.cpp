/*
 * Compares SystemInfo's memory and core counts with the kernel's sysinfo and with std::thread.
 * Display metrics start at fixed desktop defaults and accept a plausible set. A copy of that set
 * with one field made zero or negative is refused, and the refusal keeps the set accepted last.
 */
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <sys/sysinfo.h>

#include <thread>

using namespace platform;

TEST(SystemInfo, MemoryAgreesWithTheKernelsOwnCount) {
  struct sysinfo info {};
  ASSERT_EQ(sysinfo(&info), 0);
  // The kernel counts totalram in mem_unit-sized units; widening to 64 bits before multiplying
  // keeps a large total from overflowing.
  const std::uint64_t kernelTotal = static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
  EXPECT_EQ(TotalPhysicalMemory(), kernelTotal);
  const std::uint64_t available = AvailablePhysicalMemory();
  EXPECT_GT(available, 0u);
  // Available memory must lie in (0, total].
  EXPECT_LE(available, kernelTotal);
}

TEST(SystemInfo, CoreCountIsWhatTheThreadLibrarySees) {
  // hardware_concurrency may return 0 when unknown, so the expected count is at least 1.
  const unsigned expected = std::max(1u, std::thread::hardware_concurrency());
  EXPECT_EQ(ProcessorCoreCount(), expected);
}

TEST(SystemInfo, DisplayMetricsStartAtDesktopDefaultsAndRefuseImpossibleValues) {
  const DisplayMetrics defaults = GetDisplayMetrics();
  EXPECT_EQ(defaults.colorBits, 24);
  EXPECT_EQ(defaults.dpiX, 96);
  EXPECT_EQ(defaults.dpiY, 96);
  EXPECT_EQ(defaults.edgeX, 2);
  EXPECT_EQ(defaults.borderY, 1);
  EXPECT_EQ(defaults.verticalScrollBarWidth, 17);
  EXPECT_EQ(defaults.horizontalScrollBarHeight, 17);
  EXPECT_FALSE(defaults.remoteSession);

  DisplayMetrics measured;
  measured.colorBits = 32;
  measured.dpiX = 144;
  measured.dpiY = 120;
  measured.verticalScrollBarWidth = 12;
  measured.remoteSession = true;
  ASSERT_TRUE(SetDisplayMetrics(measured));

  using Spoil = void (*)(DisplayMetrics&);
  // Each spoiler breaks one field of the accepted set, so every field's check is exercised on its
  // own.
  const Spoil spoilers[] = {
      [](DisplayMetrics& m) { m.colorBits = 0; }, [](DisplayMetrics& m) { m.dpiX = 0; },
      [](DisplayMetrics& m) { m.dpiY = -96; },    [](DisplayMetrics& m) { m.edgeY = -1; },
      [](DisplayMetrics& m) { m.borderX = -1; },  [](DisplayMetrics& m) { m.horizontalScrollBarHeight = -17; },
  };
  for (Spoil spoil : spoilers) {
    DisplayMetrics bad = measured;
    spoil(bad);
    EXPECT_FALSE(SetDisplayMetrics(bad));
  }
  // The refused sets left the measured values in place.
  const DisplayMetrics now = GetDisplayMetrics();
  EXPECT_EQ(now.colorBits, 32);
  EXPECT_EQ(now.dpiX, 144);
  EXPECT_EQ(now.dpiY, 120);
  EXPECT_EQ(now.verticalScrollBarWidth, 12);
  EXPECT_TRUE(now.remoteSession);
  // Puts a default-constructed set back so this test's values do not reach later tests.
  SetDisplayMetrics(DisplayMetrics{});
}
