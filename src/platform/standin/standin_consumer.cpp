#include "platform/standin/standin_consumer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/utf8_string.h"

namespace mervak::standin::consumer {
namespace {

using platform::kSuccess;

constexpr Status kErrorInvalidHandle = 6;
constexpr Status kErrorBadFormat = 11;
constexpr Status kErrorGenFailure = 31;
constexpr Status kErrorFilenameTooLong = 206;

constexpr char kCaptureMagic[8] = {'M', 'V', 'K', 'C', 'A', 'P', '0', '1'};

Status FromErrno(int error) {
    switch (error) {
        case ENOENT:
            return platform::kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return platform::kErrorAccessDenied;
        case ENAMETOOLONG:
            return kErrorFilenameTooLong;
        default:
            return kErrorGenFailure;
    }
}

std::string PathOf(const char16_t* path) {
    return platform::Utf8Of(path);
}

// ---- Capture files ------------------------------------------------------------
void Put(std::vector<std::uint8_t>& out, const void* bytes, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), p, p + size);
}
template <typename T>
void PutValue(std::vector<std::uint8_t>& out, const T& value) {
    Put(out, &value, sizeof(value));
}
void PutBlock(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& block) {
    PutValue(out, static_cast<std::uint32_t>(block.size()));
    Put(out, block.data(), block.size());
}

std::vector<std::uint8_t> SerializeBuffer(const std::vector<ReceivedEvent>& events) {
    std::vector<std::uint8_t> out;
    PutValue(out, static_cast<std::uint32_t>(events.size()));
    for (const ReceivedEvent& event : events) {
        PutValue(out, event.processId);
        PutValue(out, event.threadId);
        PutValue(out, event.timeStamp);
        PutValue(out, event.providerId);
        PutValue(out, event.descriptor);
        PutValue(out, static_cast<std::uint8_t>(event.typedBlocks));
        PutBlock(out, event.providerMetadata);
        PutBlock(out, event.eventMetadata);
        PutBlock(out, event.userData);
        PutBlock(out, event.registeredTraits);
    }
    return out;
}

class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
    bool AtEnd() const { return at_ == bytes_.size(); }
    template <typename T>
    bool Value(T& value) {
        if (bytes_.size() - at_ < sizeof(T)) return false;
        std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    bool Block(std::vector<std::uint8_t>& block) {
        std::uint32_t size = 0;
        if (!Value(size) || bytes_.size() - at_ < size) return false;
        block.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                     bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + size));
        at_ += size;
        return true;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t at_ = 0;
};

bool ReadEvent(Reader& in, ReceivedEvent& event) {
    std::uint8_t typed = 0;
    const bool read = in.Value(event.processId) && in.Value(event.threadId) && in.Value(event.timeStamp) &&
                      in.Value(event.providerId) && in.Value(event.descriptor) && in.Value(typed) &&
                      in.Block(event.providerMetadata) && in.Block(event.eventMetadata) &&
                      in.Block(event.userData) && in.Block(event.registeredTraits);
    event.typedBlocks = typed != 0;
    return read;
}

using Buffers = std::vector<std::vector<ReceivedEvent>>;

Status ParseCapture(const std::vector<std::uint8_t>& bytes, Buffers& buffers, SessionLosses& losses) {
    Reader in(bytes);
    char magic[8] = {};
    if (!in.Value(magic) || std::memcmp(magic, kCaptureMagic, sizeof(magic)) != 0) return kErrorBadFormat;
    if (!in.Value(losses.eventsLost) || !in.Value(losses.buffersLost)) return kErrorBadFormat;
    while (!in.AtEnd()) {
        std::uint32_t count = 0;
        if (!in.Value(count)) return kErrorBadFormat;
        std::vector<ReceivedEvent>& buffer = buffers.emplace_back();
        for (std::uint32_t i = 0; i < count; ++i)
            if (!ReadEvent(in, buffer.emplace_back())) return kErrorBadFormat;
    }
    return kSuccess;
}

std::vector<std::uint8_t> CaptureHeader(SessionLosses losses) {
    std::vector<std::uint8_t> out;
    Put(out, kCaptureMagic, sizeof(kCaptureMagic));
    PutValue(out, losses.eventsLost);
    PutValue(out, losses.buffersLost);
    return out;
}

