// The stand-in must behave as the platform does, or the other tests prove
// nothing. These drive it with a provider of the test's own.
#include <gtest/gtest.h>

#include <thread>

#include "platform/standin/trace_facility.h"

namespace mervak::standin {
namespace {

constexpr Guid kProvider = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

struct Request {
    std::uint32_t code;
    std::uint8_t level;
    std::uint64_t matchAny;
    std::uint64_t matchAll;
    std::thread::id thread;
    bool operator==(const Request& other) const {
        return code == other.code && level == other.level && matchAny == other.matchAny &&
               matchAll == other.matchAll;
    }
};

struct Provider {
    RegistrationHandle handle = 0;
    std::vector<Request> requests;

    static void Callback(const Guid*, std::uint32_t code, std::uint8_t level, std::uint64_t any,
                         std::uint64_t all, platform::EventFilterDescriptor*, void* context) {
        static_cast<Provider*>(context)->requests.push_back(
            {code, level, any, all, std::this_thread::get_id()});
    }
    Provider() { EXPECT_EQ(standin::EventRegister(&kProvider, Callback, this, &handle), platform::kSuccess); }
    ~Provider() { standin::EventUnregister(handle); }

    Status Write(std::uint8_t level, std::uint64_t keyword, std::vector<std::uint8_t> payload) {
        const EventDescriptor descriptor{0, 0, 11, level, 0, 0, keyword};
        const EventDataDescriptor block{reinterpret_cast<std::uintptr_t>(payload.data()),
                                        static_cast<std::uint32_t>(payload.size()), platform::kEventData};
        return standin::EventWriteTransfer(handle, &descriptor, nullptr, nullptr, 1, &block);
    }
};

TEST(Standin, SessionsCombineIntoOneRequest) {
    Provider provider;
    Session a;
    Session b;
    Session c;
    struct Step {
        const char* what;
        std::function<void()> change;
        Request expected;
    };
    const Step steps[] = {
        {"a enables at 2", [&] { a.EnableProvider(kProvider, 2, 0x1, 0x3); }, {1, 2, 0x1, 0x3, {}}},
        {"b at 4: highest level, keywords any OR-ed, all AND-ed",
         [&] { b.EnableProvider(kProvider, 4, 0x4, 0x6); },
         {1, 4, 0x5, 0x2, {}}},
        {"c at 0 counts as every level", [&] { c.EnableProvider(kProvider, 0, 0, 0); }, {1, 0, 0x5, 0, {}}},
        {"c stops", [&] { c.DisableProvider(kProvider); }, {1, 4, 0x5, 0x2, {}}},
        {"b stops", [&] { b.DisableProvider(kProvider); }, {1, 2, 0x1, 0x3, {}}},
        {"capture state", [&] { SendCaptureState(kProvider); }, {2, 2, 0x1, 0x3, {}}},
        {"the last session stops", [&] { a.DisableProvider(kProvider); }, {0, 0, 0, 0, {}}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        provider.requests.clear();
        step.change();
        ASSERT_EQ(provider.requests.size(), 1u);
        EXPECT_EQ(provider.requests[0], step.expected);
    }
}

TEST(Standin, ARegistrationDuringASessionGetsTheCallbackInsideOnItsThread) {
    Session session;
    session.EnableProvider(kProvider, 3);
    Provider provider;  // registers now
    ASSERT_EQ(provider.requests.size(), 1u);
    EXPECT_EQ(provider.requests[0], (Request{1, 3, 0, 0, {}}));
    EXPECT_EQ(provider.requests[0].thread, std::this_thread::get_id());
}

TEST(Standin, DeliversByLevelAndKeywordToEachSession) {
    Provider provider;
    const std::uint8_t traits[] = {3, 0, 0};
    standin::EventSetInformation(provider.handle, platform::kEventProviderSetTraits, traits, sizeof traits);
    Session atTwo;
    Session everything;
    Session keyed;
    atTwo.EnableProvider(kProvider, 2);
    everything.EnableProvider(kProvider, 0);
    keyed.EnableProvider(kProvider, 5, 0x10, 0);
    struct Case {
        std::uint8_t level;
        std::uint64_t keyword;
        std::vector<bool> received;  // atTwo, everything, keyed
    };
    const Case cases[] = {
        {0, 0, {true, true, true}},  // level 0 goes to every session
        {2, 0, {true, true, true}},  // keyword 0 passes every mask
        {3, 0, {false, true, true}},   {6, 0, {false, true, false}},
        {1, 0x10, {true, true, true}}, {1, 0x01, {true, true, false}},  // misses the match-any mask
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << int(c.level) << " keyword " << c.keyword);
        const std::size_t before[] = {atTwo.Events().size(), everything.Events().size(),
                                      keyed.Events().size()};
        EXPECT_EQ(provider.Write(c.level, c.keyword, {'x', 0}), platform::kSuccess);
        const std::vector<bool> received = {atTwo.Events().size() > before[0],
                                            everything.Events().size() > before[1],
                                            keyed.Events().size() > before[2]};
        EXPECT_EQ(received, c.received);
    }
}

TEST(Standin, RefusesOversizedEventsAndSucceedsWithNoSession) {
    Provider provider;
    EXPECT_EQ(provider.Write(1, 0, std::vector<std::uint8_t>(kMaxEventDataBytes + 1)), platform::kSuccess);
    Session session;
    session.EnableProvider(kProvider, 1);
    EXPECT_EQ(provider.Write(1, 0, std::vector<std::uint8_t>(kMaxEventDataBytes + 1)),
              platform::kErrorArithmeticOverflow);
    EXPECT_EQ(provider.Write(1, 0, std::vector<std::uint8_t>(kMaxEventDataBytes)), platform::kSuccess);
    ASSERT_EQ(session.Events().size(), 1u);
    EXPECT_EQ(session.Events()[0].userData.size(), kMaxEventDataBytes);
}

TEST(Standin, HonoursBlockTypesOnlyOnceTraitsAreSet) {
    Provider provider;
    Session session;
    session.EnableProvider(kProvider, 0);
    const std::uint8_t traits[] = {3, 0, 0};
    const std::uint8_t metadata[] = {4, 0, 0, 0};
    const std::uint8_t data[] = {'d'};
    const EventDataDescriptor blocks[] = {
        {reinterpret_cast<std::uintptr_t>(traits), 3, platform::kProviderMetadata},
        {reinterpret_cast<std::uintptr_t>(metadata), 4, platform::kEventMetadata},
        {reinterpret_cast<std::uintptr_t>(data), 1, platform::kEventData}};
    const EventDescriptor descriptor{};
    standin::EventWriteTransfer(provider.handle, &descriptor, nullptr, nullptr, 3, blocks);
    EXPECT_EQ(standin::EventSetInformation(provider.handle, 9, traits, 3), kErrorNotSupported);
    EXPECT_EQ(standin::EventSetInformation(provider.handle, platform::kEventProviderSetTraits, traits, 3),
              platform::kSuccess);
    standin::EventWriteTransfer(provider.handle, &descriptor, nullptr, nullptr, 3, blocks);

    const auto events = session.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].typedBlocks);
    EXPECT_EQ(events[0].userData, (std::vector<std::uint8_t>{3, 0, 0, 4, 0, 0, 0, 'd'}));
    EXPECT_TRUE(events[1].typedBlocks);
    EXPECT_EQ(events[1].providerMetadata, (std::vector<std::uint8_t>{3, 0, 0}));
    EXPECT_EQ(events[1].eventMetadata, (std::vector<std::uint8_t>{4, 0, 0, 0}));
    EXPECT_EQ(events[1].userData, (std::vector<std::uint8_t>{'d'}));
}

