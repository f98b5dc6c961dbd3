/*
 * Builds TException by copying each given text into its optional field, and throws it from Refuse,
 * the one raise path for library refusals.
 */
#include "common/TException.h"

#include "KQmessage/KQML.h"
#include "common/Assert.h"

namespace kohport {

TException::TException(const char* message_, const char* category_) {
  // A null argument leaves the field empty, so Message() falls back to an empty text.
  if (message_) message = message_;
  if (category_) category = category_;
}

TException::TException(const char* message_, const char* category_, const char* location_,
                       TKQstructure* details_)
    : details(details_) {
  KOH_ASSERT(message_ != nullptr && category_ != nullptr && location_ != nullptr);
  message = message_;
  category = category_;
  location = location_;
}

void Refuse(const std::string& message, const char* location, const char* category) {
  throw TException(message.c_str(), category, location, nullptr);
}

}  // namespace kohport
