// When the update check goes to the network: at most once per kIntervalSeconds per machine, claimed in the
// shared record before the fetch so that other instances and products find the turn taken.

#include <cstdint>
#include <utility>

#include "updates/json.hpp"
#include "updates/update_check.hpp"

namespace corvandell::updates {
namespace {

constexpr std::uint64_t kIntervalSeconds = 600;

// A record from the future (the clock was set back) is due; so is any record at least the interval old,
// however far in the past, without the overflow of a signed difference.
bool due(long long now, long long checkedAt) {
    if (now < checkedAt) return true;
    return static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(checkedAt) >= kIntervalSeconds;
}

}  // namespace

std::function<void()> checkingStep(std::shared_ptr<UpdateCheck> check, std::stop_token stopping) {
    return [check = std::move(check), stopping = std::move(stopping)] {
        check->checkIfDue(stopping);
        check->reload();
    };
}

void UpdateCheck::checkIfDue(std::stop_token abandon) {
    try {
        check(abandon);
    } catch (...) {
        // A failed pass; the next one tries again.
    }
}

void UpdateCheck::check(const std::stop_token& abandon) {
    if (abandon.stop_requested() || offEntryExists() || !config.networkAllowed()) return;
    Record record = readRecord();
    const long long now = config.clock();
    if (!due(now, record.checkedAt)) return;
    record.checkedAt = now;
    if (!writeRecord(record)) return;  // no claim, no fetch

    auto answer = config.fetch(config.feedUrl, abandon);
    // Whatever an abandoned fetch brought, the claim stays the only change.
    if (abandon.stop_requested()) return;
    if (answer.status != 200 || answer.body.size() > kMaxFileBytes) return;
    const auto feed = json::detail::Reader{&answer.body}.document({});  // checked whole, nothing built
    if (!feed || feed->kind != json::Value::kObject) return;
    record.feed = std::move(answer.body);
    writeRecord(record);  // a failure leaves the claim, with the previous feed
}

}  // namespace corvandell::updates
