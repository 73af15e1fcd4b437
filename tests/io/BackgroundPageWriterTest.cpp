// The page writer that encodes on a thread of its own: the format gets every call in order with
// the caller's rows (copied, since the caller reuses its buffer at once), a page counts as
// written when FinishPage returns, refusals of BeginPage come at once and failures of the rows
// with the next call, and a page whose rows failed can still be left out.
#include "io/BackgroundPageWriter.h"

#include "framework/OVException.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records what it is given; rows slowly, as a compressing format takes them.
struct Record {
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<std::uint8_t> rows;
  int failRowsAt = -1;  // AddRows call (from 0) that raises
};

class TRecordingWriter final : public TOVPageWriter {
 public:
  explicit TRecordingWriter(Record& record) : fRecord(record) {}
  void BeginPage(const TOVPageFormat& page) override {
    if (page.width > 1000) throw EOVException("too wide");
    Note("begin " + std::to_string(page.width) + "x" + std::to_string(page.height));
  }
  void AddRows(const TOVRowSpan& rows) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::lock_guard lock(fRecord.lock);
    if (fAdds++ == fRecord.failRowsAt) throw EOVException("disk full");
    for (std::size_t r = 0; r < rows.rows; ++r) fRecord.rows.insert(fRecord.rows.end(), rows.Row(r), rows.Row(r) + 4);
    fRecord.calls.push_back("rows " + std::to_string(rows.rows));
  }
  void SetDensity(double dpiX, double) override { Note("density " + std::to_string(static_cast<int>(dpiX))); }
  void FinishPage() override { Note("finish"); }
  void Close() override { Note("close"); }
  int PagesWritten() const override { return 0; }
  bool CanAbandonPage() const override { return true; }
  void AbandonPage() override { Note("abandon"); }

 private:
  void Note(const std::string& call) {
    const std::lock_guard lock(fRecord.lock);
    fRecord.calls.push_back(call);
  }
  Record& fRecord;
  int fAdds = 0;
};

TOVPageFormat Format(int width) {
  TOVPageFormat page;
  page.width = width;
  page.height = 6;
  return page;
}

TEST(BackgroundPageWriter, HandsOnEveryCallInOrderWithTheRowsAsTheyWere) {
  Record record;
  TBackgroundPageWriter writer(std::make_unique<TRecordingWriter>(record));
  EXPECT_TRUE(writer.CanAbandonPage());
  writer.BeginPage(Format(4));
  // One buffer the caller overwrites after each call, with a stride wider than the rows.
  std::vector<std::uint8_t> buffer(2 * 8);
  for (std::uint8_t strip = 0; strip < 3; ++strip) {
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(strip * 16 + i);
    writer.AddRows({buffer, 8, 2});
  }
  writer.SetDensity(300, 300);
  writer.FinishPage();
  EXPECT_EQ(writer.PagesWritten(), 1);
  {
    const std::lock_guard lock(record.lock);
    EXPECT_EQ(record.calls, (std::vector<std::string>{"begin 4x6", "rows 2", "rows 2", "rows 2", "density 300", "finish"}));
    std::vector<std::uint8_t> expected;
    for (int strip = 0; strip < 3; ++strip)
      for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 4; ++i) expected.push_back(static_cast<std::uint8_t>(strip * 16 + row * 8 + i));
    EXPECT_EQ(record.rows, expected);
  }
  writer.Close();
  const std::lock_guard lock(record.lock);
  EXPECT_EQ(record.calls.back(), "close");
}

TEST(BackgroundPageWriter, RefusalsComeAtOnceAndFailuresWithTheNextCall) {
  Record record;
  record.failRowsAt = 1;
  TBackgroundPageWriter writer(std::make_unique<TRecordingWriter>(record));
  EXPECT_THROW(writer.BeginPage(Format(2000)), EOVException);
  writer.BeginPage(Format(4));
  const std::vector<std::uint8_t> rows(4 * 2, 7);
  writer.AddRows({rows, 4, 2});
  writer.AddRows({rows, 4, 2});  // fails on the worker
  EXPECT_THROW(writer.FinishPage(), EOVException);
  EXPECT_EQ(writer.PagesWritten(), 0);
  // The page is left out all the same, and the file goes on.
  writer.AbandonPage();
  writer.BeginPage(Format(4));
  writer.AddRows({rows, 4, 2});
  writer.FinishPage();
  EXPECT_EQ(writer.PagesWritten(), 1);
  const std::lock_guard lock(record.lock);
  EXPECT_EQ(record.calls,
            (std::vector<std::string>{"begin 4x6", "rows 2", "abandon", "begin 4x6", "rows 2", "finish"}));
}

}  // namespace
