// Firing events: payloads with the fixed keys, delivery inline or through the
// executor chosen at connect, and the error line for a failing inline call.

#include "vekta/robot/events.hpp"

#include "vekta/utils/log.hpp"

#include <cxxabi.h>

namespace vekta {

namespace {

// Copies the values, so a payload waiting in an executor queue does not depend on the caller's
// report buffers.
std::vector<double> to_vector(const double* p, std::size_t n) { return std::vector<double>(p, p + n); }
std::vector<bool> to_vector(const std::array<bool, 8>& bits) { return std::vector<bool>(bits.begin(), bits.end()); }

// A field the subscription did not ask for has no key at all in the payload, so subscribers must
// test for presence. With every flag off the callback is still called, with an empty payload.
EventPayload report_payload(const ReportSubscription& s, const ReportValues& v) {
    EventPayload p;
    if (s.cartesian) p.add("cartesian", to_vector(v.cartesian.data(), v.cartesian.size()));
    if (s.joints) p.add("joints", to_vector(v.joints.data(), v.joints.size()));
    // The brace form widens to 64 bits and fails to compile if the source type could lose values,
    // which a cast would hide.
    if (s.error_code) p.add("error_code", std::int64_t{v.error_code});
    if (s.warn_code) p.add("warn_code", std::int64_t{v.warn_code});
    if (s.state) p.add("state", std::int64_t{v.state});
    if (s.mtable) p.add("mtable", to_vector(v.mtable));
    if (s.mtbrake) p.add("mtbrake", to_vector(v.mtbrake));
    if (s.cmdnum) p.add("cmdnum", std::int64_t{v.cmdnum});
    return p;
}

EventPayload location_payload(const LocationSubscription& s, const ReportValues& v) {
    EventPayload p;
    if (s.cartesian) p.add("cartesian", to_vector(v.cartesian.data(), v.cartesian.size()));
    if (s.joints) p.add("joints", to_vector(v.joints.data(), v.joints.size()));
    return p;
}

// Builds the single-key payload used by the events that report one value.
EventPayload one(const char* key, EventValue value) {
    EventPayload p;
    p.add(key, std::move(value));
    return p;
}

}  // namespace

// --- executor ---------------------------------------------------------------------------

void Events::create_callback_executor(int max_callback_thread_count) {
    // The sign picks the mode: -1 gives one dispatcher thread, 4 gives a pool of four workers, and
    // 0 leaves next null, so deliver calls subscribers inline on the firing thread.
    std::shared_ptr<CallbackExecutor> next;
    if (max_callback_thread_count < 0)
        next = std::make_shared<CallbackExecutor>(CallbackExecutor::Kind::Dispatcher, 1);
    else if (max_callback_thread_count > 0)
        next = std::make_shared<CallbackExecutor>(CallbackExecutor::Kind::Pool, max_callback_thread_count);
    std::shared_ptr<CallbackExecutor> previous;
    {
        // Only the exchange happens under the lock. Closing joins workers, and a callback running
        // on one may fire an event and so need executor_m_ in callback_executor; joining with the
        // mutex held would then deadlock.
        std::lock_guard lock(executor_m_);
        previous = std::exchange(executor_, next);
    }
    // A subscriber reconnecting from the previous executor runs on one of its
    // workers: that executor is retired, and joined by whoever closes next.
    if (previous) retire(std::move(previous));
    // Also picks up executors left over from earlier calls that were made on their own workers.
    close_retired();
}

// Clearing executor_ first means events fired from now on run inline, while the old executor
// drains what it had queued.
void Events::close_callback_executor() {
    std::shared_ptr<CallbackExecutor> current;
    {
        std::lock_guard lock(executor_m_);
        current = std::exchange(executor_, nullptr);
    }
    if (current) retire(std::move(current));
    close_retired();
}

// For a caller that remembers which executor it was using. A null expected, or one that has been
// replaced, closes no current executor, but retired ones are still collected.
void Events::close_callback_executor(const std::shared_ptr<CallbackExecutor>& expected) {
    std::shared_ptr<CallbackExecutor> current;
    {
        std::lock_guard lock(executor_m_);
        // Another executor in place was made by a connect since: not ours to close.
        if (expected && executor_ == expected) current = std::exchange(executor_, nullptr);
    }
    if (current) retire(std::move(current));
    close_retired();
}

// Off the executor's workers, close drains the queue and joins, and the object can go. On one of
// them a join would wait for the calling thread itself, so the executor is parked in retired_ for
// a later close from another thread.
void Events::retire(std::shared_ptr<CallbackExecutor> executor) {
    executor->close();  // on one of its own workers this only signals
    if (executor->on_worker_thread()) {
        std::lock_guard lock(executor_m_);
        retired_.push_back(std::move(executor));
    }
}

// The list is swapped out before the loop because retire locks executor_m_ itself and may push an
// executor back into retired_, which must not happen to the vector being walked.
void Events::close_retired() {
    std::vector<std::shared_ptr<CallbackExecutor>> retired;
    {
        std::lock_guard lock(executor_m_);
        retired.swap(retired_);
    }
    for (auto& r : retired) retire(std::move(r));  // joins those this thread is not a worker of
}

// The returned shared_ptr keeps the executor object alive through a post even if another thread
// replaces it meanwhile.
std::shared_ptr<CallbackExecutor> Events::callback_executor() const {
    std::lock_guard lock(executor_m_);
    return executor_;
}

// --- delivery -----------------------------------------------------------------------------

void Events::deliver(EventId id, const Callback& callback, EventPayload payload) {
    // Exceptions from an inline callback end here as a log line, so one failing subscriber does
    // not keep the next ones in the list from being called.
    try {
        if (auto ex = callback_executor()) {
            // Callback and payload are captured by value: when the task runs, the list snapshot
            // and the firing function's locals may be gone.
            std::function<void()> task = [callback, p = std::move(payload)] { callback(p); };
            if (ex->post(std::move(task))) return;
            // Closed meanwhile: post left the task untouched, and later events run inline.
            task();  // NOLINT(bugprone-use-after-move)
            return;
        }
        callback(payload);
    } catch (abi::__forced_unwind&) {
        // This handler has to stand before the catch-all, which would match as well; glibc aborts
        // the process when a forced unwind is swallowed.
        throw;  // the thread is being ended (e.g. by an interpreter shutting down)
    } catch (const std::exception& e) {
        VLOG_ERROR("run {} callback exception: {}", event_log_name(id), e.what());
    } catch (...) {
        VLOG_ERROR("run {} callback exception: {}", event_log_name(id), "unknown exception");
    }
}

// The payload is copied for each subscriber, since deliver takes it by value and may move it into
// a task.
void Events::fire_plain(EventId id, const EventPayload& payload) {
    if (!has_subscribers(id)) return;
    // The snapshot fixes who is called: a callback registered during the loop waits for the next
    // event, and one released during the loop may still get this one.
    const auto list = list_of(id);
    // The temperature list is null until its first registration.
    if (!list) return;
    for (const auto& entry : *list)
        if (const auto* cb = std::get_if<Callback>(&entry)) deliver(id, *cb, payload);
}

// Checking for subscribers before building the payload spares the work when nobody listens;
// fire_plain repeats the check for itself.
void Events::fire_connect_changed(bool connected, bool reported) {
    if (!has_subscribers(EventId::ConnectChanged)) return;
    EventPayload p;
    p.add("connected", connected);
    p.add("reported", reported);
    fire_plain(EventId::ConnectChanged, p);
}

// Sends the present connection states when the caller has no values of its own to pass.
void Events::fire_connect_changed() {
    const auto [connected, reported] = current_connection_states();
    fire_connect_changed(connected, reported);
}

// A suppressed event is dropped, not kept for later: nothing here stores the codes.
void Events::fire_error_warn_changed(int error_code, int warn_code) {
    if (error_events_suppressed() || !has_subscribers(EventId::ErrorWarnChanged)) return;
    EventPayload p;
    p.add("warn_code", std::int64_t{warn_code});
    p.add("error_code", std::int64_t{error_code});
    fire_plain(EventId::ErrorWarnChanged, p);
}

void Events::fire_cmdnum_changed(int cmdnum) {
    if (!has_subscribers(EventId::CmdnumChanged)) return;
    fire_plain(EventId::CmdnumChanged, one("cmdnum", std::int64_t{cmdnum}));
}

void Events::fire_state_changed(int state) {
    // As with error and warning events, a state change during suppression is lost to subscribers,
    // not postponed.
    if (state_events_suppressed() || !has_subscribers(EventId::StateChanged)) return;
    fire_plain(EventId::StateChanged, one("state", std::int64_t{state}));
}

void Events::fire_mode_changed(int mode) {
    if (!has_subscribers(EventId::ModeChanged)) return;
    fire_plain(EventId::ModeChanged, one("mode", std::int64_t{mode}));
}

void Events::fire_mtable_mtbrake_changed(const std::array<bool, 8>& mtable, const std::array<bool, 8>& mtbrake) {
    if (!has_subscribers(EventId::MtableMtbrakeChanged)) return;
    EventPayload p;
    p.add("mtable", to_vector(mtable));
    p.add("mtbrake", to_vector(mtbrake));
    fire_plain(EventId::MtableMtbrakeChanged, p);
}

void Events::fire_temperature_changed(const std::array<double, 7>& temperatures) {
    if (!has_subscribers(EventId::TemperatureChanged)) return;
    fire_plain(EventId::TemperatureChanged, one("temperatures", to_vector(temperatures.data(), temperatures.size())));
}

void Events::fire_count_changed(std::int64_t count) {
    if (!has_subscribers(EventId::CountChanged)) return;
    fire_plain(EventId::CountChanged, one("count", count));
}

void Events::fire_iden_progress_changed(int progress) {
    if (!has_subscribers(EventId::IdenProgressChanged)) return;
    fire_plain(EventId::IdenProgressChanged, one("progress", std::int64_t{progress}));
}

void Events::fire_location(const ReportValues& values) {
    if (!has_subscribers(EventId::Location)) return;
    // No null check is needed: the constructor creates this list and a release replaces it with an
    // empty one, not with null.
    const auto list = list_of(EventId::Location);
    // The payload is built inside the loop because each subscription has its own choice of keys.
    for (const auto& entry : *list)
        if (const auto* s = std::get_if<LocationSubscription>(&entry))
            deliver(EventId::Location, s->callback, location_payload(*s, values));
}

// Same path as fire_location, with the larger record. Each subscription costs its own payload,
// vectors included, on the firing thread, even when an executor makes the call.
void Events::fire_report(const ReportValues& values) {
    if (!has_subscribers(EventId::Report)) return;
    const auto list = list_of(EventId::Report);
    for (const auto& entry : *list)
        if (const auto* s = std::get_if<ReportSubscription>(&entry))
            deliver(EventId::Report, s->callback, report_payload(*s, values));
}

}  // namespace vekta
