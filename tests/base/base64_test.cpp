/*
 * Checks that the two Base64 forms give exact bytes for accepted text and nullopt, not a partial
 * result, for refused text.
 */
#include <gtest/gtest.h>

#include "base/base64.hpp"

namespace lmr {
namespace {

TEST(Base64, StandardNeedsItsPadding) {
    EXPECT_EQ(decode_base64("", Base64::Standard), "");
    EXPECT_EQ(decode_base64("QQ==", Base64::Standard), "A");
    EXPECT_EQ(decode_base64("QUI=", Base64::Standard), "AB");
    EXPECT_EQ(decode_base64("QUJD", Base64::Standard), "ABC");
    EXPECT_EQ(decode_base64("+/+/", Base64::Standard), "\xfb\xff\xbf");
    // QR== has the right length but stray bits: R is 010001, and just its first two bits belong to
    // the byte A, so the remaining 0001 must be refused.
    for (const char* refused : {"QQ", "QUI", "QQ=", "Q===", "QR==", "QUJ=", "QU=I", "QUJD=", "-_-_", "QU I", "QQ==QQ=="}) {
        EXPECT_EQ(decode_base64(refused, Base64::Standard), std::nullopt) << refused;
    }
}

TEST(Base64, UrlSafeRefusesPadding) {
    EXPECT_EQ(decode_base64("QQ", Base64::UrlNoPadding), "A");
    EXPECT_EQ(decode_base64("-_-_", Base64::UrlNoPadding), "\xfb\xff\xbf");
    for (const char* refused : {"QQ==", "Q", "QR", "+/+/", "QUJDQ"}) {
        EXPECT_EQ(decode_base64(refused, Base64::UrlNoPadding), std::nullopt) << refused;
    }
}

}  // namespace
}  // namespace lmr
