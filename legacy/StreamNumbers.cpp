/*
 * Runs the shared scanners with kStreamSyntax and moves p to the number's end only on kOk, so a
 * failure leaves the caller's position as it was.
 */
#include "legacy/StreamNumbers.h"

namespace kohport::legacy {

TScan ScanInteger(const char*& p, const char* end, int& value) noexcept {
  const ScanResult r = ScanIntegerText(p, end, kStreamSyntax, value);
  if (r.status == TScan::kOk) p = r.end;
  return r.status;
}

TScan ScanReal(const char*& p, const char* end, double& value) noexcept {
  const ScanResult r = ScanRealText(p, end, kStreamSyntax, value);
  if (r.status == TScan::kOk) p = r.end;
  return r.status;
}

}  // namespace kohport::legacy
