// How a SANE status reads in TWAIN: the return code and the condition code DAT_STATUS reports.
#pragma once

#include "twain/TwainProtocol.h"

#include <sane/sane.h>

namespace sanesource {

struct TwainOutcome {
  TW_UINT16 rc = TWRC_SUCCESS;
  TW_UINT16 condition = TWCC_SUCCESS;
};

constexpr TwainOutcome OutcomeOf(SANE_Status status) {
  switch (status) {
    case SANE_STATUS_GOOD:
    case SANE_STATUS_EOF: return {TWRC_SUCCESS, TWCC_SUCCESS};
    case SANE_STATUS_CANCELLED: return {TWRC_CANCEL, TWCC_SUCCESS};
    case SANE_STATUS_JAMMED: return {TWRC_FAILURE, TWCC_PAPERJAM};
    case SANE_STATUS_NO_DOCS: return {TWRC_FAILURE, TWCC_NOMEDIA};
    case SANE_STATUS_COVER_OPEN: return {TWRC_FAILURE, TWCC_OPERATIONERROR};
    case SANE_STATUS_DEVICE_BUSY: return {TWRC_FAILURE, TWCC_OPERATIONERROR};
    case SANE_STATUS_NO_MEM: return {TWRC_FAILURE, TWCC_LOWMEMORY};
    case SANE_STATUS_ACCESS_DENIED: return {TWRC_FAILURE, TWCC_DENIED};
    case SANE_STATUS_INVAL: return {TWRC_FAILURE, TWCC_BADVALUE};
    default: return {TWRC_FAILURE, TWCC_BUMMER};  // IO_ERROR, UNSUPPORTED and anything newer
  }
}

}  // namespace sanesource
