// The benchmark's build of the library: the product on the no-op sink, plus
// the floors and the controls, all exported as the two functions are.
#pragma once

#include <cstdint>

#include "MervakLogLib.h"

extern "C" {
MERVAKLOGLIB_API void MervakBenchEnable(std::uint8_t level);
MERVAKLOGLIB_API void MervakBenchDisable();
MERVAKLOGLIB_API void MervakBenchEmptyExport(const char* message, std::int32_t logType);
MERVAKLOGLIB_API void MervakBenchWriteFloorA(const char* message, std::int32_t logType);
MERVAKLOGLIB_API void MervakBenchWriteFloorW(const TRACELOGGER_WCHAR* message, std::int32_t logType);
}
