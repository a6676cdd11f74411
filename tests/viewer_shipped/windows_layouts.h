// The platform's documented 64-bit layouts of what a trace controller and
// consumer hand ADVAPI32, and of the KERNEL32 structures the viewer uses:
// our own declarations, for stand-ins that read and fill them as the
// platform does. Each documented offset is proved here; the values were
// checked against the MinGW-w64 SDK's declarations.
//
//   WnodeHeader (48): u32 bufferSize @0, u32 providerId @4, u64 historicalContext @8,
//     u64 timeStamp @16, Guid guid @24, u32 clientContext @40, u32 flags @44
//   EventTraceProperties (120): WnodeHeader @0, u32 bufferSize @48, minimumBuffers @52,
//     maximumBuffers @56, maximumFileSize @60, logFileMode @64, flushTimer @68,
//     enableFlags @72, ageLimit @76, numberOfBuffers @80, freeBuffers @84,
//     eventsLost @88, buffersWritten @92, logBuffersLost @96, realTimeBuffersLost @100,
//     u64 loggerThreadId @104, u32 logFileNameOffset @112, u32 loggerNameOffset @116
//     (the names follow the structure, in the caller's block, at those offsets)
//   EventFilterDescriptor (16): u64 ptr @0, u32 size @8, u32 type @12
//   EnableTraceParameters (48): u32 version @0, enableProperty @4, controlFlags @8,
//     Guid sourceId @12, EventFilterDescriptor* enableFilterDesc @32, u32 filterDescCount @40
//   TraceLogfileHeader (280): ... u32 eventsLost @48 (in the union at @40), ...,
//     u32 buffersLost @276
//   EventTraceLogfileW (448): char16_t* logFileName @0, char16_t* loggerName @8,
//     i64 currentTime @16, u32 buffersRead @24, u32 processTraceMode @28,
//     EVENT_TRACE currentEvent @32 (88), TraceLogfileHeader @120, bufferCallback @400,
//     u32 bufferSize @408, u32 filled @412, u32 eventsLost @416,
//     eventRecordCallback @424, u32 isKernelTrace @432, void* context @440
//   SystemTime (16): eight u16: year, month, dayOfWeek, day, hour, minute, second, ms
//   ConsoleScreenBufferInfo (22): two COORDs @0, u16 attributes @8, SMALL_RECT @10, COORD @18
#pragma once

#include <cstddef>
#include <cstdint>

#include "pe_loader/win_abi.h"
#include "platform/event_record.h"
#include "platform/platform.h"

