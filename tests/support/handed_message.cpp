#include "support/page_edge.h"

namespace mervak::test {
namespace {

HandedMessage handed;

}  // namespace

void RecordHandedMessage(std::uint32_t dataCount, const platform::EventDataDescriptor* data) {
    ++handed.events;
    if (dataCount == 3) {
        handed.address = data[2].address;
        handed.size = data[2].size;
    }
}

HandedMessage TakeHandedMessage() {
    const HandedMessage taken = handed;
    handed = {};
    return taken;
}

}  // namespace mervak::test
