// How a SANE status reads in TWAIN: the return code and the condition code DAT_STATUS reports.
#pragma once

#include "sane/SaneStatus.h"
#include "twain/protocol/TwainProtocol.h"

namespace sanesource {

struct TwainOutcome {
  TW_UINT16 rc = TWRC_SUCCESS;
  TW_UINT16 condition = TWCC_SUCCESS;
};

constexpr TwainOutcome OutcomeOf(SANE_Status status) {
  using sanecommon::ScanOutcome;
  switch (sanecommon::OutcomeOf(status)) {
    case ScanOutcome::Done:
      return {TWRC_SUCCESS, TWCC_SUCCESS};
    case ScanOutcome::Cancelled:
      return {TWRC_CANCEL, TWCC_SUCCESS};
    case ScanOutcome::PaperJam:
      return {TWRC_FAILURE, TWCC_PAPERJAM};
    case ScanOutcome::NoDocuments:
      return {TWRC_FAILURE, TWCC_NOMEDIA};
    case ScanOutcome::CoverOpen:
      return {TWRC_FAILURE, TWCC_INTERLOCK};
    case ScanOutcome::Busy:
      // TWAIN has no "busy" condition; a device another program holds is the nearest thing
      // to a source at its limit of applications.
      return {TWRC_FAILURE, TWCC_MAXCONNECTIONS};
    case ScanOutcome::OutOfMemory:
      return {TWRC_FAILURE, TWCC_LOWMEMORY};
    case ScanOutcome::AccessDenied:
      return {TWRC_FAILURE, TWCC_DENIED};
    case ScanOutcome::InvalidValue:
      return {TWRC_FAILURE, TWCC_BADVALUE};
    case ScanOutcome::InputOutputError:
      return {TWRC_FAILURE, TWCC_OPERATIONERROR};
    case ScanOutcome::NoAnswer:
      return {TWRC_FAILURE, TWCC_CHECKDEVICEONLINE};
    case ScanOutcome::DeviceError:
      break;
  }
  return {TWRC_FAILURE, TWCC_BUMMER};
}

// A device that cannot be opened: one that is there but cannot be used now says why, one
// that does not answer is offline, anything else is a source that cannot be found.
constexpr TW_UINT16 OpenFailureCondition(SANE_Status status) {
  if (status == sanecommon::kStatusNoAnswer) return TWCC_CHECKDEVICEONLINE;
  switch (status) {
    case SANE_STATUS_DEVICE_BUSY:
    case SANE_STATUS_ACCESS_DENIED:
    case SANE_STATUS_NO_MEM:
    case SANE_STATUS_COVER_OPEN:
      return OutcomeOf(status).condition;
    case SANE_STATUS_IO_ERROR:
      return TWCC_CHECKDEVICEONLINE;
    default:
      return TWCC_NODS;
  }
}

}  // namespace sanesource
