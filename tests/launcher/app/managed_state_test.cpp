#include "launcher/app/managed_state.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

struct First {
  int n;
};
struct Second {
  int n;
};

TEST(ManagedState, OneValuePerTypeAndTheFirstStays) {
  ManagedState store;
  EXPECT_EQ(store.get<First>(), nullptr);
  auto a = std::make_shared<First>(First{1});
  EXPECT_TRUE(store.manage(a));
  EXPECT_FALSE(store.manage(std::make_shared<First>(First{2})));
  EXPECT_EQ(store.get<First>(), a);
  EXPECT_EQ(store.get<First>()->n, 1);
  // Another type has its own place.
  EXPECT_EQ(store.get<Second>(), nullptr);
  EXPECT_TRUE(store.manage(std::make_shared<Second>(Second{3})));
  EXPECT_EQ(store.get<Second>()->n, 3);
}

}  // namespace
}  // namespace arvolet
