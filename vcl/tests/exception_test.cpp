#include "vcl/Exception.h"

#include <gtest/gtest.h>

namespace vcl {
namespace {

TEST(ExceptionTest, ClassNameFollowsTheDynamicType) {
  ERangeError range("out of range");
  EConvertError convert("bad");
  Exception plain("plain");
  const Exception& as_base = range;

  EXPECT_STREQ(as_base.ClassName(), "ERangeError");
  EXPECT_STREQ(ExceptionClassName(convert), "EConvertError");
  EXPECT_STREQ(ExceptionClassName(plain), "Exception");
  EXPECT_STREQ(ExceptionClassName(EStringListError("x")), "EStringListError");
  EXPECT_EQ(as_base.Message(), "out of range");
}

TEST(ExceptionTest, ForeignExceptionsAreNamedException) {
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

}  // namespace
}  // namespace vcl