// The header event the platform puts first in every capture.
ReceivedEvent CaptureHeaderEvent() {
    ReceivedEvent header;
    header.providerId = platform::kEventTraceGuid;
    header.userData.assign(16, 0);
    return header;
}

// ---- State --------------------------------------------------------------------
struct SessionState {
    std::u16string name;
    std::u16string saveFile;
    std::FILE* save = nullptr;
    std::unique_ptr<standin::Session> facility = std::make_unique<standin::Session>();
    std::vector<Enable> enables;
    std::vector<ReceivedEvent> held;  // received, not yet handed over
    Buffers ready;                    // handed over, not yet read
    SessionLosses losses;
    std::uint32_t bufferBytes = platform::kSessionBufferKilobytes * 1024;
    bool running = true;
    bool consumerReading = false;
    std::uint64_t buffersRead = 0;
};

struct Consumer {
    std::shared_ptr<SessionState> session;  // real time
    Buffers capture;                        // or a capture's buffers
    platform::ConsumerCallbacks callbacks{};
};

struct StreamState {
    bool console = false;
    std::uint16_t attributes = 0x07;
    Status failure = kSuccess;
    std::vector<Write> writes;
};

struct Signal {
    std::mutex mutex;
    std::condition_variable raised;
    bool isRaised = false;
};

struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::u16string, std::shared_ptr<SessionState>> sessions;  // running
    std::map<std::u16string, std::shared_ptr<SessionState>> everSeen;
    std::map<platform::SessionHandle, std::shared_ptr<SessionState>> handles;
    std::map<platform::ConsumerHandle, std::shared_ptr<Consumer>> consumers;
    std::uint64_t nextHandle = 1;
    std::map<Call, Status> failures;
    StreamState streams[2];
    std::map<std::u16string, std::u16string> environment;
    std::set<std::uint32_t> running{static_cast<std::uint32_t>(getpid())};
    std::map<std::uint32_t, std::int64_t> creationTimes{
        {static_cast<std::uint32_t>(getpid()), kOwnCreationTime}};
    int localOffsetMinutes = 0;
    std::map<std::uint16_t, int> localOffsetsByYear;
    std::int64_t clockStep = 0;
    std::set<Call> stopsFromOutside;
    std::uint32_t bufferKilobytes = platform::kSessionBufferKilobytes;
    CountReading countReading = CountReading::NamesGiven;
    std::vector<std::u16string> listed;
    std::vector<std::uint32_t> listCapacities;
    void (*consoleEnd)(ConsoleEnd) = nullptr;
    std::map<platform::ThreadHandle, std::thread> threads;
    std::vector<std::unique_ptr<Signal>> signals;  // never shrinks: handles live for the process
};

// Never destroyed: its sessions hold sessions of the facility, whose own
// state may be gone by the time static destructors run.
State& state() {
    static State& instance = *new State;
    return instance;
}

StreamState& StreamOf(Stream stream) {
    return state().streams[stream == Stream::Output ? 0 : 1];
}

Status TakeFailure(Call call) {
    auto found = state().failures.find(call);
    return found == state().failures.end() ? kSuccess : found->second;
}

// The size of the event as the session's buffer holds it: its header, its
// extended items (each with a 16-byte header of its own) and its user data.
std::size_t BufferedSize(const ReceivedEvent& event) {
    EventRecordStorage storage;
    const platform::EventRecord* record = BuildEventRecord(event, storage);
    if (record == nullptr) return SIZE_MAX;
    std::size_t size = sizeof(platform::EventHeader) + record->userDataLength;
    for (std::uint16_t i = 0; i < record->extendedDataCount; ++i)
        size += sizeof(platform::EventHeaderExtendedDataItem) + record->extendedData[i].dataSize;
    return size;
}

// An event the buffer cannot hold is lost, as the platform loses it.
void Hold(SessionState& session, std::vector<ReceivedEvent> events) {
    for (ReceivedEvent& event : events) {
        if (BufferedSize(event) >= session.bufferBytes - platform::kBufferOverheadBytes)
            ++session.losses.eventsLost;
        else
            session.held.push_back(std::move(event));
    }
}

bool TakeStopFromOutside(Call call) {
    return state().stopsFromOutside.erase(call) != 0;
}

