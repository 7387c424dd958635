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

/// The session's events; each has its own list of subscribers.
enum class EventId : std::uint8_t {
    Report,                ///< "REPORT": every report, with the keys the subscription asks for.
    Location,              ///< "LOCATION": every report, pose and/or joint angles.
    ConnectChanged,        ///< "REPORT_CONNECT_CHANGED": keys "connected", "reported".
    StateChanged,          ///< "REPORT_STATE_CHANGED": key "state".
    ModeChanged,           ///< "REPORT_MODE_CHANGED": key "mode".
    MtableMtbrakeChanged,  ///< "REPORT_MTABLE_MTBRAKE_CHANGED": keys "mtable", "mtbrake".
    ErrorWarnChanged,      ///< "REPORT_ERROR_WARN_CHANGED": keys "warn_code", "error_code".
    CmdnumChanged,         ///< "REPORT_CMDNUM_CHANGED": key "cmdnum".
    TemperatureChanged,    ///< "REPORT_TEMPERATURE_CHANGED": key "temperatures".
    CountChanged,          ///< "REPORT_COUNT_CHANGED": key "count".
    IdenProgressChanged,   ///< "REPORT_IDEN_PROGRESS_CHANGED_ID": key "progress".
};
/// Number of event ids.
inline constexpr std::size_t kEventCount = 11;

/// The id text ("REPORT", ...), the registry's key.
std::string_view event_id_text(EventId id);
/// The event's name in the error log ("report", "(error/warn)_changed", ...).
std::string_view event_log_name(EventId id);
/// The event whose id text is `text`; absent for an unknown text.
std::optional<EventId> event_id_from_text(std::string_view text);

/// A "REPORT" subscription: the callback and the keys it wants.
struct ReportSubscription {
    Callback callback;       ///< Called once per report.
    bool cartesian = true;   ///< Include "cartesian": TCP pose [x, y, z, roll, pitch, yaw] (default on).
    bool joints = true;      ///< Include "joints": seven joint angles (default on).
    bool error_code = true;  ///< Include "error_code" (default on).
    bool warn_code = true;   ///< Include "warn_code" (default on).
    bool state = true;       ///< Include "state" (default on).
    bool mtable = true;      ///< Include "mtable": eight motor-enabled flags (default on).
    bool mtbrake = true;     ///< Include "mtbrake": eight brake-released flags (default on).
    bool cmdnum = true;      ///< Include "cmdnum": commands in the controller's queue (default on).
    /// Field by field, the callback by identity.
    bool operator==(const ReportSubscription&) const = default;
};

/// A "LOCATION" subscription.
struct LocationSubscription {
    Callback callback;      ///< Called once per report.
    bool cartesian = true;  ///< Include "cartesian": TCP pose [x, y, z, roll, pitch, yaw] (default on).
    bool joints = false;    ///< Include "joints": seven joint angles (default off).
    /// Field by field, the callback by identity.
    bool operator==(const LocationSubscription&) const = default;
};

/// A registry entry: a plain callable or one of the two subscription records.
using EventEntry = std::variant<Callback, ReportSubscription, LocationSubscription>;

/// Flags of register_report_callback (all on by default).
struct ReportCallbackOptions {
    bool report_cartesian = true;   ///< Payload key "cartesian" (default on).
    bool report_joints = true;      ///< Payload key "joints" (default on).
    bool report_state = true;       ///< Payload key "state" (default on).
    bool report_error_code = true;  ///< Payload key "error_code" (default on).
    bool report_warn_code = true;   ///< Payload key "warn_code" (default on).
    bool report_mtable = true;      ///< Payload key "mtable" (default on).
    bool report_mtbrake = true;     ///< Payload key "mtbrake" (default on).
    bool report_cmd_num = true;     ///< Payload key "cmdnum" (default on).
};

/// Flags of register_report_location_callback.
struct LocationCallbackOptions {
    bool report_cartesian = true;  ///< Payload key "cartesian" (default on).
    bool report_joints = false;    ///< Payload key "joints" (default off).
};

