/*
 * Runs the read test on an open SANE device. Each frame is started, its parameters are reported,
 * and it is read with a fixed sequence of buffer sizes, with every read reported on the error
 * stream. RunSaneReadTest goes through frames until the last one or the first failure, TestFrame
 * carries out the size sequence, and Step does a single read. The device is cancelled once at the
 * end, whatever the outcome.
 */
#include "scan/SaneReadTest.h"

#include <cstdint>
#include <vector>

namespace {

const char* FrameName(SANE_Frame frame) {
  switch (frame) {
    case SANE_FRAME_GRAY:
      return "gray";
    case SANE_FRAME_RGB:
      return "RGB";
    case SANE_FRAME_RED:
      return "red";
    case SANE_FRAME_GREEN:
      return "green";
    case SANE_FRAME_BLUE:
      return "blue";
    default:
      return "unknown";
  }
}

// Reads once into a buffer of `size` bytes; a step passes when SANE answers GOOD.
SANE_Status Step(sanecommon::SaneDevice& device, int size, std::ostream& err) {
  // The number of bytes returned is ignored; only the status decides, so a short read still
  // passes.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
  int length = 0;
  const SANE_Status status = device.Read(buffer.data(), size, length);
  if (status == SANE_STATUS_GOOD) err << "PASS\n";
  else err << "FAIL Error: " << sanecommon::StatusText(status) << '\n';
  return status;
}

SANE_Status TestFrame(sanecommon::SaneDevice& device, const SANE_Parameters& p, const std::string& prefix,
                      std::ostream& err) {
  err << prefix << "acquiring " << FrameName(p.format) << " frame, " << p.depth << " bits/sample\n";
  // A bytes_per_line of zero or less is taken as 1, so every size stays positive.
  const int line = p.bytes_per_line > 0 ? p.bytes_per_line : 1;
  err << prefix << "reading one scanline, " << line << " bytes...\t" << std::flush;
  if (const SANE_Status status = Step(device, line, err); status != SANE_STATUS_GOOD) return status;
  err << prefix << "reading one byte...\t\t" << std::flush;
  if (const SANE_Status status = Step(device, 1, err); status != SANE_STATUS_GOOD) return status;
  // Steps doubling up to just under two scanlines, then one byte short of each on the way down.
  int size = 2;
  // With a 10-byte line, reads of 2, 4, 8 and 16 bytes go up; size ends at 32, and the way down
  // reads 15, 7 and 3 bytes, stopping when size reaches 2.
  for (; size < 2 * line; size *= 2) {
    err << prefix << "stepped read, " << size << " bytes... \t" << std::flush;
    if (const SANE_Status status = Step(device, size, err); status != SANE_STATUS_GOOD) return status;
  }
  for (size /= 2; size > 2; size /= 2) {
    err << prefix << "stepped read, " << size - 1 << " bytes... \t" << std::flush;
    if (const SANE_Status status = Step(device, size - 1, err); status != SANE_STATUS_GOOD) return status;
  }
  return SANE_STATUS_GOOD;
}

}  // namespace

SANE_Status RunSaneReadTest(sanecommon::SaneDevice& device, const std::string& programName, std::ostream& err) {
  const std::string prefix = programName + ": ";
  SANE_Status status = SANE_STATUS_GOOD;
  // Every frame of a page that comes in several (red, green, blue) is started and tested.
  for (bool last = false; !last && status == SANE_STATUS_GOOD;) {
    status = device.Start();
    if (status != SANE_STATUS_GOOD) {
      err << prefix << "sane_start: " << sanecommon::StatusText(status) << '\n';
      break;
    }
    SANE_Parameters p{};
    status = device.Parameters(p);
    if (status != SANE_STATUS_GOOD) {
      err << prefix << "sane_get_parameters: " << sanecommon::StatusText(status) << '\n';
      break;
    }
    // A negative line count means the height is unknown until the frame ends.
    if (p.lines >= 0)
      err << prefix << "scanning image of size " << p.pixels_per_line << "x" << p.lines << " pixels at "
          << (p.format == SANE_FRAME_RGB ? 3 : 1) * p.depth << " bits/pixel\n";
    else
      err << prefix << "scanning image " << p.pixels_per_line << " pixels wide and variable in height at "
          << (p.format == SANE_FRAME_RGB ? 3 : 1) * p.depth << " bits/pixel\n";
    // Taken before the test, because whether to drain the rest depends on it.
    last = p.last_frame != SANE_FALSE;
    status = TestFrame(device, p, prefix, err);
    // The rest of the frame is not needed: the next frame starts afresh.
    if (!last && status == SANE_STATUS_GOOD) {
      std::vector<std::uint8_t> rest(64 * 1024);
      int length = 0;
      SANE_Status drained = SANE_STATUS_GOOD;
      while (drained == SANE_STATUS_GOOD) drained = device.Read(rest.data(), static_cast<int>(rest.size()), length);
      if (drained != SANE_STATUS_EOF) status = drained;
    }
  }
  // Cancelled after success and after failure alike, ending the scan.
  device.Cancel();
  return status;
}
