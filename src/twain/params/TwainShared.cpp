/*
 * Destroys the kept proxy window, if it still exists, with its record.
 */
#include "twain/params/TwainShared.h"

TOVTwainShared::~TOVTwainShared() {
  if (hproxy != 0 && platform::IsWindow(hproxy)) platform::DestroyWindow(hproxy);
}
