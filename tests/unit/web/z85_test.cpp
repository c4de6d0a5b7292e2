/*
 * Checks that the Z85 codec turns eight bytes into ten characters and back, and refuses lengths or
 * characters that do not fit.
 */
#include "ombrel/web/z85.h"

#include <gtest/gtest.h>

using namespace ombrel::web;

TEST(Z85, EncodesTheReferenceVector) {
  const std::vector<std::uint8_t> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(bytes), "HelloWorld");
  EXPECT_EQ(z85_decode("HelloWorld"), bytes);
}

TEST(Z85, RefusesMisalignedOrForeignInput) {
  const std::vector<std::uint8_t> three{1, 2, 3};
  EXPECT_EQ(z85_encode(three), std::nullopt);
  EXPECT_EQ(z85_decode("Hell"), std::nullopt);
  EXPECT_EQ(z85_decode("Hell~"), std::nullopt);
  // Five digits of 84 give 85^5 - 1 = 4437053124.
  EXPECT_EQ(z85_decode("#####"), std::nullopt);  // beyond 2^32
}
