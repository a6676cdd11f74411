// A received event is decoded as a consumer of the platform sees it: built
// into the event record the platform hands its consumers, then read with
// the viewer's TraceLogging reader, so that the tests' eye and the viewer
// read events alike.
#include "platform/standin/event_decoder.h"

#include <bit>

#include "viewer/tracelogging.h"
#include "viewer/utf.h"

namespace mervak::standin {
namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16 strings are read as little-endian bytes");

using viewer::Bytes;

DecodedField FieldOf(const viewer::FieldSchema& schema) {
    DecodedField field;
    field.name = schema.name;
    field.inType = schema.inType;
    if (schema.hasOutType) field.outType = schema.outType;
    if (schema.hasTag) field.fieldTag = schema.tag;
    field.supported = viewer::IsStringField(schema);
    return field;
}

// Reads values in field order; the first unsupported field ends it, since
// its size is unknown.
viewer::Error ReadValues(Bytes payload, std::vector<DecodedField>& fields) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        DecodedField& field = fields[i];
        if (!field.supported) {
            for (std::size_t rest = i; rest < fields.size(); ++rest) fields[rest].supported = false;
            return nullptr;
        }
        Bytes value;
        if (viewer::Error error = viewer::ReadStringValue(payload, field.inType, offset, value)) return error;
        if (field.inType == kInTypeAnsiString) {
            field.ansiValue.assign(value.begin(), value.end());
        } else {
            for (std::size_t unit = 0; unit + 1 < value.size(); unit += 2)
                field.unicodeValue.push_back(static_cast<char16_t>(viewer::LoadU16(value.data() + unit)));
        }
    }
    return nullptr;
}

}  // namespace

DecodeResult Decode(const ReceivedEvent& received) {
    EventRecordStorage storage;
    const viewer::EventRecord* record = BuildEventRecord(received, storage);
    if (record == nullptr) return {std::nullopt, "malformed event: larger than an event record holds"};

    bool found = false;
    const Bytes metadata = viewer::ExtendedItem(*record, viewer::kExtTypeEventSchemaTl, &found);
    if (!found) return {std::nullopt, "no TraceLogging metadata (provider traits were never set)"};
    const Bytes traits = viewer::ExtendedItem(*record, viewer::kExtTypeProvTraits, &found);
    if (!found) return {std::nullopt, "malformed provider traits: none"};

    DecodedEvent event;
    event.level = received.descriptor.level;
    std::string_view providerName;
    if (viewer::Error error = viewer::ReadProviderName(traits, providerName)) return {std::nullopt, error};
    event.providerName = providerName;

    viewer::EventSchema schema;
    if (viewer::Error error = viewer::ReadEventSchema(metadata, schema)) return {std::nullopt, error};
    event.eventName = schema.name;
    event.eventTags = schema.tags;
    viewer::FieldReader fields(schema.fields);
    while (!fields.AtEnd()) {
        viewer::FieldSchema field;
        if (viewer::Error error = fields.Next(field)) return {std::nullopt, error};
        event.fields.push_back(FieldOf(field));
    }

    Bytes payload;
    if (!viewer::UserData(*record, payload)) return {std::nullopt, "malformed payload: length without data"};
    if (viewer::Error error = ReadValues(payload, event.fields)) return {std::nullopt, error};
    return {std::move(event), {}};
}

std::string ToUtf8(std::u16string_view text) {
    const auto* units = reinterpret_cast<const std::uint8_t*>(text.data());
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char bytes[4];
        const char* end = viewer::PutUtf8(bytes, viewer::NextUtf16(units, text.size(), i));
        out.append(bytes, static_cast<std::size_t>(end - bytes));
    }
    return out;
}

std::string Describe(const DecodedEvent& event) {
    std::string line = "provider=\"" + event.providerName + "\" event=\"" + event.eventName +
                       "\" level=" + std::to_string(event.level);
    for (const DecodedField& field : event.fields) {
        line += " " + field.name;
        if (!field.supported)
            line += "=<unsupported in-type " + std::to_string(field.inType) + ">";
        else if (field.inType == kInTypeAnsiString)
            line += "(AnsiString)=\"" + field.ansiValue + "\"";
        else
            line += "(UnicodeString)=\"" + ToUtf8(field.unicodeValue) + "\"";
    }
    return line;
}

}  // namespace mervak::standin
