// What a SANE status means for a program that drives a scan, independent of the protocol it
// answers in (TWAIN condition codes, WIA results): the few outcomes a caller acts on.
#pragma once

#include <sane/sane.h>

#include <string>

namespace sanecommon {

enum class ScanOutcome {
  Done,       // GOOD, EOF
  Cancelled,  // the scan was cancelled
  PaperJam,
  NoDocuments,  // the feeder is empty
  CoverOpen,
  Busy,  // the device is in use
  OutOfMemory,
  AccessDenied,
  InvalidValue,      // an option value or call the backend refused
  InputOutputError,  // the device failed to talk or to do what it was asked
  DeviceError,       // an unsupported call or anything else
  NoAnswer,          // the device stopped answering: a call overstayed its limit (SanePatience.h)
};

// What a call reports when the device did not answer within its limit. Not one of SANE's own
// statuses (nor of those later versions define, up to 13), so it cannot be mistaken for
// anything a backend said; 14 is still a value the enumeration can hold.
inline constexpr SANE_Status kStatusNoAnswer = static_cast<SANE_Status>(14);

constexpr ScanOutcome OutcomeOf(SANE_Status status) {
  if (status == kStatusNoAnswer) return ScanOutcome::NoAnswer;
  switch (status) {
    case SANE_STATUS_GOOD:
    case SANE_STATUS_EOF:
      return ScanOutcome::Done;
    case SANE_STATUS_CANCELLED:
      return ScanOutcome::Cancelled;
    case SANE_STATUS_JAMMED:
      return ScanOutcome::PaperJam;
    case SANE_STATUS_NO_DOCS:
      return ScanOutcome::NoDocuments;
    case SANE_STATUS_COVER_OPEN:
      return ScanOutcome::CoverOpen;
    case SANE_STATUS_DEVICE_BUSY:
      return ScanOutcome::Busy;
    case SANE_STATUS_NO_MEM:
      return ScanOutcome::OutOfMemory;
    case SANE_STATUS_ACCESS_DENIED:
      return ScanOutcome::AccessDenied;
    case SANE_STATUS_INVAL:
      return ScanOutcome::InvalidValue;
    case SANE_STATUS_IO_ERROR:
      return ScanOutcome::InputOutputError;
    default:
      return ScanOutcome::DeviceError;
  }
}

// SANE's own text for a status.
std::string StatusText(SANE_Status status);

}  // namespace sanecommon
