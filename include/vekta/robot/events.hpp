#pragma once
// Callback registry of the session. For each of the eleven event ids it keeps
// an ordered list of subscribers; the session fires the events from the
// report decoders, from connecting and disconnecting and from a few
// operations. Delivery goes through the executor chosen when connecting:
// inline on the firing thread, a dispatcher thread, or a worker pool.
//
// Lists are replaced whole under a lock (copy on write); a firing walks the
// list it took, so registering and releasing never disturb a running firing.

#include "vekta/robot/callback.hpp"
#include "vekta/robot/callback_executor.hpp"
#include "vekta/robot/event_payload.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vekta {

enum class EventId : std::uint8_t {
    Report,
    Location,
    ConnectChanged,
    StateChanged,
    ModeChanged,
    MtableMtbrakeChanged,
    ErrorWarnChanged,
    CmdnumChanged,
    TemperatureChanged,
    CountChanged,
    IdenProgressChanged,
};
inline constexpr std::size_t kEventCount = 11;

/// The id text ("REPORT", ...), the registry's key.
std::string_view event_id_text(EventId id);
/// The event's name in the error log ("report", "(error/warn)_changed", ...).
std::string_view event_log_name(EventId id);
std::optional<EventId> event_id_from_text(std::string_view text);

/// A "REPORT" subscription: the callback and the keys it wants.
struct ReportSubscription {
    Callback callback;
    bool cartesian = true;
    bool joints = true;
    bool error_code = true;
    bool warn_code = true;
    bool state = true;
    bool mtable = true;
    bool mtbrake = true;
    bool cmdnum = true;
    bool operator==(const ReportSubscription&) const = default;
};

/// A "LOCATION" subscription.
struct LocationSubscription {
    Callback callback;
    bool cartesian = true;
    bool joints = false;
    bool operator==(const LocationSubscription&) const = default;
};

/// A registry entry: a plain callable or one of the two subscription records.
using EventEntry = std::variant<Callback, ReportSubscription, LocationSubscription>;

/// Flags of register_report_callback (all on by default).
struct ReportCallbackOptions {
    bool report_cartesian = true;
    bool report_joints = true;
    bool report_state = true;
    bool report_error_code = true;
    bool report_warn_code = true;
    bool report_mtable = true;
    bool report_mtbrake = true;
    bool report_cmd_num = true;
};

/// Flags of register_report_location_callback.
struct LocationCallbackOptions {
    bool report_cartesian = true;
    bool report_joints = false;
};

/// What "REPORT" and "LOCATION" payloads are built from, in interface units
/// (millimetres; degrees unless the session works in radians).
struct ReportValues {
    std::array<double, 6> cartesian{};
    std::array<double, 7> joints{};
    int error_code = 0;
    int warn_code = 0;
    int state = 0;
    std::array<bool, 8> mtable{};
    std::array<bool, 8> mtbrake{};
    int cmdnum = 0;
};

class Events {
public:
    static constexpr std::string_view REPORT_ID = "REPORT";
    static constexpr std::string_view REPORT_LOCATION_ID = "LOCATION";
    static constexpr std::string_view REPORT_CONNECT_CHANGED_ID = "REPORT_CONNECT_CHANGED";
    static constexpr std::string_view REPORT_STATE_CHANGED_ID = "REPORT_STATE_CHANGED";
    static constexpr std::string_view REPORT_MODE_CHANGED_ID = "REPORT_MODE_CHANGED";
    static constexpr std::string_view REPORT_MTABLE_MTBRAKE_CHANGED_ID = "REPORT_MTABLE_MTBRAKE_CHANGED";
    static constexpr std::string_view REPORT_ERROR_WARN_CHANGED_ID = "REPORT_ERROR_WARN_CHANGED";
    static constexpr std::string_view REPORT_CMDNUM_CHANGED_ID = "REPORT_CMDNUM_CHANGED";
    static constexpr std::string_view REPORT_TEMPERATURE_CHANGED_ID = "REPORT_TEMPERATURE_CHANGED";
    static constexpr std::string_view REPORT_COUNT_CHANGED_ID = "REPORT_COUNT_CHANGED";
    static constexpr std::string_view REPORT_IDEN_PROGRESS_CHANGED_ID = "REPORT_IDEN_PROGRESS_CHANGED_ID";

    Events();
    virtual ~Events();
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // --- registering: true when registered or already present ------------------------
    /// A record is kept even when `callback` is empty; firing it then fails and is logged.
    bool register_report_callback(Callback callback, const ReportCallbackOptions& options = {});
    bool register_report_location_callback(Callback callback, const LocationCallbackOptions& options = {});
    // The plain ones return false when `callback` is not callable.
    bool register_connect_changed_callback(Callback callback);
    bool register_state_changed_callback(Callback callback);
    bool register_mode_changed_callback(Callback callback);
    bool register_mtable_mtbrake_changed_callback(Callback callback);
    bool register_error_warn_changed_callback(Callback callback);
    bool register_cmdnum_changed_callback(Callback callback);
    bool register_temperature_changed_callback(Callback callback);
    bool register_count_changed_callback(Callback callback);
    bool register_iden_progress_changed_callback(Callback callback);

