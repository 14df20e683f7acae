#include "common/error.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

TEST(Error, ChainJoinsOutermostFirst) {
  Error e = Error::msg("нет сборки x").wrap("внешний").wrap("верхний");
  EXPECT_EQ(error_chain(e), "верхний: внешний: нет сборки x");
  EXPECT_EQ(error_text(e), "верхний: внешний: нет сборки x");
  EXPECT_EQ(e.message(), "верхний");
  EXPECT_FALSE(e.is_cancelled());
}

TEST(Error, MessageWithoutCauseHasNoSeparator) {
  EXPECT_EQ(error_chain(Error::msg("одно")), "одно");
  // An empty outer message still separates its cause.
  EXPECT_EQ(error_chain(Error::msg("b").wrap("")), ": b");
}

TEST(Error, CancelledAnywhereGivesOtmenenoOnlyInErrorText) {
  Error inner = Error::cancelled();
  EXPECT_EQ(error_text(inner), "Отменено");
  Error wrapped = Error::cancelled().wrap("не удалось скачать u").wrap("установка");
  EXPECT_TRUE(wrapped.is_cancelled());
  EXPECT_EQ(error_text(wrapped), "Отменено");
  EXPECT_EQ(error_chain(wrapped), "установка: не удалось скачать u: Отменено");
  EXPECT_EQ(wrapped.debug(), "установка: не удалось скачать u: Cancelled");
}

TEST(Error, CancelledIsKnownByKindNotText) {
  Error lookalike = Error::msg("Отменено");
  EXPECT_FALSE(lookalike.is_cancelled());
  EXPECT_EQ(error_chain(lookalike), "Отменено");
}

TEST(Error, ResultHoldsValueOrError) {
  Result<int> good = 5;
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, 5);
  Result<int> bad = Error::msg("x");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "x");
  Result<void> done = ok();
  EXPECT_TRUE(done);
  Result<void> failed = Error::cancelled();
  EXPECT_TRUE(failed.error().is_cancelled());
}

}  // namespace
}  // namespace arvolet