// What the session holds becomes one buffer: for its consumer, and for its
// save file.
void HandOver(SessionState& session) {
    Hold(session, session.facility->TakeEvents());
    if (session.save != nullptr) {
        const std::vector<std::uint8_t> bytes = SerializeBuffer(session.held);
        std::fwrite(bytes.data(), 1, bytes.size(), session.save);
    }
    session.ready.push_back(std::move(session.held));
    session.held.clear();
}

void StopLocked(SessionState& session) {
    HandOver(session);
    if (session.save != nullptr) {
        const std::vector<std::uint8_t> header = CaptureHeader(session.losses);
        std::fseek(session.save, 0, SEEK_SET);
        std::fwrite(header.data(), 1, header.size(), session.save);
        std::fclose(session.save);
        session.save = nullptr;
    }
    session.facility.reset();  // disables the provider, as a stop does
    session.running = false;
    state().sessions.erase(session.name);
    state().changed.notify_all();
}

void DeliverEvents(const Consumer& consumer, const std::vector<ReceivedEvent>& events) {
    for (const ReceivedEvent& event : events) {
        EventRecordStorage storage;
        const platform::EventRecord* record = BuildEventRecord(event, storage);
        if (record != nullptr) consumer.callbacks.onEvent(*record, consumer.callbacks.context);
    }
}

Status ReadRealTime(Consumer& consumer) {
    State& s = state();
    SessionState& session = *consumer.session;
    std::unique_lock lock(s.mutex);
    session.consumerReading = true;
    s.changed.notify_all();
    Status result = kSuccess;
    while (true) {
        s.changed.wait(lock, [&] { return !session.ready.empty() || !session.running; });
        if (session.ready.empty()) break;
        const std::vector<ReceivedEvent> buffer = std::move(session.ready.front());
        session.ready.erase(session.ready.begin());
        lock.unlock();
        DeliverEvents(consumer, buffer);
        const bool goOn = consumer.callbacks.onBuffer(consumer.callbacks.context);
        lock.lock();
        ++session.buffersRead;
        s.changed.notify_all();
        if (!goOn) {
            result = platform::kErrorCancelled;
            break;
        }
    }
    session.consumerReading = false;
    s.changed.notify_all();
    return result;
}

Status ReadCapture(const Consumer& consumer) {
    for (const std::vector<ReceivedEvent>& buffer : consumer.capture) {
        DeliverEvents(consumer, buffer);
        if (!consumer.callbacks.onBuffer(consumer.callbacks.context)) return platform::kErrorCancelled;
    }
    return kSuccess;
}

std::shared_ptr<SessionState> Running(const std::u16string& name) {
    auto found = state().sessions.find(name);
    return found == state().sessions.end() ? nullptr : found->second;
}

}  // namespace

// ---- Control --------------------------------------------------------------------
void Reset() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (auto& [name, session] : s.sessions)
        if (session->save != nullptr) std::fclose(session->save);
    s.sessions.clear();
    s.everSeen.clear();
    s.handles.clear();
    s.consumers.clear();
    s.failures.clear();
    for (StreamState& stream : s.streams) stream = StreamState{};
    s.environment.clear();
    s.running = {static_cast<std::uint32_t>(getpid())};
    s.creationTimes = {{static_cast<std::uint32_t>(getpid()), kOwnCreationTime}};
    s.localOffsetMinutes = 0;
    s.localOffsetsByYear.clear();
    s.clockStep = 0;
    s.stopsFromOutside.clear();
    s.bufferKilobytes = platform::kSessionBufferKilobytes;
    s.countReading = CountReading::NamesGiven;
    s.listed.clear();
    s.listCapacities.clear();
    s.consoleEnd = nullptr;
}

SessionView SessionOf(const std::u16string& name) {
    std::lock_guard lock(state().mutex);
    auto found = state().everSeen.find(name);
    if (found == state().everSeen.end()) return {};
    return {found->second->running, found->second->saveFile, found->second->enables};
}

std::vector<std::u16string> RunningSessions() {
    std::lock_guard lock(state().mutex);
    std::vector<std::u16string> names;
    for (const auto& [name, session] : state().sessions) names.push_back(name);
    return names;
}

void AddForeignSession(const std::u16string& name) {
    std::lock_guard lock(state().mutex);
    auto session = std::make_shared<SessionState>();
    session->name = name;
    state().sessions[name] = session;
    state().everSeen[name] = session;
}

