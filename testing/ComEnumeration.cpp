/*
 * Drives one enumerator through a fixed walk in which most steps start from the position the step
 * before left, so the order of the calls matters. Each fetched item passes through take_name,
 * which also clears the variant, before got is filled again. An ASSERT stands where later lines
 * would otherwise use items that were not fetched or a clone that was not made.
 */
#include "testing/ComEnumeration.h"

#include <gtest/gtest.h>

#include "platform/com/com_ptr.h"

namespace testing_gw {

void ExpectSharedEnumerationOfThree(plat::IEnumVARIANT* walk,
                                    const std::function<std::string(plat::VARIANT*)>& take_name,
                                    const std::function<void()>& restart) {
  plat::VARIANT got[2];
  // 99 is no possible count here, so a Next that leaves fetched unset fails the check.
  plat::ULONG fetched = 99;
  EXPECT_EQ(walk->Next(2, got, &fetched), plat::S_OK);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(take_name(&got[0]), "a");
  EXPECT_EQ(take_name(&got[1]), "b");
  EXPECT_EQ(walk->Next(2, got, &fetched), plat::S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(take_name(&got[0]), "c");
  EXPECT_EQ(walk->Next(2, got, &fetched), plat::S_FALSE);
  EXPECT_EQ(fetched, 0u);

  // Reset starts again; a clone is the same object, sharing the position.
  EXPECT_EQ(walk->Reset(), plat::S_OK);
  EXPECT_EQ(walk->Next(1, got, nullptr), plat::S_OK);
  EXPECT_EQ(take_name(&got[0]), "a");
  plat::ComPtr<plat::IEnumVARIANT> clone;
  ASSERT_EQ(walk->Clone(clone.Put()), plat::S_OK);
  EXPECT_EQ(clone.Get(), walk);
  EXPECT_EQ(clone->Next(1, got, nullptr), plat::S_OK);
  EXPECT_EQ(take_name(&got[0]), "b");
  // The clone took "b", so the original goes on with "c".
  EXPECT_EQ(walk->Next(1, got, nullptr), plat::S_OK);
  EXPECT_EQ(take_name(&got[0]), "c");

  // Skip: to the end exactly, then beyond it.
  walk->Reset();
  EXPECT_EQ(walk->Skip(3), plat::S_OK);
  EXPECT_EQ(walk->Next(1, got, &fetched), plat::S_FALSE);
  EXPECT_EQ(fetched, 0u);
  walk->Reset();
  EXPECT_EQ(walk->Skip(4), plat::S_FALSE);
  EXPECT_EQ(walk->Next(1, got, &fetched), plat::S_FALSE);
  EXPECT_EQ(fetched, 0u);

  // Reading the enumerator again after the end starts again too.
  restart();
  EXPECT_EQ(walk->Next(1, got, nullptr), plat::S_OK);
  EXPECT_EQ(take_name(&got[0]), "a");
}

}  // namespace testing_gw
