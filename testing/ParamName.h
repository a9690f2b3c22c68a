// Names for the cases of parameterised tests, so a run lists
// "Suite/Test/EndlessContinuation" rather than "/0" or the case's bytes.
//
//   INSTANTIATE_TEST_SUITE_P(Cases, MyTest, ::testing::ValuesIn(kCases),
//                            testing_gw::ParamName());
//
// The case type needs a `name` member: letters, digits and "_" only, unique
// within the suite (GoogleTest refuses anything else).
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace testing_gw {

struct ParamName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace testing_gw
