#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "provider/payload.h"
#include "provider/provider_state.h"

namespace mervak::provider {
namespace {

std::vector<int> EnabledLevels(const ProviderState& state) {
    std::vector<int> levels;
    for (int level = 0; level <= 255; ++level)
        if (IsLevelEnabled(state, static_cast<std::uint8_t>(level))) levels.push_back(level);
    return levels;
}

std::vector<int> UpTo(int highest) {
    std::vector<int> levels;
    for (int level = 0; level <= highest; ++level) levels.push_back(level);
    return levels;
}

TEST(EnableCallback, FollowsTheRulesForEveryControlCodeLevelAndContext) {
    struct Case {
        const char* what;
        std::uint32_t startBound;
        std::uint32_t controlCode;
        std::uint8_t level;
        bool withContext;
        std::vector<int> enabled;
    };
    const Case cases[] = {
        {"enable at 0 enables every level", 0, 1, 0, true, UpTo(255)},
        {"enable at 1: Always and Exception", 0, 1, 1, true, {0, 1}},
        {"enable at 3: all but Debug", 0, 1, 3, true, {0, 1, 2, 3}},
        {"enable at 4: all five", 0, 1, 4, true, UpTo(4)},
        {"enable at 5 and higher: all five too", 0, 1, 5, true, UpTo(5)},
        {"enable at 255", 0, 1, 255, true, UpTo(255)},
        {"enable lowers an earlier bound", 256, 1, 2, true, {0, 1, 2}},
        {"disable from every level", 256, 0, 0, true, {}},
        {"disable ignores its level", 4, 0, 5, true, {}},
        {"capture state keeps the bound", 4, 2, 0, true, {0, 1, 2, 3}},
        {"capture state keeps disabled", 0, 2, 4, true, {}},
        {"unknown code keeps the bound", 3, 7, 0, true, {0, 1, 2}},
        {"null context changes nothing", 3, 1, 0, false, {0, 1, 2}},
        {"null context: disable changes nothing", 3, 0, 0, false, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProviderState state;
        state.levelBound.store(c.startBound);
        const std::uint32_t globalBefore = providerState.levelBound.load();
        EnableCallback(nullptr, c.controlCode, c.level, ~0ull, ~0ull, nullptr,
                       c.withContext ? &state : nullptr);
        EXPECT_EQ(EnabledLevels(state), c.enabled);
        EXPECT_EQ(providerState.levelBound.load(), globalBefore);
    }
}

TEST(EnableCallback, IgnoresKeywordMasks) {
    for (std::uint64_t mask : {0ull, 1ull, 0x8000000000000000ull, ~0ull}) {
        ProviderState state;
        EnableCallback(nullptr, 1, 3, mask, mask, nullptr, &state);
        EXPECT_EQ(EnabledLevels(state), UpTo(3)) << mask;
    }
}

TEST(PayloadSize, CountsTheNulAndNeverWraps) {
    constexpr std::size_t kMax32 = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::size_t codeUnits;
        std::size_t unitSize;
        std::uint32_t bytes;  // 0: too long to hand over
    };
    const Case cases[] = {
        {0, 1, 1u},
        {0, 2, 2u},
        {5, 1, 6u},
        {5, 2, 12u},
        {kMax32 - 1, 1, static_cast<std::uint32_t>(kMax32)},
        {kMax32, 1, 0u},
        {0x7FFFFFFE, 2, 0xFFFFFFFEu},
        {0x7FFFFFFF, 2, 0u},  // (n + 1) * 2 would wrap to 0
        {0xFFFFFFFF, 2, 0u},
        {std::size_t(1) << 32, 1, 0u},  // would wrap to 1
        {std::numeric_limits<std::size_t>::max(), 1, 0u},
        {std::numeric_limits<std::size_t>::max(), 2, 0u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PayloadSize(c.codeUnits, c.unitSize), c.bytes) << c.codeUnits << " x " << c.unitSize;
}

}  // namespace
}  // namespace mervak::provider