/// What "REPORT" and "LOCATION" payloads are built from, in interface units
/// (millimetres; degrees unless the session works in radians).
struct ReportValues {
    std::array<double, 6> cartesian{};  ///< TCP pose [x, y, z, roll, pitch, yaw].
    std::array<double, 7> joints{};     ///< Joint angles 1-7.
    int error_code = 0;                 ///< Controller error code.
    int warn_code = 0;                  ///< Controller warning code.
    int state = 0;                      ///< Controller state.
    std::array<bool, 8> mtable{};       ///< Motor enabled, per joint.
    std::array<bool, 8> mtbrake{};      ///< Brake released, per joint.
    int cmdnum = 0;                     ///< Commands in the controller's queue.
};

/// The session's callback registry: subscribe to reports and to changes of
/// connection, state, mode, motor flags, error and warning codes, queue
/// depth, temperatures, counter and identification progress.
///
/// Each callback receives an `EventPayload` with fixed keys per event (see
/// `EventId`); angles are in the session's unit (degrees unless it works in
/// radians), lengths in mm. A callback that throws is logged ("run {event}
/// callback exception: ...") and the firing goes on with the next subscriber.
///
/// Threading: registering and releasing may be called from any thread at any
/// time, also from inside a callback; a firing already under way keeps
/// walking the list it started with. Callbacks run on the thread that fires
/// the event (the report thread for report-driven events; the calling thread
/// for `connect`, `disconnect`, `set_state`, `get_cmdnum` and the like) when
/// the option `max_callback_thread_count` is 0 (the default). Below 0 they
/// are posted to one dispatcher thread and run one at a time in order; above
/// 0 to a pool of that many workers, where they may run concurrently and in
/// any order. A slow inline callback delays the report thread; a callback
/// may call session operations, including `disconnect`.
class Events {
public:
    static constexpr std::string_view REPORT_ID = "REPORT";             ///< Id text of EventId::Report.
    static constexpr std::string_view REPORT_LOCATION_ID = "LOCATION";  ///< Id text of EventId::Location.
    /// Id text of EventId::ConnectChanged.
    static constexpr std::string_view REPORT_CONNECT_CHANGED_ID = "REPORT_CONNECT_CHANGED";
    /// Id text of EventId::StateChanged.
    static constexpr std::string_view REPORT_STATE_CHANGED_ID = "REPORT_STATE_CHANGED";
    /// Id text of EventId::ModeChanged.
    static constexpr std::string_view REPORT_MODE_CHANGED_ID = "REPORT_MODE_CHANGED";
    /// Id text of EventId::MtableMtbrakeChanged.
    static constexpr std::string_view REPORT_MTABLE_MTBRAKE_CHANGED_ID = "REPORT_MTABLE_MTBRAKE_CHANGED";
    /// Id text of EventId::ErrorWarnChanged.
    static constexpr std::string_view REPORT_ERROR_WARN_CHANGED_ID = "REPORT_ERROR_WARN_CHANGED";
    /// Id text of EventId::CmdnumChanged.
    static constexpr std::string_view REPORT_CMDNUM_CHANGED_ID = "REPORT_CMDNUM_CHANGED";
    /// Id text of EventId::TemperatureChanged.
    static constexpr std::string_view REPORT_TEMPERATURE_CHANGED_ID = "REPORT_TEMPERATURE_CHANGED";
    /// Id text of EventId::CountChanged.
    static constexpr std::string_view REPORT_COUNT_CHANGED_ID = "REPORT_COUNT_CHANGED";
    /// Id text of EventId::IdenProgressChanged.
    static constexpr std::string_view REPORT_IDEN_PROGRESS_CHANGED_ID = "REPORT_IDEN_PROGRESS_CHANGED_ID";

