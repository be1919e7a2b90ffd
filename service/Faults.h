// Switchable faults per path pattern, for tests of the client's failure handling. Off until a
// rule is given on the command line or through the control path; every rule is bounded in time
// and may be limited to a number of requests.
//
// Rule text: PATTERN=KIND[:key=value,...]
//   PATTERN  a path with * for any run of characters ("/search", "/tracks/*/download-info", "*")
//   KIND     latency  (ms=, jitter=)   added delay, then the normal reply
//            error    (name=, message=) an error envelope
//            http500                    status 500 with a non-JSON body
//            malformed                  status 200 with JSON cut short
//            truncate                   the normal reply's headers, half its body, then close
//            stall    (seconds=)        the normal reply's headers, then nothing, then close
//   times=N  fires for the next N matching requests only (default: every request)
#pragma once

#include "Json.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmor::service {

enum class FaultKind { Latency, Error, Http500, Malformed, Truncate, Stall };

struct FaultRule {
    std::string pattern;
    FaultKind kind = FaultKind::Latency;
    int delayMs = 0;
    int jitterMs = 0;
    int stallSeconds = 30;
    int remaining = -1; // -1: no limit
    std::string errorName = "fault";
    std::string errorMessage = "fault switched on for this path";
};

// The rule a text describes, or the reason it is refused.
std::optional<FaultRule> parseFaultRule(const std::string &text, std::string &error);
const char *faultKindName(FaultKind kind);
// Glob match: * matches any run of characters, / included.
bool pathMatches(const std::string &pattern, const std::string &path);

class Faults {
  public:
    static constexpr int kMaxDelayMs = 30000;
    static constexpr int kMaxStallSeconds = 120;
    static constexpr size_t kMaxRules = 64;

    bool add(FaultRule rule, std::string &error);
    void clear();
    Json describe() const;

    struct Decision {
        int delayMs = 0;                  // the sum of every matching latency rule
        std::optional<FaultRule> failure; // the first matching rule of another kind
    };
    // Decides for one request and counts it against the rules that fire.
    Decision decide(const std::string &path);

    // Waits, returning early (false) when the service is stopping.
    bool wait(int milliseconds);
    void stop();

  private:
    mutable std::mutex m_mutex; // guards m_rules and m_stopping
    std::condition_variable m_stopped;
    std::vector<FaultRule> m_rules;
    bool m_stopping = false;
};

} // namespace velmor::service