bool WaitForConsumer(const std::u16string& name, int timeoutMs) {
    std::unique_lock lock(state().mutex);
    return state().changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto session = Running(name);
        return session != nullptr && session->consumerReading;
    });
}

bool DeliverBuffer(const std::u16string& name) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    const auto session = Running(name);
    if (session == nullptr || !session->consumerReading) return false;
    HandOver(*session);
    s.changed.notify_all();
    const std::uint64_t target = session->buffersRead + session->ready.size();
    s.changed.wait(lock, [&] { return session->buffersRead >= target || !session->consumerReading; });
    return session->buffersRead >= target;
}

void SetLosses(const std::u16string& name, SessionLosses losses) {
    std::lock_guard lock(state().mutex);
    if (const auto session = Running(name)) session->losses = losses;
}

void Inject(const std::u16string& name, const ReceivedEvent& event) {
    std::lock_guard lock(state().mutex);
    if (const auto session = Running(name)) Hold(*session, {event});
}

void Fail(Call call, Status status) {
    std::lock_guard lock(state().mutex);
    state().failures[call] = status;
}

void StopFromOutsideBefore(Call call) {
    std::lock_guard lock(state().mutex);
    state().stopsFromOutside.insert(call);
}

void SetSessionBufferKilobytes(std::uint32_t kilobytes) {
    std::lock_guard lock(state().mutex);
    state().bufferKilobytes = kilobytes;
}

void SetSessionCountReading(CountReading reading) {
    std::lock_guard lock(state().mutex);
    state().countReading = reading;
}

std::vector<std::uint32_t> ListSessionsCapacities() {
    std::lock_guard lock(state().mutex);
    return state().listCapacities;
}

void WriteCapture(const std::string& path, const Buffers& buffers, SessionLosses losses) {
    std::vector<std::uint8_t> bytes = CaptureHeader(losses);
    for (const auto& buffer : buffers) {
        const std::vector<std::uint8_t> serialized = SerializeBuffer(buffer);
        bytes.insert(bytes.end(), serialized.begin(), serialized.end());
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void SetConsole(Stream stream, bool console, std::uint16_t attributes) {
    std::lock_guard lock(state().mutex);
    StreamOf(stream).console = console;
    StreamOf(stream).attributes = attributes;
}

void FailWrites(Stream stream, Status status) {
    std::lock_guard lock(state().mutex);
    StreamOf(stream).failure = status;
}

std::vector<Write> Writes(Stream stream) {
    std::lock_guard lock(state().mutex);
    return StreamOf(stream).writes;
}

std::string Written(Stream stream) {
    std::string all;
    for (const Write& write : Writes(stream)) all += write.text;
    return all;
}

void SetEnvironment(const std::u16string& name, const std::u16string& value) {
    std::lock_guard lock(state().mutex);
    state().environment[name] = value;
}

void SetProcessRunning(std::uint32_t processId, bool running) {
    std::lock_guard lock(state().mutex);
    if (running)
        state().running.insert(processId);
    else
        state().running.erase(processId);
}

void SetProcessCreationTime(std::uint32_t processId, std::int64_t creationTime) {
    std::lock_guard lock(state().mutex);
    state().creationTimes[processId] = creationTime;
}

void SetLocalOffsetMinutes(int minutes) {
    std::lock_guard lock(state().mutex);
    state().localOffsetMinutes = minutes;
}

void SetLocalOffsetMinutesInYear(std::uint16_t year, int minutes) {
    std::lock_guard lock(state().mutex);
    state().localOffsetsByYear[year] = minutes;
}

void SetSystemClockStep(std::int64_t ticks) {
    std::lock_guard lock(state().mutex);
    state().clockStep = ticks;
}

bool RaiseConsoleEnd(ConsoleEnd reason, std::thread& handler) {
    void (*onEnd)(ConsoleEnd) = nullptr;
    {
        std::lock_guard lock(state().mutex);
        onEnd = state().consoleEnd;
    }
    if (onEnd == nullptr) return false;
    handler = std::thread(onEnd, reason);
    return true;
}

}  // namespace mervak::standin::consumer

// ---- The seam -----------------------------------------------------------------------
namespace mervak::platform {

using standin::consumer::Call;
using standin::consumer::Consumer;
using standin::consumer::SessionState;
using standin::consumer::state;
using standin::consumer::TakeFailure;

Status StartSession(const char16_t* name, const char16_t* saveFile, SessionHandle* session) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (const Status failure = TakeFailure(Call::StartSession); failure != kSuccess) return failure;
    if (s.sessions.count(name) != 0) return kErrorAlreadyExists;
    auto started = std::make_shared<SessionState>();
    started->name = name;
    if (saveFile != nullptr) {
        started->saveFile = saveFile;
        started->save = std::fopen(standin::consumer::PathOf(saveFile).c_str(), "wb");
        if (started->save == nullptr) return standin::consumer::FromErrno(errno);
        const std::vector<std::uint8_t> header = standin::consumer::CaptureHeader({});
        std::fwrite(header.data(), 1, header.size(), started->save);
    }
    started->bufferBytes = s.bufferKilobytes * 1024;
    s.sessions[name] = started;
    s.everSeen[name] = started;
    *session = s.nextHandle++;
    s.handles[*session] = started;
    return kSuccess;
}

Status EnableProvider(SessionHandle session, const Guid& providerId, std::uint8_t level) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (const Status failure = TakeFailure(Call::EnableProvider); failure != kSuccess) return failure;
    auto found = s.handles.find(session);
    if (found == s.handles.end() || !found->second->running) return standin::consumer::kErrorInvalidHandle;
    SessionState& target = *found->second;
    target.enables.push_back({providerId, level});
    target.facility->EnableProvider(providerId, level);
    return kSuccess;
}