    // --- releasing: absent callback empties the list ----------------------------------
    // True when something was removed or the list was cleared; false otherwise.
    // Only the first matching entry (a callable, or a record carrying it) goes.
    bool release_report_callback(const std::optional<Callback>& callback = std::nullopt);
    bool release_report_location_callback(const std::optional<Callback>& callback = std::nullopt);
    bool release_connect_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    bool release_state_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    bool release_mode_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    bool release_mtable_mtbrake_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    bool release_error_warn_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    bool release_cmdnum_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    bool release_temperature_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    bool release_count_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    bool release_iden_progress_changed_callback(const std::optional<Callback>& callback = std::nullopt);

    // --- generic forms, keyed by id text (unknown ids have no list) ---------------------
    /// Equality is identity for callables and field by field for records.
    bool register_callback(std::string_view id, EventEntry entry);
    bool release_callback(std::string_view id, const std::optional<Callback>& callback = std::nullopt);
    /// Entries under the id; empty when the id has no list (yet).
    std::optional<std::size_t> callback_count(std::string_view id) const;
    /// A copy of the entries under the id (empty when the id has no list);
    /// putting them back is release_callback(id) then register_callback for each.
    std::vector<EventEntry> callback_entries(std::string_view id) const;

protected:
    // --- firing points (payload keys in the order subscribers see them) ------------------
    /// "connected", "reported".
    void fire_connect_changed(bool connected, bool reported);
    /// The same with the session's current connection states.
    void fire_connect_changed();
    /// "warn_code", "error_code"; not while error events are suppressed.
    void fire_error_warn_changed(int error_code, int warn_code);
    /// "cmdnum".
    void fire_cmdnum_changed(int cmdnum);
    /// "state"; not while state events are suppressed.
    void fire_state_changed(int state);
    /// "mode".
    void fire_mode_changed(int mode);
    /// "mtable", "mtbrake" (eight booleans each).
    void fire_mtable_mtbrake_changed(const std::array<bool, 8>& mtable, const std::array<bool, 8>& mtbrake);
    /// "temperatures".
    void fire_temperature_changed(const std::array<double, 7>& temperatures);
    /// "count".
    void fire_count_changed(std::int64_t count);
    /// "progress".
    void fire_iden_progress_changed(int progress);
    /// Per subscriber, only the keys its record asks for.
    void fire_location(const ReportValues& values);
    void fire_report(const ReportValues& values);

    /// Cheap test before building values for a firing.
    bool has_subscribers(EventId id) const {
        return counts_[static_cast<std::size_t>(id)].load(std::memory_order_acquire) > 0;
    }

    /// Sets up the executor chosen by max_callback_thread_count: below 0 a
    /// dispatcher thread, above 0 a pool of that many workers, 0 none (inline).
    void create_callback_executor(int max_callback_thread_count);
    /// Stops the dispatcher or pool after the calls already posted; later
    /// events run inline.
    void close_callback_executor();
    /// The executor in use, if any.
    std::shared_ptr<CallbackExecutor> callback_executor() const;

    /// The session's ignore-state and ignore-error flags: while one is set,
    /// state-changed (or error/warning-changed) events are not fired. Plain
    /// flags rather than virtual hooks, because firing threads may still run
    /// while the session object is being destroyed.
    void bind_suppression_flags(const std::atomic<bool>* ignore_state, const std::atomic<bool>* ignore_error) {
        ignore_state_flag_ = ignore_state;
        ignore_error_flag_ = ignore_error;
    }
    /// (main connection, report connection) as they are now.
    virtual std::pair<bool, bool> current_connection_states() const { return {false, false}; }

private:
    using List = std::vector<EventEntry>;
    std::shared_ptr<const List> list_of(EventId id) const;
    bool register_entry(EventId id, EventEntry entry);
    bool release_entry(EventId id, const std::optional<Callback>& callback);
    /// Same payload for every entry.
    void fire_plain(EventId id, const EventPayload& payload);
    /// Runs or posts one call; a failure is logged and the firing goes on.
    void deliver(EventId id, const Callback& callback, EventPayload payload);

    bool state_events_suppressed() const { return ignore_state_flag_ && ignore_state_flag_->load(); }
    bool error_events_suppressed() const { return ignore_error_flag_ && ignore_error_flag_->load(); }
    const std::atomic<bool>* ignore_state_flag_ = nullptr;
    const std::atomic<bool>* ignore_error_flag_ = nullptr;

    mutable std::mutex registry_m_;
    std::array<std::shared_ptr<const List>, kEventCount> lists_;
    std::array<std::atomic<std::size_t>, kEventCount> counts_{};

    mutable std::mutex executor_m_;
    std::shared_ptr<CallbackExecutor> executor_;
    /// Executors closed from one of their own workers, joined later from outside.
    std::vector<std::shared_ptr<CallbackExecutor>> retired_;
};

}  // namespace vekta
