/*
 * Checks that exceptions report the name of their real class and keep their message, also when
 * held or caught through the base class, and that a failed Assert raises one with its place in the
 * source.
 */
#include "vcl/Exception.h"

#include <gtest/gtest.h>

#include "vcl/Assert.h"

namespace vcl {
namespace {

TEST(ExceptionTest, ClassNameFollowsTheDynamicType) {
  ERangeError range("out of range");
  EConvertError convert("bad");
  Exception plain("plain");
  // The name must come from the object, not from the type of this reference, since handlers
  // usually catch the base class.
  const Exception& as_base = range;

  EXPECT_STREQ(as_base.ClassName(), "ERangeError");
  EXPECT_STREQ(ExceptionClassName(convert), "EConvertError");
  EXPECT_STREQ(ExceptionClassName(plain), "Exception");
  EXPECT_STREQ(ExceptionClassName(EStringListError("x")), "EStringListError");
  EXPECT_EQ(as_base.Message(), "out of range");
}

TEST(ExceptionTest, ForeignExceptionsAreNamedException) {
  // Exceptions from outside the Exception hierarchy share one general name instead of exposing
  // their C++ type.
  EXPECT_STREQ(ExceptionClassName(std::runtime_error("x")), "Exception");
  EXPECT_STREQ(ExceptionClassName(std::bad_alloc()), "Exception");
}

TEST(ExceptionTest, CaughtThroughTheBaseClass) {
  try {
    throw EOSError("gone");
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EOSError");
    EXPECT_STREQ(e.what(), "gone");
  }
}

// Built with NDEBUG or without, a failed Assert raises, naming the message
// and the caller's file and line as the log will show them.
TEST(ExceptionTest, AssertRaisesWithMessageAndPlace) {
  EXPECT_NO_THROW(Assert(true, "never shown"));
  // The Assert call stands two lines below. A line added between them breaks the expected number.
  const int line = __LINE__ + 2;
  try {
    Assert(false, "fSmtpClient not nil");
    FAIL() << "Assert did not raise";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EAssertionFailed");
    EXPECT_EQ(e.Message(),
              "fSmtpClient not nil (exception_test.cpp, line " + std::to_string(line) + ")");
  }
}

}  // namespace
}  // namespace vcl