    /// An empty registry.
    Events();
    /// Stops the callback executor after the calls already posted.
    virtual ~Events();
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // --- registering: true when registered or already present ------------------------
    /// A record is kept even when `callback` is empty; firing it then fails and is logged.
    /// Subscribes to every report with the payload keys chosen in `options`.
    bool register_report_callback(Callback callback, const ReportCallbackOptions& options = {});
    /// Subscribes to every report's pose ("cartesian") and/or joint angles ("joints").
    /// A record is kept even when `callback` is empty; firing it then fails and is logged.
    bool register_report_location_callback(Callback callback, const LocationCallbackOptions& options = {});
    // The plain ones return false when `callback` is not callable.
    /// "connected", "reported" (booleans) on connect and disconnect.
    bool register_connect_changed_callback(Callback callback);
    bool register_state_changed_callback(Callback callback);  ///< "state" when the controller state changes.
    bool register_mode_changed_callback(Callback callback);   ///< "mode" when the controller mode changes.
    /// "mtable", "mtbrake" (eight booleans each) when a motor or brake flag changes.
    bool register_mtable_mtbrake_changed_callback(Callback callback);
    /// "warn_code", "error_code" when either code changes.
    bool register_error_warn_changed_callback(Callback callback);
    bool register_cmdnum_changed_callback(Callback callback);  ///< "cmdnum" when the queue depth changes.
    /// "temperatures" (seven numbers) when a joint temperature changes.
    bool register_temperature_changed_callback(Callback callback);
    /// "count" when the controller's counter changes.
    bool register_count_changed_callback(Callback callback);
    /// "progress" when the identification progress changes.
    bool register_iden_progress_changed_callback(Callback callback);

    // --- releasing: absent callback empties the list ----------------------------------
    // True when something was removed or the list was cleared; false otherwise.
    // Only the first matching entry (a callable, or a record carrying it) goes.
    /// Releases from the "REPORT" list.
    bool release_report_callback(const std::optional<Callback>& callback = std::nullopt);
    /// Releases from the "LOCATION" list.
    bool release_report_location_callback(const std::optional<Callback>& callback = std::nullopt);
    /// Releases from the connect-changed list.
    bool release_connect_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    /// Releases from the state-changed list.
    bool release_state_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    /// Releases from the mode-changed list.
    bool release_mode_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    /// Releases from the mtable/mtbrake-changed list.
    bool release_mtable_mtbrake_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    /// Releases from the error/warning-changed list.
    bool release_error_warn_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    /// Releases from the cmdnum-changed list.
    bool release_cmdnum_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    /// Releases from the temperature-changed list.
    bool release_temperature_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    /// Releases from the count-changed list.
    bool release_count_changed_callback(const std::optional<Callback>& callback = std::nullopt);
    /// Releases from the iden-progress-changed list.
    bool release_iden_progress_changed_callback(const std::optional<Callback>& callback = std::nullopt);

    // --- generic forms, keyed by id text (unknown ids have no list) ---------------------
    /// Equality is identity for callables and field by field for records.
    /// Registers `entry` under the id text `id`. "REPORT" takes only a
    /// ReportSubscription, "LOCATION" only a LocationSubscription, the other
    /// ids only a callable Callback.
    /// @return true when registered or already present; false for an unknown
    ///         id or an entry of the wrong kind.
    bool register_callback(std::string_view id, EventEntry entry);
    /// Releases `callback` from the list of `id` (absent: empties the list).
    /// @return true when something was removed or the list was cleared; false
    ///         for an unknown id, a list not created yet, or a callback not found.
    bool release_callback(std::string_view id, const std::optional<Callback>& callback = std::nullopt);
    /// Entries under the id; empty when the id has no list (yet).
    std::optional<std::size_t> callback_count(std::string_view id) const;
    /// A copy of the entries under the id (empty when the id has no list);
    /// putting them back is release_callback(id) then register_callback for each.
    std::vector<EventEntry> callback_entries(std::string_view id) const;

protected:
    /// @cond INTERNAL
    // Firing points and executor control, used by the session.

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
    /// The same, only when `expected` is still the executor in use (one made
    /// by a later connect is left alone); retired executors are closed either way.
    void close_callback_executor(const std::shared_ptr<CallbackExecutor>& expected);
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
    /// Closes an executor taken out of use: joins its workers, or, on one of
    /// them, only signals it and keeps it among the retired.
    void retire(std::shared_ptr<CallbackExecutor> executor);
    /// Retires the retired executors again (those this thread can join are joined).
    void close_retired();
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
    /// @endcond
};

}  // namespace vekta
