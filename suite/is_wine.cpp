/*
 * Reports whether the process runs on a Unix host.
 */
#include "suite/is_wine.h"

#include "platform/system.h"

bool gIsWine() {
  return platform::IsUnixHost();
}
