/*
 * Turns rule texts into fault rules and decides, per request path, which of them fire.
 * parseFaultRule builds a rule, Faults::add stores it, and decide() picks a delay and at most one
 * failure for a request, using up limited rules as it goes; applying the decision is left to its
 * caller. wait() sleeps until the time is up or stop() is called. One mutex covers the rules and
 * the stopping flag, so requests and the control path may call in at the same time.
 */
#include "Faults.h"

#include "Text.h"

#include <chrono>
#include <random>

namespace velmor::service {

namespace {

// The entire text must be used: "12x" stops after two characters and is refused. stol throws on
// empty or overflowing text, which counts as a refusal too. On failure out keeps its old value.
bool parseInt(const std::string &text, int low, int high, int &out) {
    try {
        size_t used = 0;
        long value = std::stol(text, &used);
        if (used != text.size() || value < low || value > high)
            return false;
        out = static_cast<int>(value);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

const char *faultKindName(FaultKind kind) {
    switch (kind) {
    case FaultKind::Latency:
        return "latency";
    case FaultKind::Error:
        return "error";
    case FaultKind::Http500:
        return "http500";
    case FaultKind::Malformed:
        return "malformed";
    case FaultKind::Truncate:
        return "truncate";
    case FaultKind::Stall:
        return "stall";
    }
    return "?";
}

bool pathMatches(const std::string &pattern, const std::string &path) {
    // Iterative glob with one backtrack point: linear enough for short patterns and paths.
    size_t p = 0, s = 0, star = std::string::npos, mark = 0;
    while (s < path.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = s;
        } else if (p < pattern.size() && pattern[p] == path[s]) {
            ++p;
            ++s;
        } else if (star != std::string::npos) {
            p = star + 1;
            s = ++mark;
        } else {
            return false;
        }
    }
    // The path is used up, so what is left of the pattern may only be stars, which can match
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::optional<FaultRule> parseFaultRule(const std::string &text, std::string &error) {
    // The first = ends the pattern and the first colon after it ends the kind:
    // "/search=latency:ms=200" gives "/search", "latency" and the option "ms=200". Without a colon
    // the whole rest is the kind.
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        error = "a rule is PATTERN=KIND[:key=value,...]";
        return std::nullopt;
    }
    FaultRule rule;
    rule.pattern = text.substr(0, equals);
    std::string rest = text.substr(equals + 1);
    size_t colon = rest.find(':');
    std::string kind = rest.substr(0, colon);
    static const std::pair<const char *, FaultKind> kKinds[] = {
        {"latency", FaultKind::Latency},   {"error", FaultKind::Error},
        {"http500", FaultKind::Http500},   {"malformed", FaultKind::Malformed},
        {"truncate", FaultKind::Truncate}, {"stall", FaultKind::Stall}};
    bool known = false;
    for (const auto &[name, value] : kKinds) {
        if (kind == name) {
            rule.kind = value;
            known = true;
        }
    }
    if (!known) {
        error = "unknown fault kind '" + kind + "'";
        return std::nullopt;
    }
    if (colon != std::string::npos) {
        for (const std::string &option : splitNonEmpty(rest.substr(colon + 1), ',')) {
            size_t eq = option.find('=');
            std::string key = option.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : option.substr(eq + 1);
            // times starts at 1 because a remaining count of 0 marks a rule as used up. An option
            // with no = gets an empty value, which is refused for each key.
            bool ok = true;
            if (key == "ms")
                ok = parseInt(value, 0, Faults::kMaxDelayMs, rule.delayMs);
            else if (key == "jitter")
                ok = parseInt(value, 0, Faults::kMaxDelayMs, rule.jitterMs);
            else if (key == "seconds")
                ok = parseInt(value, 0, Faults::kMaxStallSeconds, rule.stallSeconds);
            else if (key == "times")
                ok = parseInt(value, 1, 1000000, rule.remaining);
            else if (key == "name" && !value.empty())
                rule.errorName = value;
            else if (key == "message" && !value.empty())
                rule.errorMessage = value;
            else
                ok = false;
            if (!ok) {
                error = "bad fault option '" + option + "' (ms and jitter up to " +
                        std::to_string(Faults::kMaxDelayMs) + ", seconds up to " +
                        std::to_string(Faults::kMaxStallSeconds) + ", times from 1)";
                return std::nullopt;
            }
        }
    }
    return rule;
}

bool Faults::add(FaultRule rule, std::string &error) {
    std::lock_guard lock(m_mutex);
    if (m_rules.size() >= kMaxRules) {
        error = "at most " + std::to_string(kMaxRules) + " fault rules";
        return false;
    }
    m_rules.push_back(std::move(rule));
    return true;
}

void Faults::clear() {
    std::lock_guard lock(m_mutex);
    m_rules.clear();
}

Json Faults::describe() const {
    std::lock_guard lock(m_mutex);
    Json list = jsonArray();
    for (const FaultRule &rule : m_rules) {
        Json entry = jsonObject();
        putString(entry.get(), "pattern", rule.pattern);
        putString(entry.get(), "kind", faultKindName(rule.kind));
        putNumber(entry.get(), "ms", rule.delayMs);
        putNumber(entry.get(), "jitter", rule.jitterMs);
        putNumber(entry.get(), "seconds", rule.stallSeconds);
        putNumber(entry.get(), "remaining", rule.remaining);
        append(list.get(), std::move(entry));
    }
    return list;
}

Faults::Decision Faults::decide(const std::string &path) {
    thread_local std::minstd_rand jitterSource{std::random_device{}()};
    Decision decision;
    std::lock_guard lock(m_mutex);
    for (FaultRule &rule : m_rules) {
        if (rule.remaining == 0 || !pathMatches(rule.pattern, path))
            continue;
        if (rule.kind == FaultKind::Latency) {
            // Jitter goes to both sides of the delay: jitter=50 takes a remainder by 101, so 0 to
            // 100, less 50. With ms=20 the sum can be as low as -30, which max raises to 0.
            int jitter = rule.jitterMs
                             ? static_cast<int>(jitterSource() %
                                                static_cast<unsigned>(2 * rule.jitterMs + 1)) -
                                   rule.jitterMs
                             : 0;
            decision.delayMs += std::max(0, rule.delayMs + jitter);
        } else if (decision.failure) {
            continue; // one failure per request; later rules wait for later requests
        } else {
            decision.failure = rule;
        }
        // Only rules with a limit count down; -1 stays as it is and so never reaches the 0 that
        // erase_if removes.
        if (rule.remaining > 0)
            --rule.remaining;
    }
    std::erase_if(m_rules, [](const FaultRule &rule) { return rule.remaining == 0; });
    decision.delayMs = std::min(decision.delayMs, kMaxDelayMs);
    return decision;
}

bool Faults::wait(int milliseconds) {
    // The lock is released while waiting, so decide() goes on for other requests. The predicate is
    // also tested before sleeping: after stop() the call returns false at once.
    std::unique_lock lock(m_mutex);
    return !m_stopped.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [this] { return m_stopping; });
}

void Faults::stop() {
    {
        // Set under the mutex, so that a waiter cannot test the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
}

} // namespace velmor::service