// What a writer passed as its activity ids, each kept apart, or their absence:
// the tests of the product's writes rely on telling null from any id.
TEST(Standin, RecordsEachActivityIdOrItsAbsence) {
    Provider provider;
    Session session;
    session.EnableProvider(kProvider, 0);
    const Guid activity = {0xA1, 0, 0, {1}};
    const Guid related = {0xB2, 0, 0, {2}};
    const EventDescriptor descriptor{};
    const std::pair<const Guid*, const Guid*> writes[] = {
        {nullptr, nullptr}, {&activity, nullptr}, {nullptr, &related}, {&activity, &related}};
    for (const auto& [activityId, relatedId] : writes)
        standin::EventWriteTransfer(provider.handle, &descriptor, activityId, relatedId, 0, nullptr);

    const auto events = session.Events();
    ASSERT_EQ(events.size(), std::size(writes));
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& [activityId, relatedId] = writes[i];
        ASSERT_EQ(events[i].activityId.has_value(), activityId != nullptr);
        ASSERT_EQ(events[i].relatedActivityId.has_value(), relatedId != nullptr);
        if (activityId != nullptr) {
            EXPECT_EQ(events[i].activityId->data1, activity.data1);
        }
        if (relatedId != nullptr) {
            EXPECT_EQ(events[i].relatedActivityId->data1, related.data1);
        }
    }
}

TEST(Standin, AfterUnregisterNoCallbackArrivesAndWritesAreRefused) {
    auto provider = std::make_unique<Provider>();
    Provider* raw = provider.get();
    const RegistrationHandle handle = raw->handle;
    EXPECT_EQ(standin::EventUnregister(handle), platform::kSuccess);
    Session session;
    session.EnableProvider(kProvider, 1);
    EXPECT_TRUE(raw->requests.empty());
    EXPECT_EQ(raw->Write(1, 0, {0}), kErrorInvalidHandle);
    EXPECT_EQ(RegistrationCount(kProvider), 0);
}

}  // namespace
}  // namespace mervak::standin
