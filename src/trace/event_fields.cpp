// Read with the viewer's own TraceLogging reader, so that the tests' eye and
// the viewer read events alike.
#include "trace/event_fields.h"

#include <bit>

#include "platform/utf8_string.h"
#include "trace/tracelogging.h"

namespace mervak::trace {
namespace {

static_assert(std::endian::native == std::endian::little, "UTF-16 strings are read as little-endian bytes");

DecodedField FieldOf(const FieldSchema& schema) {
    DecodedField field;
    field.name = schema.name;
    field.inType = schema.inType;
    if (schema.hasOutType) field.outType = schema.outType;
    if (schema.hasTag) field.fieldTag = schema.tag;
    field.supported = IsStringField(schema);
    return field;
}

// Reads values in field order; the first unsupported field ends it, since
// its size is unknown.
Error ReadValues(Bytes payload, std::vector<DecodedField>& fields) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        DecodedField& field = fields[i];
        if (!field.supported) {
            for (std::size_t rest = i; rest < fields.size(); ++rest) fields[rest].supported = false;
            return nullptr;
        }
        Bytes value;
        if (Error error = ReadStringValue(payload, field.inType, offset, value)) return error;
        if (IsEightBitString(field.inType)) {
            field.ansiValue.assign(value.begin(), value.end());
        } else {
            for (std::size_t unit = 0; unit + 1 < value.size(); unit += 2)
                field.unicodeValue.push_back(static_cast<char16_t>(platform::LoadU16(value.data() + unit)));
        }
    }
    return nullptr;
}

}  // namespace

DecodeResult DecodeFields(const EventRecord& record) {
    bool found = false;
    const Bytes metadata = ExtendedItem(record, kExtTypeEventSchemaTl, &found);
    if (!found) return {std::nullopt, "no TraceLogging metadata (provider traits were never set)"};
    const Bytes traits = ExtendedItem(record, kExtTypeProvTraits, &found);
    if (!found) return {std::nullopt, "malformed provider traits: none"};

    DecodedEvent event;
    event.level = record.eventHeader.eventDescriptor.level;
    std::string_view providerName;
    if (Error error = ReadProviderName(traits, providerName)) return {std::nullopt, error};
    event.providerName = providerName;

    EventSchema schema;
    if (Error error = ReadEventSchema(metadata, schema)) return {std::nullopt, error};
    event.eventName = schema.name;
    event.eventTags = schema.tags;
    FieldReader fields(schema.fields);
    while (!fields.AtEnd()) {
        FieldSchema field;
        if (Error error = fields.Next(field)) return {std::nullopt, error};
        event.fields.push_back(FieldOf(field));
    }

    Bytes payload;
    if (!UserData(record, payload)) return {std::nullopt, "malformed payload: length without data"};
    if (Error error = ReadValues(payload, event.fields)) return {std::nullopt, error};
    return {std::move(event), {}};
}

std::string Describe(const DecodedEvent& event) {
    std::string line = "provider=\"" + event.providerName + "\" event=\"" + event.eventName +
                       "\" level=" + std::to_string(event.level);
    for (const DecodedField& field : event.fields) {
        line += " " + field.name;
        if (!field.supported)
            line += "=<unsupported in-type " + std::to_string(field.inType) + ">";
        else if (IsEightBitString(field.inType))
            line += "(AnsiString)=\"" + field.ansiValue + "\"";
        else
            line += "(UnicodeString)=\"" + platform::Utf8Of(field.unicodeValue) + "\"";
    }
    return line;
}

}  // namespace mervak::trace
