// The floors no implementation can beat, exported from the same library so
// that they are called exactly as the exports are.
#include "bench/bench_library.h"
#include "platform/platform.h"
#include "provider/payload.h"

namespace {

// Stand-ins for the traits and one event's metadata, as far as the floor needs them.
constexpr std::uint8_t kTraits[9] = {9};
constexpr std::uint8_t kMetadata[16] = {16};

std::uint64_t AddressOf(const void* pointer) {
    return reinterpret_cast<std::uintptr_t>(pointer);
}

// Measure the message with the seam's own length, as the library does, and
// hand three blocks to the sink.
template <typename CharT>
void WriteFloor(const CharT* message) {
    const auto size =
        static_cast<std::uint32_t>((mervak::provider::CodeUnitsBeforeNul(message) + 1) * sizeof(CharT));
    const mervak::platform::EventDescriptor descriptor{};
    const mervak::platform::EventDataDescriptor blocks[3] = {
        {AddressOf(kTraits), sizeof kTraits, mervak::platform::kProviderMetadata},
        {AddressOf(kMetadata), sizeof kMetadata, mervak::platform::kEventMetadata},
        {AddressOf(message), size, mervak::platform::kEventData},
    };
    mervak::platform::EventWriteTransfer(1, &descriptor, nullptr, nullptr, 3, blocks);
}

}  // namespace

extern "C" void MervakBenchEmptyExport(const char*, std::int32_t) {}

extern "C" void MervakBenchWriteFloorA(const char* message, std::int32_t) {
    WriteFloor(message);
}

extern "C" void MervakBenchWriteFloorW(const TRACELOGGER_WCHAR* message, std::int32_t) {
    WriteFloor(message);
}