namespace mervak::test::shipped {

using platform::Guid;

static_assert(sizeof(void*) == 8, "the 64-bit layouts");

// ---- Constants ------------------------------------------------------------------
inline constexpr std::uint32_t kWnodeFlagTracedGuid = 0x00020000;
inline constexpr std::uint32_t kEventTraceFileModeSequential = 0x00000001;
inline constexpr std::uint32_t kEventTraceRealTimeMode = 0x00000100;
inline constexpr std::uint32_t kProcessTraceModeRealTime = 0x00000100;
inline constexpr std::uint32_t kProcessTraceModeEventRecord = 0x10000000;
inline constexpr std::uint32_t kEventControlCodeEnableProvider = 1;
inline constexpr std::uint32_t kEventTraceControlQuery = 0;
inline constexpr std::uint32_t kEventTraceControlStop = 1;
inline constexpr std::uint32_t kEnableTraceParametersVersion2 = 2;
inline constexpr std::uint32_t kEventFilterTypePid = 0x80000004;
inline constexpr std::uint32_t kMaxEventFilterPidCount = 8;
inline constexpr std::uint64_t kInvalidProcessTraceHandle = ~std::uint64_t{0};

// Win32 error codes the stand-ins return.
inline constexpr std::uint32_t kErrorSuccess = 0;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;
inline constexpr std::uint32_t kErrorBadLength = 24;
inline constexpr std::uint32_t kErrorInvalidParameter = 87;
inline constexpr std::uint32_t kErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t kErrorBadPathname = 161;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr std::uint32_t kErrorEnvVarNotFound = 203;
inline constexpr std::uint32_t kErrorNoData = 232;
inline constexpr std::uint32_t kErrorMoreData = 234;
inline constexpr std::uint32_t kErrorNoSystemResources = 1450;

// ---- ADVAPI32 ---------------------------------------------------------------------
struct WnodeHeader {
    std::uint32_t bufferSize;
    std::uint32_t providerId;
    std::uint64_t historicalContext;
    std::uint64_t timeStamp;
    Guid guid;
    std::uint32_t clientContext;
    std::uint32_t flags;
};
static_assert(sizeof(WnodeHeader) == 48);
static_assert(offsetof(WnodeHeader, historicalContext) == 8);
static_assert(offsetof(WnodeHeader, guid) == 24);
static_assert(offsetof(WnodeHeader, clientContext) == 40);
static_assert(offsetof(WnodeHeader, flags) == 44);

struct EventTraceProperties {
    WnodeHeader wnode;
    std::uint32_t bufferSize;  // KB
    std::uint32_t minimumBuffers;
    std::uint32_t maximumBuffers;
    std::uint32_t maximumFileSize;
    std::uint32_t logFileMode;
    std::uint32_t flushTimer;  // seconds
    std::uint32_t enableFlags;
    std::int32_t ageLimit;
    std::uint32_t numberOfBuffers;
    std::uint32_t freeBuffers;
    std::uint32_t eventsLost;
    std::uint32_t buffersWritten;
    std::uint32_t logBuffersLost;
    std::uint32_t realTimeBuffersLost;
    std::uint64_t loggerThreadId;
    std::uint32_t logFileNameOffset;
    std::uint32_t loggerNameOffset;
};
static_assert(sizeof(EventTraceProperties) == 120);
static_assert(offsetof(EventTraceProperties, bufferSize) == 48);
static_assert(offsetof(EventTraceProperties, logFileMode) == 64);
static_assert(offsetof(EventTraceProperties, flushTimer) == 68);
static_assert(offsetof(EventTraceProperties, eventsLost) == 88);
static_assert(offsetof(EventTraceProperties, logBuffersLost) == 96);
static_assert(offsetof(EventTraceProperties, realTimeBuffersLost) == 100);
static_assert(offsetof(EventTraceProperties, loggerThreadId) == 104);
static_assert(offsetof(EventTraceProperties, logFileNameOffset) == 112);
static_assert(offsetof(EventTraceProperties, loggerNameOffset) == 116);

struct EventFilterDescriptor {
    std::uint64_t ptr;
    std::uint32_t size;
    std::uint32_t type;
};
static_assert(sizeof(EventFilterDescriptor) == 16);
static_assert(offsetof(EventFilterDescriptor, size) == 8);
static_assert(offsetof(EventFilterDescriptor, type) == 12);

struct EnableTraceParameters {
    std::uint32_t version;
    std::uint32_t enableProperty;
    std::uint32_t controlFlags;
    Guid sourceId;
    const EventFilterDescriptor* enableFilterDesc;
    std::uint32_t filterDescCount;
};
static_assert(sizeof(EnableTraceParameters) == 48);
static_assert(offsetof(EnableTraceParameters, sourceId) == 12);
static_assert(offsetof(EnableTraceParameters, enableFilterDesc) == 32);
static_assert(offsetof(EnableTraceParameters, filterDescCount) == 40);

struct TraceLogfileHeader {
    std::uint8_t beforeEventsLost[48];
    std::uint32_t eventsLost;
    std::uint8_t beforeBuffersLost[224];
    std::uint32_t buffersLost;
};
static_assert(sizeof(TraceLogfileHeader) == 280);
static_assert(offsetof(TraceLogfileHeader, eventsLost) == 48);
static_assert(offsetof(TraceLogfileHeader, buffersLost) == 276);

struct EventTraceLogfileW;
using EventRecordCallbackFn = void(MERVAK_WINAPI*)(platform::EventRecord* record);
using BufferCallbackFn = std::uint32_t(MERVAK_WINAPI*)(EventTraceLogfileW* logFile);

struct EventTraceLogfileW {
    char16_t* logFileName;
    char16_t* loggerName;
    std::int64_t currentTime;
    std::uint32_t buffersRead;
    std::uint32_t processTraceMode;  // a union with LogFileMode
    std::uint8_t currentEvent[88];   // EVENT_TRACE: for the older callback, which this does not model
    TraceLogfileHeader logfileHeader;
    BufferCallbackFn bufferCallback;
    std::uint32_t bufferSize;
    std::uint32_t filled;
    std::uint32_t eventsLost;
    EventRecordCallbackFn eventRecordCallback;  // a union with EventCallback
    std::uint32_t isKernelTrace;
    void* context;
};
static_assert(sizeof(EventTraceLogfileW) == 448);
static_assert(offsetof(EventTraceLogfileW, loggerName) == 8);
static_assert(offsetof(EventTraceLogfileW, currentTime) == 16);
static_assert(offsetof(EventTraceLogfileW, buffersRead) == 24);
static_assert(offsetof(EventTraceLogfileW, processTraceMode) == 28);
static_assert(offsetof(EventTraceLogfileW, currentEvent) == 32);
static_assert(offsetof(EventTraceLogfileW, logfileHeader) == 120);
static_assert(offsetof(EventTraceLogfileW, bufferCallback) == 400);
static_assert(offsetof(EventTraceLogfileW, bufferSize) == 408);
static_assert(offsetof(EventTraceLogfileW, filled) == 412);
static_assert(offsetof(EventTraceLogfileW, eventsLost) == 416);
static_assert(offsetof(EventTraceLogfileW, eventRecordCallback) == 424);
static_assert(offsetof(EventTraceLogfileW, isKernelTrace) == 432);
static_assert(offsetof(EventTraceLogfileW, context) == 440);

// ---- KERNEL32 -----------------------------------------------------------------------
inline constexpr std::uint32_t kStdOutputHandle = static_cast<std::uint32_t>(-11);
inline constexpr std::uint32_t kStdErrorHandle = static_cast<std::uint32_t>(-12);
inline constexpr std::uint32_t kFileTypeUnknown = 0;
inline constexpr std::uint32_t kFileTypeDisk = 1;
inline constexpr std::uint32_t kFileTypeChar = 2;
inline constexpr std::uint32_t kFileTypePipe = 3;
inline constexpr std::uint32_t kGenericRead = 0x80000000;
inline constexpr std::uint32_t kGenericWrite = 0x40000000;
inline constexpr std::uint32_t kCreateNew = 1;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kOpenAlways = 4;
inline constexpr std::uint32_t kTruncateExisting = 5;
inline constexpr std::uint32_t kStillActive = 259;
inline constexpr std::uint32_t kCodePageAnsi = 0;  // CP_ACP
inline void* const kInvalidHandleValue = reinterpret_cast<void*>(~std::uintptr_t{0});

struct FileTime {
    std::uint32_t low;
    std::uint32_t high;
};
static_assert(sizeof(FileTime) == 8);

struct SystemTime {
    std::uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
static_assert(sizeof(SystemTime) == 16);
static_assert(offsetof(SystemTime, day) == 6);
static_assert(offsetof(SystemTime, milliseconds) == 14);

// TIME_ZONE_INFORMATION and DYNAMIC_TIME_ZONE_INFORMATION: the bias in
// minutes first (UTC = local time + bias), then names and rules that the
// stand-ins leave empty (no daylight saving time).
struct TimeZoneInformation {
    std::int32_t bias;
    char16_t standardName[32];
    SystemTime standardDate;
    std::int32_t standardBias;
    char16_t daylightName[32];
    SystemTime daylightDate;
    std::int32_t daylightBias;
};
static_assert(sizeof(TimeZoneInformation) == 172);
struct DynamicTimeZoneInformation {
    TimeZoneInformation zone;
    char16_t timeZoneKeyName[128];
    std::uint8_t dynamicDaylightTimeDisabled;
};
static_assert(sizeof(DynamicTimeZoneInformation) == 432);

struct ConsoleScreenBufferInfo {
    std::int16_t sizeX, sizeY;
    std::int16_t cursorX, cursorY;
    std::uint16_t attributes;
    std::int16_t left, top, right, bottom;
    std::int16_t maximumX, maximumY;
};
static_assert(sizeof(ConsoleScreenBufferInfo) == 22);
static_assert(offsetof(ConsoleScreenBufferInfo, attributes) == 8);
static_assert(offsetof(ConsoleScreenBufferInfo, left) == 10);
static_assert(offsetof(ConsoleScreenBufferInfo, maximumX) == 18);

}  // namespace mervak::test::shipped
