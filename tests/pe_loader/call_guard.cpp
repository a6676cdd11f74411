#include "call_guard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "pe_file.h"
#include "win_abi.h"

// The thunks, in call_guard_thunks.S: they keep every register the image's
// convention requires around the call of the checker below.
extern "C" void MervakLoaderGuardCheck();
extern "C" void MervakLoaderGuardDispatch();
extern "C" MERVAK_WINAPI void MervakLoaderCheckCallTarget(std::uintptr_t target);

namespace mervak::pe {
namespace {

struct GuardedImage {
    std::uintptr_t begin;
    std::uintptr_t end;
    std::vector<std::uint32_t> targets;  // sorted
    std::string name;
};

std::shared_mutex imagesLock;
std::vector<GuardedImage> images;

[[noreturn]] void Refuse(std::uintptr_t target, const std::string& why) {
    std::fprintf(stderr, "guard: indirect call to %s %s\n", Hex(target).c_str(), why.c_str());
    std::abort();
}

}  // namespace

void* GuardCheckThunk() {
    return AddressOf(&MervakLoaderGuardCheck);
}

void* GuardDispatchThunk() {
    return AddressOf(&MervakLoaderGuardDispatch);
}

void RegisterGuardedImage(const std::uint8_t* base, std::size_t size, std::span<const std::uint32_t> targets,
                          std::string name) {
    GuardedImage image{reinterpret_cast<std::uintptr_t>(base),
                       reinterpret_cast<std::uintptr_t>(base) + size,
                       {targets.begin(), targets.end()},
                       std::move(name)};
    std::sort(image.targets.begin(), image.targets.end());
    std::unique_lock lock(imagesLock);
    images.push_back(std::move(image));
}

void RemoveGuardedImage(const std::uint8_t* base) {
    std::unique_lock lock(imagesLock);
    std::erase_if(images, [&](const GuardedImage& image) {
        return image.begin == reinterpret_cast<std::uintptr_t>(base);
    });
}

void CheckCallbackTarget(const void* target) {
    const auto address = reinterpret_cast<std::uintptr_t>(target);
    {
        std::shared_lock lock(imagesLock);
        const bool inGuardedImage = std::any_of(images.begin(), images.end(), [&](const GuardedImage& image) {
            return address >= image.begin && address < image.end;
        });
        if (!inGuardedImage) return;
    }
    MervakLoaderCheckCallTarget(address);
}

}  // namespace mervak::pe

// A target outside every guarded image is refused too: the images call
// nothing else indirectly (their imports are called through the import
// address table, which the guard does not cover).
extern "C" MERVAK_WINAPI void MervakLoaderCheckCallTarget(std::uintptr_t target) {
    using namespace mervak::pe;
    std::shared_lock lock(imagesLock);
    for (const GuardedImage& image : images) {
        if (target < image.begin || target >= image.end) continue;
        const auto rva = static_cast<std::uint32_t>(target - image.begin);
        if (std::binary_search(image.targets.begin(), image.targets.end(), rva)) return;
        Refuse(target, "is not a valid call target of " + image.name + " (RVA " + Hex(rva) + ")");
    }
    Refuse(target, "lies in no guarded image");
}