Status QuerySession(const char16_t* name, SessionLosses* losses) {
    std::lock_guard lock(state().mutex);
    if (const Status failure = TakeFailure(Call::QuerySession); failure != kSuccess) return failure;
    const auto session = standin::consumer::Running(name);
    if (session == nullptr) return kErrorSessionNotFound;
    *losses = session->losses;
    return kSuccess;
}

Status StopSession(const char16_t* name, SessionLosses* losses) {
    std::lock_guard lock(state().mutex);
    const auto session = standin::consumer::Running(name);
    if (session == nullptr) return kErrorSessionNotFound;
    *losses = session->losses;
    StopLocked(*session);
    return kSuccess;
}

// QueryAllTracesW as either reading of its page has it: the blocks given
// are filled, ERROR_MORE_DATA says more run, and the count is the names
// given or the sessions running. More than 256 blocks are refused.
Status ListSessions(std::uint32_t capacity, std::uint32_t* count) {
    constexpr Status kErrorInvalidParameter = 87;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.listCapacities.push_back(capacity);
    if (capacity == 0 || capacity > kMaxListedSessions) return kErrorInvalidParameter;
    s.listed.clear();
    for (const auto& [name, session] : s.sessions) {
        if (s.listed.size() == capacity) break;
        s.listed.push_back(name);
    }
    const auto running = static_cast<std::uint32_t>(s.sessions.size());
    *count = s.countReading == standin::consumer::CountReading::NamesGiven
                 ? static_cast<std::uint32_t>(s.listed.size())
                 : running;
    return running > capacity ? kErrorMoreData : kSuccess;
}

const char16_t* ListedSessionName(std::uint32_t index) {
    std::lock_guard lock(state().mutex);
    return index < state().listed.size() ? state().listed[index].c_str() : u"";
}

std::int64_t SystemClockOffset() {
    std::lock_guard lock(state().mutex);
    return state().clockStep;
}

Status OpenRealTime(const char16_t* name, const ConsumerCallbacks* callbacks, ConsumerHandle* handle) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (const Status failure = TakeFailure(Call::OpenRealTime); failure != kSuccess) return failure;
    auto session = standin::consumer::Running(name);
    if (session == nullptr) return kErrorSessionNotFound;
    auto consumer = std::make_shared<Consumer>();
    consumer->session = std::move(session);
    consumer->callbacks = *callbacks;
    *handle = s.nextHandle++;
    s.consumers[*handle] = consumer;
    return kSuccess;
}

