// The shipped mervak-watch.exe end to end (shipped_watch.h).
#include <gtest/gtest.h>

#include "viewer_shipped/shipped_watch.h"

namespace mervak::test::shipped {
namespace {

TEST(ShippedWatch, HelpExitsZero) {
    ShippedWatch watch;
    ASSERT_TRUE(watch.Loaded());
    const auto exit = watch.Run(u"--help");
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(exit->code, 0u);
    EXPECT_TRUE(exit->calledExitProcess);
    EXPECT_NE(Output().find("mervak-watch"), std::string::npos) << Output();
}

}  // namespace
}  // namespace mervak::test::shipped
