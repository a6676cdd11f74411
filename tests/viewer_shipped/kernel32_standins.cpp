#include "viewer_shipped/kernel32_standins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "pe_loader/program.h"
#include "pe_loader/win_abi.h"
#include "platform/utf8_string.h"
#include "viewer_shipped/windows_layouts.h"

namespace mervak::test::shipped {
namespace {

using pe::LockKernel;
using pe::SetLastError;

class Stream final : public pe::KernelObject {
public:
    StreamKind kind = StreamKind::Pipe;
    std::uint16_t attributes = 0x07;
    std::uint32_t failure = kErrorSuccess;
    std::vector<StreamWrite> writes;
    std::vector<std::uint16_t> attributeChanges;
};

class File final : public pe::KernelObject {
public:
    explicit File(int fd) : fd_(fd) {}
    ~File() override { close(fd_); }

private:
    int fd_;
};

class Process final : public pe::KernelObject {
public:
    Process(std::uint32_t code, std::int64_t created) : exitCode(code), creationTime(created) {}
    bool Signaled() const override { return exitCode != kStillActive; }
    std::uint32_t exitCode;
    std::int64_t creationTime;
};

struct ProcessEntry {
    ProcessState state = ProcessState::Running;
    std::int64_t creationTime = 0;
};

struct Machine {
    std::shared_ptr<Stream> output, error;
    void* outputHandle = nullptr;
    void* errorHandle = nullptr;
    std::map<std::u16string, std::u16string> environment;  // names in upper case
    std::map<std::uint32_t, ProcessEntry> processes;
    int utcOffsetMinutes = 0;
    std::map<std::uint16_t, int> utcOffsetsByYear;
    std::int64_t clockStep = 0;
};

// Never destroyed, as the kernel: stopped program threads may still hold it.
Machine& TheMachine() {
    static Machine* const machine = new Machine;
    return *machine;
}

Stream& StreamOf(Std stream) {
    return *(stream == Std::Output ? TheMachine().output : TheMachine().error);
}

// With the kernel lock held: the stream behind a handle, or null.
Stream* StreamBehind(void* handle) {
    return dynamic_cast<Stream*>(pe::ObjectOfLocked(handle).get());
}

std::string PathOf(const char16_t* path) {
    return platform::Utf8Of(path);
}

std::u16string Upper(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return text;
}

std::uint32_t ErrorOf(int error, const std::string& path) {
    switch (error) {
        case ENOENT: {
            // The platform tells a missing file from a missing folder.
            const std::string folder = path.substr(0, path.find_last_of('/') + 1);
            struct stat info {};
            return folder.empty() || stat(folder.c_str(), &info) == 0 ? kErrorFileNotFound
                                                                      : kErrorPathNotFound;
        }
        case ENOTDIR:
            return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return kErrorAccessDenied;
        default:
            return 31;  // ERROR_GEN_FAILURE
    }
}

// ---- Standard streams ---------------------------------------------------------
MERVAK_WINAPI void* GetStdHandleShim(std::uint32_t which) {
    auto lock = LockKernel();
    if (which == kStdOutputHandle) return TheMachine().outputHandle;
    if (which == kStdErrorHandle) return TheMachine().errorHandle;
    return nullptr;  // no standard input here
}

MERVAK_WINAPI std::uint32_t GetFileTypeShim(void* handle) {
    auto lock = LockKernel();
    if (pe::ObjectOfLocked(handle) == nullptr) {
        SetLastError(kErrorInvalidHandle);
        return kFileTypeUnknown;
    }
    SetLastError(kErrorSuccess);  // FILE_TYPE_UNKNOWN with no error would mean "really unknown"
    const Stream* stream = StreamBehind(handle);
    if (stream == nullptr) return kFileTypeDisk;  // a file the program opened
    switch (stream->kind) {
        case StreamKind::Console:
            return kFileTypeChar;
        case StreamKind::Pipe:
            return kFileTypePipe;
        case StreamKind::File:
            return kFileTypeDisk;
    }
    return kFileTypeUnknown;
}

// A console handle, or FALSE with ERROR_INVALID_HANDLE, as for a pipe or file.
Stream* ConsoleBehind(void* handle) {
    Stream* stream = StreamBehind(handle);
    if (stream != nullptr && stream->kind == StreamKind::Console) return stream;
    SetLastError(kErrorInvalidHandle);
    return nullptr;
}

MERVAK_WINAPI std::int32_t GetConsoleModeShim(void* handle, std::uint32_t* mode) {
    auto lock = LockKernel();
    if (ConsoleBehind(handle) == nullptr) return 0;
    *mode = 0x0003;  // ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT
    return 1;
}

MERVAK_WINAPI std::int32_t GetConsoleScreenBufferInfoShim(void* handle, ConsoleScreenBufferInfo* info) {
    auto lock = LockKernel();
    const Stream* console = ConsoleBehind(handle);
    if (console == nullptr) return 0;
    *info = ConsoleScreenBufferInfo{120, 9000, 0, 0, console->attributes, 0, 0, 119, 29, 120, 30};
    return 1;
}

MERVAK_WINAPI std::int32_t SetConsoleTextAttributeShim(void* handle, std::uint16_t attributes) {
    auto lock = LockKernel();
    Stream* console = ConsoleBehind(handle);
    if (console == nullptr) return 0;
    console->attributes = attributes;
    console->attributeChanges.push_back(attributes);
    return 1;
}

MERVAK_WINAPI std::int32_t WriteConsoleWShim(void* handle, const char16_t* text, std::uint32_t count,
                                             std::uint32_t* written, void* /*reserved*/) {
    auto lock = LockKernel();
    Stream* console = ConsoleBehind(handle);
    if (console == nullptr) return 0;
    if (console->failure != kErrorSuccess) {
        SetLastError(console->failure);
        return 0;
    }
    console->writes.push_back({platform::Utf8Of({text, count}), true, console->attributes});
    if (written != nullptr) *written = count;
    return 1;
}

MERVAK_WINAPI std::int32_t WriteFileShim(void* handle, const void* bytes, std::uint32_t size,
                                         std::uint32_t* written, void* overlapped) {
    auto lock = LockKernel();
    Stream* stream = StreamBehind(handle);
    if (stream == nullptr || overlapped != nullptr) {  // the program writes its own files through nobody
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    if (stream->failure != kErrorSuccess) {
        SetLastError(stream->failure);
        return 0;
    }
    stream->writes.push_back({std::string(static_cast<const char*>(bytes), size), false, stream->attributes});
    if (written != nullptr) *written = size;
    return 1;
}

// ---- Files --------------------------------------------------------------------------
MERVAK_WINAPI void* CreateFileWShim(const char16_t* name, std::uint32_t desiredAccess,
                                    std::uint32_t /*share*/, void* /*security*/, std::uint32_t disposition,
                                    std::uint32_t /*attributes*/, void* /*templateFile*/) {
    const std::string path = PathOf(name);
    int flags =
        (desiredAccess & kGenericWrite) ? ((desiredAccess & kGenericRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
        case kCreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case kCreateAlways:
            flags |= O_CREAT | O_TRUNC;
            break;
        case kOpenExisting:
            break;
        case kOpenAlways:
            flags |= O_CREAT;
            break;
        case kTruncateExisting:
            flags |= O_TRUNC;
            break;
        default:
            SetLastError(kErrorInvalidParameter);
            return kInvalidHandleValue;
    }
    const bool existed = access(path.c_str(), F_OK) == 0;
    const int fd = open(path.c_str(), flags | O_CLOEXEC, 0644);
    struct stat info {};
    // The platform opens no folder as a file without backup semantics.
    const bool folder = fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
    const std::uint32_t error = fd < 0 ? ErrorOf(errno, path) : folder ? kErrorAccessDenied : kErrorSuccess;
    if (error != kErrorSuccess) {
        if (fd >= 0) close(fd);
        SetLastError(error);
        return kInvalidHandleValue;
    }
    void* handle = pe::NewHandle(std::make_shared<File>(fd));
    const bool reportsExisting = disposition == kOpenAlways || disposition == kCreateAlways;
    SetLastError(reportsExisting && existed ? kErrorAlreadyExists : kErrorSuccess);
    return handle;
}

MERVAK_WINAPI std::int32_t DeleteFileWShim(const char16_t* name) {
    const std::string path = PathOf(name);
    if (unlink(path.c_str()) == 0) return 1;
    SetLastError(ErrorOf(errno, path));
    return 0;
}

// ---- Environment and processes ------------------------------------------------------
MERVAK_WINAPI std::uint32_t GetEnvironmentVariableWShim(const char16_t* name, char16_t* buffer,
                                                        std::uint32_t size) {
    auto lock = LockKernel();
    const auto& environment = TheMachine().environment;
    const auto found = environment.find(Upper(name));
    if (found == environment.end()) {
        SetLastError(kErrorEnvVarNotFound);
        return 0;
    }
    const std::u16string& value = found->second;
    const auto length = static_cast<std::uint32_t>(value.size());
    if (size <= length) return length + 1;  // what it takes, with the NUL
    std::memcpy(buffer, value.c_str(), (value.size() + 1) * sizeof(char16_t));
    return length;
}

MERVAK_WINAPI void* OpenProcessShim(std::uint32_t /*access*/, std::int32_t /*inherit*/,
                                    std::uint32_t processId) {
    std::uint32_t exitCode = 0;
    std::int64_t creationTime = 0;
    {
        auto lock = LockKernel();
        const auto& processes = TheMachine().processes;
        const auto found = processes.find(processId);
        if (found == processes.end()) {
            SetLastError(kErrorInvalidParameter);
            return nullptr;
        }
        if (found->second.state == ProcessState::Protected) {
            SetLastError(kErrorAccessDenied);
            return nullptr;
        }
        exitCode = found->second.state == ProcessState::Running ? kStillActive : 0;
        creationTime = found->second.creationTime;
    }
    return pe::NewHandle(std::make_shared<Process>(exitCode, creationTime));
}

FileTime FileTimeOf(std::int64_t ticks) {
    const auto bits = static_cast<std::uint64_t>(ticks);
    return {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
}

// With the kernel lock held: the process behind a handle, or null with the
// last error set, as the process functions fail.
const Process* ProcessBehind(void* handle) {
    const auto* process = dynamic_cast<const Process*>(pe::ObjectOfLocked(handle).get());
    if (process == nullptr) SetLastError(kErrorInvalidHandle);
    return process;
}

MERVAK_WINAPI std::int32_t GetProcessTimesShim(void* handle, FileTime* creation, FileTime* exit,
                                               FileTime* kernel, FileTime* user) {
    auto lock = LockKernel();
    const Process* process = ProcessBehind(handle);
    if (process == nullptr) return 0;
    *creation = FileTimeOf(process->creationTime);
    *exit = *kernel = *user = FileTimeOf(0);
    return 1;
}

MERVAK_WINAPI std::int32_t GetExitCodeProcessShim(void* handle, std::uint32_t* exitCode) {
    auto lock = LockKernel();
    const Process* process = ProcessBehind(handle);
    if (process == nullptr) return 0;
    *exitCode = process->exitCode;
    return 1;
}

// ---- Time ---------------------------------------------------------------------------
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
constexpr auto kFileTimeEpoch = std::chrono::sys_days{std::chrono::year{1601} / 1 / 1};
constexpr std::int64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFF;

SystemTime SystemTimeOf(std::int64_t ticks) {
    const auto moment = kFileTimeEpoch + Ticks{ticks};
    const auto day = std::chrono::floor<std::chrono::days>(moment);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::milliseconds>(moment - day)};
    return {static_cast<std::uint16_t>(static_cast<int>(date.year())),
            static_cast<std::uint16_t>(static_cast<unsigned>(date.month())),
            static_cast<std::uint16_t>(std::chrono::weekday{day}.c_encoding()),
            static_cast<std::uint16_t>(static_cast<unsigned>(date.day())),
            static_cast<std::uint16_t>(time.hours().count()),
            static_cast<std::uint16_t>(time.minutes().count()),
            static_cast<std::uint16_t>(time.seconds().count()),
            static_cast<std::uint16_t>(time.subseconds().count())};
}

// The ticks of a valid SYSTEMTIME (its day of the week ignored).
std::optional<std::int64_t> TicksOf(const SystemTime& time) {
    const std::chrono::year_month_day date{std::chrono::year{time.year}, std::chrono::month{time.month},
                                           std::chrono::day{time.day}};
    if (time.year < 1601 || time.year > 30827 || !date.ok() || time.hour > 23 || time.minute > 59 ||
        time.second > 59 || time.milliseconds > 999)
        return std::nullopt;
    const auto moment = std::chrono::sys_days{date} + std::chrono::hours{time.hour} +
                        std::chrono::minutes{time.minute} + std::chrono::seconds{time.second} +
                        std::chrono::milliseconds{time.milliseconds};
    return std::chrono::duration_cast<Ticks>(moment - kFileTimeEpoch).count();
}

MERVAK_WINAPI std::int32_t FileTimeToSystemTimeShim(const FileTime* fileTime, SystemTime* systemTime) {
    const std::uint64_t ticks = (std::uint64_t{fileTime->high} << 32) | fileTime->low;
    if (ticks > static_cast<std::uint64_t>(kMaxFileTime)) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    *systemTime = SystemTimeOf(static_cast<std::int64_t>(ticks));
    return 1;
}

// The bias of a zone without daylight saving time: UTC = local time + bias.
MERVAK_WINAPI std::int32_t SystemTimeToTzSpecificLocalTimeShim(const TimeZoneInformation* timeZone,
                                                               const SystemTime* utc, SystemTime* local) {
    std::int64_t biasMinutes = 0;
    {
        auto lock = LockKernel();
        biasMinutes = timeZone != nullptr ? timeZone->bias : -TheMachine().utcOffsetMinutes;
    }
    const std::int64_t offset = -biasMinutes * 60 * 10'000'000;
    const std::optional<std::int64_t> ticks = TicksOf(*utc);
    if (!ticks || *ticks + offset < 0 || *ticks + offset > kMaxFileTime) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    *local = SystemTimeOf(*ticks + offset);
    return 1;
}

constexpr std::uint32_t kTimeZoneIdUnknown = 0;

MERVAK_WINAPI std::uint32_t GetDynamicTimeZoneInformationShim(DynamicTimeZoneInformation* zone) {
    auto lock = LockKernel();
    *zone = DynamicTimeZoneInformation{};
    zone->zone.bias = -TheMachine().utcOffsetMinutes;
    return kTimeZoneIdUnknown;
}

// The zone's rules in that (local) year: the year's own offset, if it has
// one. Only the current zone is modelled, as the dynamic one names it.
MERVAK_WINAPI std::int32_t GetTimeZoneInformationForYearShim(std::uint16_t year,
                                                             const DynamicTimeZoneInformation* zone,
                                                             TimeZoneInformation* rules) {
    if (zone == nullptr || rules == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    auto lock = LockKernel();
    const auto& byYear = TheMachine().utcOffsetsByYear;
    const auto found = byYear.find(year);
    *rules = TimeZoneInformation{};
    rules->bias = -(found != byYear.end() ? found->second : TheMachine().utcOffsetMinutes);
    return 1;
}

// ---- Clocks -------------------------------------------------------------------------
constexpr std::int64_t kCounter = 123'456'789;
constexpr std::int64_t kCounterFrequency = 10'000'000;
constexpr std::int64_t kSystemTime = 133'900'000'000'000'000;  // 2025-04-27

MERVAK_WINAPI std::int32_t QueryPerformanceCounterShim(std::int64_t* counter) {
    *counter = kCounter;
    return 1;
}

MERVAK_WINAPI std::int32_t QueryPerformanceFrequencyShim(std::int64_t* frequency) {
    *frequency = kCounterFrequency;
    return 1;
}

MERVAK_WINAPI void GetSystemTimePreciseAsFileTimeShim(FileTime* now) {
    auto lock = LockKernel();
    *now = FileTimeOf(kSystemTime + TheMachine().clockStep);
}

// ---- Text ---------------------------------------------------------------------------
// The ANSI code page is Windows-1252: Latin-1 but for 0x80-0x9F, where the
// five it leaves undefined map to the C1 control of their value.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

MERVAK_WINAPI std::int32_t MultiByteToWideCharShim(std::uint32_t codePage, std::uint32_t /*flags*/,
                                                   const char* text, std::int32_t size, char16_t* out,
                                                   std::int32_t capacity) {
    if (codePage != kCodePageAnsi || text == nullptr || size == 0 || capacity < 0) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    const std::size_t units = size < 0 ? std::strlen(text) + 1 : static_cast<std::size_t>(size);
    if (capacity == 0) return static_cast<std::int32_t>(units);
    if (units > static_cast<std::size_t>(capacity)) {
        SetLastError(kErrorInsufficientBuffer);
        return 0;
    }
    for (std::size_t i = 0; i < units; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        out[i] = byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : char16_t{byte};
    }
    return static_cast<std::int32_t>(units);
}

const pe::LoadedImage::ImportBinding kBindings[] = {
    {"KERNEL32.dll", "GetStdHandle", pe::AddressOf(&GetStdHandleShim)},
    {"KERNEL32.dll", "GetFileType", pe::AddressOf(&GetFileTypeShim)},
    {"KERNEL32.dll", "GetConsoleMode", pe::AddressOf(&GetConsoleModeShim)},
    {"KERNEL32.dll", "GetConsoleScreenBufferInfo", pe::AddressOf(&GetConsoleScreenBufferInfoShim)},
    {"KERNEL32.dll", "SetConsoleTextAttribute", pe::AddressOf(&SetConsoleTextAttributeShim)},
    {"KERNEL32.dll", "WriteConsoleW", pe::AddressOf(&WriteConsoleWShim)},
    {"KERNEL32.dll", "WriteFile", pe::AddressOf(&WriteFileShim)},
    {"KERNEL32.dll", "CreateFileW", pe::AddressOf(&CreateFileWShim)},
    {"KERNEL32.dll", "DeleteFileW", pe::AddressOf(&DeleteFileWShim)},
    {"KERNEL32.dll", "GetEnvironmentVariableW", pe::AddressOf(&GetEnvironmentVariableWShim)},
    {"KERNEL32.dll", "OpenProcess", pe::AddressOf(&OpenProcessShim)},
    {"KERNEL32.dll", "GetExitCodeProcess", pe::AddressOf(&GetExitCodeProcessShim)},
    {"KERNEL32.dll", "FileTimeToSystemTime", pe::AddressOf(&FileTimeToSystemTimeShim)},
    {"KERNEL32.dll", "SystemTimeToTzSpecificLocalTime", pe::AddressOf(&SystemTimeToTzSpecificLocalTimeShim)},
    {"KERNEL32.dll", "MultiByteToWideChar", pe::AddressOf(&MultiByteToWideCharShim)},
    {"KERNEL32.dll", "GetProcessTimes", pe::AddressOf(&GetProcessTimesShim)},
    {"KERNEL32.dll", "GetDynamicTimeZoneInformation", pe::AddressOf(&GetDynamicTimeZoneInformationShim)},
    {"KERNEL32.dll", "GetTimeZoneInformationForYear", pe::AddressOf(&GetTimeZoneInformationForYearShim)},
    {"KERNEL32.dll", "QueryPerformanceCounter", pe::AddressOf(&QueryPerformanceCounterShim)},
    {"KERNEL32.dll", "QueryPerformanceFrequency", pe::AddressOf(&QueryPerformanceFrequencyShim)},
    {"KERNEL32.dll", "GetSystemTimePreciseAsFileTime", pe::AddressOf(&GetSystemTimePreciseAsFileTimeShim)},
};

}  // namespace

void ResetMachine() {
    auto output = std::make_shared<Stream>();
    auto error = std::make_shared<Stream>();
    void* outputHandle = pe::NewHandle(output);
    void* errorHandle = pe::NewHandle(error);
    auto lock = LockKernel();
    Machine& m = TheMachine();
    m.output = std::move(output);
    m.error = std::move(error);
    m.outputHandle = outputHandle;
    m.errorHandle = errorHandle;
    m.environment.clear();
    m.processes.clear();
    m.utcOffsetMinutes = 0;
    m.utcOffsetsByYear.clear();
    m.clockStep = 0;
}

void SetStream(Std stream, StreamKind kind, std::uint16_t attributes) {
    auto lock = LockKernel();
    StreamOf(stream).kind = kind;
    StreamOf(stream).attributes = attributes;
}

void BreakStream(Std stream, std::uint32_t error) {
    auto lock = LockKernel();
    StreamOf(stream).failure = error;
}

std::vector<StreamWrite> Writes(Std stream) {
    auto lock = LockKernel();
    return StreamOf(stream).writes;
}

std::string Written(Std stream) {
    std::string all;
    for (const StreamWrite& write : Writes(stream)) all += write.text;
    return all;
}

std::vector<std::uint16_t> AttributeChanges(Std stream) {
    auto lock = LockKernel();
    return StreamOf(stream).attributeChanges;
}

void SetEnvironmentVariable(const std::u16string& name, const std::u16string& value) {
    auto lock = LockKernel();
    TheMachine().environment[Upper(name)] = value;
}

void SetProcess(std::uint32_t processId, ProcessState state, std::int64_t creationTime) {
    auto lock = LockKernel();
    TheMachine().processes[processId] = {state, creationTime};
}

void SetUtcOffsetMinutes(int minutes) {
    auto lock = LockKernel();
    TheMachine().utcOffsetMinutes = minutes;
}

void SetUtcOffsetMinutesInYear(std::uint16_t year, int minutes) {
    auto lock = LockKernel();
    TheMachine().utcOffsetsByYear[year] = minutes;
}

void SetSystemClockStep(std::int64_t ticks) {
    auto lock = LockKernel();
    TheMachine().clockStep = ticks;
}

std::span<const pe::LoadedImage::ImportBinding> Kernel32Standins() {
    return kBindings;
}

}  // namespace mervak::test::shipped
