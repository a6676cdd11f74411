// String lengths for the DLL, which has no C runtime's strlen or wcslen:
// 16-byte vector compares, SSE2 on x64 and Advanced SIMD on ARM64, which
// every processor of each architecture has.
//
// The scans read aligned blocks only, and past the first two a line of four
// at a time. Neither crosses a page, so they never touch a page that holds
// no byte of the string: the bytes they read before its start share the
// first byte's 16-byte block, and those past its NUL share the NUL's 64-byte
// line (up to 63 bytes). Reading them can neither fault nor have any effect
// a caller can see. C runtimes' strlen reads strings the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/utf16_bytes.h"

#if defined(_M_X64) || defined(__x86_64__)
#include <emmintrin.h>
#include <immintrin.h>
#elif defined(_M_ARM64) || defined(__aarch64__)
#include <arm_neon.h>

#include <bit>
#else
#error "MervakLogLib.dll is built for x64 and ARM64 only"
#endif

namespace mervak::platform::vector_scan {

// Each architecture's part: a block of 16 bytes, loaded from an aligned
// address; the bytewise minimum of two; and a mask of a block's zero lanes
// (of one byte, or of two at an even offset), kMaskBitsPerByte bits a byte.
#if defined(_M_X64) || defined(__x86_64__)
using Block = __m128i;
using LaneMask = std::uint32_t;
inline constexpr unsigned kMaskBitsPerByte = 1;

inline Block LoadBlock(std::uintptr_t address) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(address));
}
inline Block MinBytes(Block a, Block b) {
    return _mm_min_epu8(a, b);
}
inline LaneMask ZeroBytes(Block block) {
    return static_cast<LaneMask>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128())));
}
inline LaneMask ZeroUnits(Block block) {
    return static_cast<LaneMask>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, _mm_setzero_si128())));
}
// Of a mask that is not 0. TZCNT runs as BSF on processors without it,
// which gives the same; <bit>'s countr_zero would, with MSVC, ask the C
// runtime which of the two the processor has.
inline unsigned LowestSetBit(LaneMask mask) {
    return _tzcnt_u32(mask);
}
#else
using Block = uint8x16_t;
using LaneMask = std::uint64_t;
inline constexpr unsigned kMaskBitsPerByte = 4;

inline Block LoadBlock(std::uintptr_t address) {
    return vld1q_u8(reinterpret_cast<const std::uint8_t*>(address));
}
inline Block MinBytes(Block a, Block b) {
    return vminq_u8(a, b);
}
// A compare result (all ones or all zeros a byte), each byte narrowed to 4 bits.
inline LaneMask MaskOf(uint8x16_t lanes) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
}
inline LaneMask ZeroBytes(Block block) {
    return MaskOf(vceqq_u8(block, vdupq_n_u8(0)));
}
inline LaneMask ZeroUnits(Block block) {
    return MaskOf(vreinterpretq_u8_u16(vceqq_u16(vreinterpretq_u16_u8(block), vdupq_n_u16(0))));
}
inline unsigned LowestSetBit(LaneMask mask) {
    return static_cast<unsigned>(std::countr_zero(mask));
}
#endif

// The same on both architectures from here on.
inline constexpr std::uintptr_t kBlockBytes = 16;
inline constexpr std::uintptr_t kLineBytes = 4 * kBlockBytes;  // divides every page size

template <std::size_t kLaneBytes>
LaneMask ZeroLanes(Block block) {
    if constexpr (kLaneBytes == 1)
        return ZeroBytes(block);
    else
        return ZeroUnits(block);
}

// The bytewise minimum of an aligned line's four blocks: it has a zero lane
// wherever one of them has one, and for two-byte lanes maybe also where none
// has (a zero low byte in one block, a zero high byte in another).
inline Block LineMinimum(std::uintptr_t line) {
    return MinBytes(
        MinBytes(MinBytes(LoadBlock(line), LoadBlock(line + kBlockBytes)), LoadBlock(line + 2 * kBlockBytes)),
        LoadBlock(line + 3 * kBlockBytes));
}

// Bytes before the first zero lane at or after start, which for two-byte
// lanes must be even.
template <std::size_t kLaneBytes>
std::size_t BytesBeforeZeroLane(std::uintptr_t start) {
    const auto bytesBefore = [start](std::uintptr_t block, LaneMask zeros) -> std::size_t {
        return block - start + LowestSetBit(zeros) / kMaskBitsPerByte;
    };
    // The first block is the aligned one that holds start; its lanes before
    // start are shifted out of the mask.
    std::uintptr_t block = start & ~(kBlockBytes - 1);
    LaneMask zeros = ZeroLanes<kLaneBytes>(LoadBlock(block)) >> ((start - block) * kMaskBitsPerByte);
    if (zeros != 0) return LowestSetBit(zeros) / kMaskBitsPerByte;
    // The next one holds a byte of the string too, and ends many a short
    // string: it comes before the loops are set up.
    block += kBlockBytes;
    zeros = ZeroLanes<kLaneBytes>(LoadBlock(block));
    if (zeros != 0) return bytesBefore(block, zeros);
    // Then block by block up to an aligned line, and a line at a time until
    // one may hold a zero lane, whose blocks are then looked at one by one.
    // The last block read is the one with the NUL, or a later one of its line.
    block += kBlockBytes;
    std::uintptr_t blocksEnd = (block + kLineBytes - 1) & ~(kLineBytes - 1);
    for (;;) {
        for (; block != blocksEnd; block += kBlockBytes) {
            zeros = ZeroLanes<kLaneBytes>(LoadBlock(block));
            if (zeros != 0) return bytesBefore(block, zeros);
        }
        while (ZeroLanes<kLaneBytes>(LineMinimum(block)) == 0) block += kLineBytes;
        blocksEnd = block + kLineBytes;
    }
}

// An empty string, as a null message is written, costs one compare.
inline std::size_t Length(const char* text) {
    if (text[0] == 0) return 0;
    return BytesBeforeZeroLane<1>(reinterpret_cast<std::uintptr_t>(text));
}

// UTF-16 by the address of its first byte. At an odd address its code
// units straddle the aligned lanes, and they are read as byte pairs. At an
// even one the first unit is copied out, a single 16-bit load, since the
// caller's units are wchar_t on Windows, not char16_t.
inline std::size_t Utf16Length(const void* text) {
    const auto start = reinterpret_cast<std::uintptr_t>(text);
    if (start % 2 != 0) return Utf16UnitsBeforeNulAsBytes(static_cast<const unsigned char*>(text));
    std::uint16_t first;
    std::memcpy(&first, text, sizeof first);
    if (first == 0) return 0;
    return BytesBeforeZeroLane<2>(start) / 2;
}

}  // namespace mervak::platform::vector_scan
