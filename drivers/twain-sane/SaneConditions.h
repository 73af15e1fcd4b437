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
    case ScanOutcome::Busy:
      return {TWRC_FAILURE, TWCC_OPERATIONERROR};
    case ScanOutcome::OutOfMemory:
      return {TWRC_FAILURE, TWCC_LOWMEMORY};
    case ScanOutcome::AccessDenied:
      return {TWRC_FAILURE, TWCC_DENIED};
    case ScanOutcome::InvalidValue:
      return {TWRC_FAILURE, TWCC_BADVALUE};
    case ScanOutcome::DeviceError:
      break;
  }
  return {TWRC_FAILURE, TWCC_BUMMER};
}

}  // namespace sanesource
