/*
 * Turns the condition a source reports after a scan into words for the user. Each listed condition
 * code has its own sentence, a cancel at the device gets one too, and anything else falls back to
 * the engine's text.
 */
#include "scan/DeviceCondition.h"

#include "twain/protocol/TwainProtocol.h"

std::string DeviceConditionMessage(std::int32_t returnCode, std::uint16_t condition, const std::string& engineText) {
  switch (condition) {
    case TWCC_PAPERJAM:
      return "the paper is jammed";
    case TWCC_PAPERDOUBLEFEED:
      return "two sheets were fed at once";
    case TWCC_NOMEDIA:
      return "the feeder is empty";
    case TWCC_INTERLOCK:
      return "the cover of the device is open";
    case TWCC_MAXCONNECTIONS:
      return "the device is busy (in use by another program)";
    case TWCC_DENIED:
      return "access to the device was denied";
    case TWCC_LOWMEMORY:
      return "there is not enough memory to scan";
    case TWCC_OPERATIONERROR:
      return "the device reported an error";
    case TWCC_CHECKDEVICEONLINE:
      return "the device is offline or does not answer";
    case TWCC_FILEWRITEERROR:
      return "the source could not write the page";
    default:
      break;
  }
  // A cancel comes with no condition of its own, so it is recognised by the return code. Every
  // other unmatched pair keeps the engine's text.
  if (condition == TWCC_SUCCESS && returnCode == TWRC_CANCEL) return "the scan was cancelled at the device";
  return engineText;
}
