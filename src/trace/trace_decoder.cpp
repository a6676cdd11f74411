#include "trace/trace_decoder.h"

namespace mervak::trace {
namespace {

DecodedRecord Undecodable(Error reason) {
    DecodedRecord decoded;
    decoded.status = DecodeStatus::Undecodable;
    decoded.reason = reason;
    return decoded;
}

// Without a metadata item, on the TraceLogging channel: the metadata and
// the payload both from the user data. Out of line, as our events on
// systems with provider traits never come here.
[[gnu::noinline]] Error MetadataFromUserData(const EventRecord& record, Bytes& metadata, Bytes& payload) {
    if (record.eventHeader.eventDescriptor.channel != kChannelTraceLogging) return "no TraceLogging metadata";
    InlineMetadata parts;
    if (Error error = SplitInlineMetadata(payload, parts)) return error;
    metadata = parts.metadata;
    payload = parts.payload;
    return nullptr;
}

MessageEncoding EncodingOf(const FieldSchema& field) {
    if (!IsEightBitString(field.inType)) return MessageEncoding::Utf16;
    return IsUtf8(field) ? MessageEncoding::Utf8 : MessageEncoding::Ansi;
}

}  // namespace

DecodedRecord DecodeEventRecord(const EventRecord& record) {
    const EventHeader& header = record.eventHeader;
    if (!(header.providerId == kMervakProviderId)) {
        DecodedRecord other;
        other.status = DecodeStatus::OtherProvider;
        return other;
    }

    bool found = false;
    Bytes metadata = ExtendedItem(record, kExtTypeEventSchemaTl, &found);
    Bytes payload;
    if (!UserData(record, payload)) return Undecodable("user data length without its data");
    if (Error error = found ? nullptr : MetadataFromUserData(record, metadata, payload))
        return Undecodable(error);
    EventSchema schema;
    if (Error error = ReadEventSchema(metadata, schema)) return Undecodable(error);
    FieldReader fields(schema.fields);
    FieldSchema field;
    if (fields.AtEnd()) return Undecodable("no message field");
    if (Error error = fields.Next(field)) return Undecodable(error);
    if (!fields.AtEnd()) return Undecodable("more than one field");
    if (!IsStringField(field)) return Undecodable("the field is not a string");

    std::size_t end = 0;
    Bytes message;
    if (Error error = ReadStringValue(payload, field.inType, end, message)) return Undecodable(error);
    if (end != payload.size()) return Undecodable("malformed payload: bytes after the message");

    DecodedRecord decoded;
    decoded.status = DecodeStatus::Mervak;
    decoded.event.processId = header.processId;
    decoded.event.threadId = header.threadId;
    decoded.event.timeStamp = header.timeStamp;
    decoded.event.level = header.eventDescriptor.level;
    decoded.event.logType = field.name;
    decoded.event.encoding = EncodingOf(field);
    decoded.event.message = message;
    return decoded;
}

}  // namespace mervak::trace