Status OpenCapture(const char16_t* path, const ConsumerCallbacks* callbacks, ConsumerHandle* handle,
                   SessionLosses* losses) {
    std::FILE* file = std::fopen(standin::consumer::PathOf(path).c_str(), "rb");
    if (file == nullptr) return errno == ENOENT ? kErrorFileNotFound : standin::consumer::FromErrno(errno);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof(chunk), file)) != 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);

    auto consumer = std::make_shared<Consumer>();
    consumer->capture.push_back({standin::consumer::CaptureHeaderEvent()});
    SessionLosses header{};
    if (const Status status = standin::consumer::ParseCapture(bytes, consumer->capture, header);
        status != kSuccess)
        return status;
    consumer->callbacks = *callbacks;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    *handle = s.nextHandle++;
    s.consumers[*handle] = consumer;
    *losses = header;
    return kSuccess;
}

Status ProcessEvents(ConsumerHandle handle) {
    std::shared_ptr<Consumer> consumer;
    {
        std::lock_guard lock(state().mutex);
        if (const Status failure = TakeFailure(Call::ProcessEvents); failure != kSuccess) return failure;
        auto found = state().consumers.find(handle);
        if (found == state().consumers.end()) return standin::consumer::kErrorInvalidHandle;
        consumer = found->second;
        if (consumer->session != nullptr) {
            if (standin::consumer::TakeStopFromOutside(Call::ProcessEvents) && consumer->session->running)
                standin::consumer::StopLocked(*consumer->session);
            // ProcessTrace on a session that is not running
            // (https://learn.microsoft.com/en-us/windows/win32/api/evntrace/nf-evntrace-processtrace).
            if (!consumer->session->running) return kErrorSessionNotFound;
        }
    }
    return consumer->session != nullptr ? standin::consumer::ReadRealTime(*consumer)
                                        : standin::consumer::ReadCapture(*consumer);
}

void CloseConsumer(ConsumerHandle handle) {
    std::lock_guard lock(state().mutex);
    state().consumers.erase(handle);
}

Status CheckReadable(const char16_t* path) {
    const int file = open(standin::consumer::PathOf(path).c_str(), O_RDONLY);
    if (file < 0) return errno == ENOENT ? kErrorFileNotFound : standin::consumer::FromErrno(errno);
    struct stat info {};
    const bool directory = fstat(file, &info) == 0 && S_ISDIR(info.st_mode);
    close(file);
    return directory ? kErrorAccessDenied : kSuccess;
}

Status CheckWritable(const char16_t* path, bool* created) {
    const std::string name = standin::consumer::PathOf(path);
    const bool existed = access(name.c_str(), F_OK) == 0;
    const int file = open(name.c_str(), O_WRONLY | O_CREAT, 0644);
    if (file < 0) return standin::consumer::FromErrno(errno);
    close(file);
    *created = !existed;
    return kSuccess;
}

Status RemoveFile(const char16_t* path) {
    return unlink(standin::consumer::PathOf(path).c_str()) == 0 ? kSuccess
                                                                : standin::consumer::FromErrno(errno);
}

bool IsConsole(Stream stream) {
    std::lock_guard lock(state().mutex);
    return standin::consumer::StreamOf(stream).console;
}

Status WriteToConsole(Stream stream, const char16_t* text, std::uint32_t count) {
    std::lock_guard lock(state().mutex);
    auto& target = standin::consumer::StreamOf(stream);
    if (!target.console) return standin::consumer::kErrorInvalidHandle;
    if (target.failure != kSuccess) return target.failure;
    target.writes.push_back({platform::Utf8Of({text, count}), target.attributes});
    return kSuccess;
}

Status WriteBytes(Stream stream, const std::uint8_t* bytes, std::uint32_t size) {
    std::lock_guard lock(state().mutex);
    auto& target = standin::consumer::StreamOf(stream);
    if (target.failure != kSuccess) return target.failure;
    target.writes.push_back({std::string(reinterpret_cast<const char*>(bytes), size), target.attributes});
    return kSuccess;
}

bool ConsoleAttributes(Stream stream, std::uint16_t* attributes) {
    std::lock_guard lock(state().mutex);
    const auto& target = standin::consumer::StreamOf(stream);
    if (!target.console) return false;
    *attributes = target.attributes;
    return true;
}

void SetConsoleAttributes(Stream stream, std::uint16_t attributes) {
    std::lock_guard lock(state().mutex);
    standin::consumer::StreamOf(stream).attributes = attributes;
}

