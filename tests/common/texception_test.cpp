/*
 * Checks TException: its constructors fill only the fields they are given, leaving the others
 * empty and Message() as an empty text; copies keep message, category, location and details
 * readable after the original is destroyed; and it is caught by const reference. Refuse is checked
 * to throw a TException with the given message and location, no details, and either "Bad
 * Parameter" by default or the category passed.
 */
#include "common/TException.h"

#include <gtest/gtest.h>

#include <utility>

#include "KQmessage/KQML.h"

namespace kohport {
namespace {

TEST(TExceptionTest, ConstructorsSetTheFieldsTheyAreGiven) {
  const TException none;
  EXPECT_FALSE(none.message);
  EXPECT_FALSE(none.category);
  EXPECT_FALSE(none.location);
  EXPECT_EQ(none.details, nullptr);
  EXPECT_STREQ(none.Message(), "");

  const TException noCategory("Unable to open file");
  EXPECT_EQ(*noCategory.message, "Unable to open file");
  EXPECT_FALSE(noCategory.category);
  EXPECT_FALSE(noCategory.location);

  const TException full("Invalid Data Row", "Bad Parameter", "Data::GetInputDatum", nullptr);
  EXPECT_STREQ(full.Message(), "Invalid Data Row");
  EXPECT_EQ(*full.category, "Bad Parameter");
  EXPECT_EQ(*full.location, "Data::GetInputDatum");
  EXPECT_EQ(full.details, nullptr);
}

TEST(TExceptionTest, CopiesStayReadableAfterTheOriginalIsGone) {
  TException copy;
  {
    // The TKQstructure is handed to the exception; both `original` and `second` are destroyed at
    // the closing brace, leaving `copy` as the only holder.
    TException original("m", "c", "l", new TKQstructure("details"));
    TException second = original;
    copy = second;
  }
  EXPECT_STREQ(copy.Message(), "m");
  EXPECT_EQ(*copy.category, "c");
  EXPECT_EQ(*copy.location, "l");
  ASSERT_NE(copy.details, nullptr);  // shared by the copies, released once (LeakSanitizer)
}

TEST(TExceptionTest, ThrownAndCaughtByConstReference) {
  try {
    // The return in the handler skips the FAIL that follows, so reaching FAIL means nothing was
    // thrown.
    throw TException("Unable to open file", "File Error", "TOndKohonenFiler::LoadKohonen", nullptr);
  } catch (const TException& e) {
    EXPECT_STREQ(e.Message(), "Unable to open file");
    return;
  }
  FAIL();
}

TEST(TExceptionTest, RefuseThrowsMessageLocationAndCategoryWithoutDetails) {
  struct Case {
    const char* category;  // null: the default
    const char* expected;
  };
  const Case cases[] = {{nullptr, "Bad Parameter"}, {kFileError, "File Error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    try {
      // With no category, Refuse is called with two arguments to reach its default; it throws, so
      // the call below runs only for the kFileError case.
      if (c.category == nullptr) Refuse(std::string("line 3: number expected"), "Where::Now");
      Refuse(std::string("line 3: number expected"), "Where::Now", c.category);
    } catch (const TException& e) {
      EXPECT_STREQ(e.Message(), "line 3: number expected");
      EXPECT_EQ(*e.category, c.expected);
      EXPECT_EQ(*e.location, "Where::Now");
      EXPECT_EQ(e.details, nullptr);
      // The continue skips ADD_FAILURE, which only a Refuse that returned would reach.
      continue;
    }
    ADD_FAILURE() << "nothing thrown";
  }
}

}  // namespace
}  // namespace kohport
