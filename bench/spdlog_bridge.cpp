// ns a message costs through spdlog into the Mervak sink, beside spdlog's
// null_sink, with no session and with a stand-in session at level 4. Each
// case runs five rounds of about 100 ms, the cases side by side in each
// round; the median is printed, one line a case: name<TAB>ns<TAB>bytes
// (bytes are not counted here: "-"). Not a test: it passes or fails nothing.
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mervak/spdlog_sink.h"
#include "platform/standin/standin_sessions.h"

namespace {

constexpr int kRounds = 5;
constexpr int kOrderId = 42;
const std::string kCustomer = "Ann";

struct Case {
    std::string name;
    bool session;
    std::shared_ptr<spdlog::logger> logger;
};

double NsPerCall(spdlog::logger& logger, long calls) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) logger.info("Order {} shipped to {}", kOrderId, kCustomer);
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / static_cast<double>(calls);
}

// A session at level 4 while it lives; what it received is dropped with it.
class Session {
public:
    explicit Session(bool open)
        : session_(open ? MervakStandinStartSession("5E2B7C91-0D4F-4A63-B8E5-17C9F2A04D6B", 4, 0, 0)
                        : nullptr) {}
    ~Session() { MervakStandinStopSession(session_); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    MervakStandinSession* session_;
};

}  // namespace

int main() {
    std::vector<Case> cases;
    auto add = [&](const std::string& name, bool session, spdlog::sink_ptr sink) {
        cases.push_back({name, session, std::make_shared<spdlog::logger>(name, std::move(sink))});
    };
    add("spdlog.nullsink", false, std::make_shared<spdlog::sinks::null_sink_mt>());
    add("spdlog.mervak", false, std::make_shared<mervak::spdlog_sink_mt>());
    add("spdlog.mervak @4", true, std::make_shared<mervak::spdlog_sink_mt>());

    std::vector<long> calls;
    for (Case& c : cases) {
        Session session(c.session);
        NsPerCall(*c.logger, 20000);
        calls.push_back(std::clamp(static_cast<long>(100e6 / std::max(NsPerCall(*c.logger, 20000), 1.0)),
                                   10000L, 5000000L));
    }
    std::vector<std::vector<double>> times(cases.size());
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t i = 0; i < cases.size(); ++i) {
            Session session(cases[i].session);
            times[i].push_back(NsPerCall(*cases[i].logger, calls[i]));
        }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::sort(times[i].begin(), times[i].end());
        std::printf("%s\t%.1f\t-\n", cases[i].name.c_str(), times[i][kRounds / 2]);
    }
    return 0;
}