std::uint32_t CurrentProcessId() {
    return static_cast<std::uint32_t>(getpid());
}

bool EnvironmentVariableIsSet(const char16_t* name) {
    std::lock_guard lock(state().mutex);
    auto found = state().environment.find(name);
    return found != state().environment.end() && !found->second.empty();
}

bool ProcessIsRunning(std::uint32_t processId) {
    std::lock_guard lock(state().mutex);
    return state().running.count(processId) != 0;
}

bool ProcessCreationTime(std::uint32_t processId, std::int64_t* creationTime) {
    std::lock_guard lock(state().mutex);
    const auto found = state().creationTimes.find(processId);
    if (state().running.count(processId) == 0 || found == state().creationTimes.end()) return false;
    *creationTime = found->second;
    return true;
}

Status SetConsoleEndHandler(void (*onEnd)(ConsoleEnd reason)) {
    std::lock_guard lock(state().mutex);
    state().consoleEnd = onEnd;
    return kSuccess;
}

Status StartThread(const ThreadStart* start, ThreadHandle* thread) {
    std::lock_guard lock(state().mutex);
    *thread = state().nextHandle++;
    state().threads[*thread] = std::thread([start] { start->run(start->context); });
    return kSuccess;
}

void JoinThread(ThreadHandle thread) {
    std::thread joined;
    {
        std::lock_guard lock(state().mutex);
        auto found = state().threads.find(thread);
        if (found == state().threads.end()) return;
        joined = std::move(found->second);
        state().threads.erase(found);
    }
    joined.join();
}

SignalHandle CreateSignal() {
    std::lock_guard lock(state().mutex);
    state().signals.push_back(std::make_unique<standin::consumer::Signal>());
    return state().signals.size();
}

namespace {
standin::consumer::Signal& SignalOf(SignalHandle handle) {
    std::lock_guard lock(state().mutex);
    return *state().signals.at(handle - 1);
}
}  // namespace

void RaiseSignal(SignalHandle handle) {
    auto& signal = SignalOf(handle);
    std::lock_guard lock(signal.mutex);
    signal.isRaised = true;
    signal.raised.notify_all();
}

bool WaitForSignal(SignalHandle handle, std::uint32_t timeoutMs) {
    auto& signal = SignalOf(handle);
    std::unique_lock lock(signal.mutex);
    if (timeoutMs == kWaitForever) {
        signal.raised.wait(lock, [&] { return signal.isRaised; });
        return true;
    }
    return signal.raised.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return signal.isRaised; });
}

namespace {
int OffsetInYear(int year) {
    std::lock_guard lock(state().mutex);
    const auto found = state().localOffsetsByYear.find(static_cast<std::uint16_t>(year));
    return found != state().localOffsetsByYear.end() ? found->second : state().localOffsetMinutes;
}

bool CalendarOf(std::int64_t seconds1601, int offsetMinutes, std::tm& time) {
    // FILETIME counts from 1601, the C library's time from 1970.
    constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    const std::time_t seconds = seconds1601 - kSecondsFrom1601To1970 + std::int64_t{offsetMinutes} * 60;
    return gmtime_r(&seconds, &time) != nullptr;
}
}  // namespace

// As the Windows side does: the rules of the UTC date's year, then of the
// local date's year when that is another.
bool LocalTimeOf(std::int64_t fileTime, CalendarTime* local) {
    if (fileTime < 0) return false;
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    const std::int64_t seconds = fileTime / kTicksPerSecond;
    std::tm utc{}, time{};
    if (!CalendarOf(seconds, 0, utc) || !CalendarOf(seconds, OffsetInYear(utc.tm_year + 1900), time))
        return false;
    if (time.tm_year != utc.tm_year && !CalendarOf(seconds, OffsetInYear(time.tm_year + 1900), time))
        return false;
    *local = {static_cast<std::uint16_t>(time.tm_year + 1900),
              static_cast<std::uint16_t>(time.tm_mon + 1),
              static_cast<std::uint16_t>(time.tm_mday),
              static_cast<std::uint16_t>(time.tm_hour),
              static_cast<std::uint16_t>(time.tm_min),
              static_cast<std::uint16_t>(time.tm_sec),
              static_cast<std::uint16_t>(fileTime / 10'000 % 1000)};
    return true;
}

}  // namespace mervak::platform
