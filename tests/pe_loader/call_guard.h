// Control Flow Guard as the platform's loader enforces it, for the images
// this loader maps: their guarded indirect calls reach our check, which
// refuses any target that the image's function table does not list. A
// refusal names the address on stderr and aborts the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mervak::pe {

// What to write into an image's two guard pointer slots: a check that
// returns when the target is valid, and a dispatch that then jumps to it,
// each taking the target where the image's machine code passes it.
void* GuardCheckThunk();
void* GuardDispatchThunk();

// The mapped image [base, base + size) with the RVAs of its valid targets,
// until it is removed. Safe to call while other threads' checks run.
void RegisterGuardedImage(const std::uint8_t* base, std::size_t size, std::span<const std::uint32_t> targets,
                          std::string name);
void RemoveGuardedImage(const std::uint8_t* base);

// A callback of an image that the platform calls through its own guarded
// calls (a thread's start routine, a trace's event callback): refused as the
// image's own calls are, unless it is a valid target of the guarded image it
// lies in. A target in no guarded image passes.
void CheckCallbackTarget(const void* target);

}  // namespace mervak::pe
