// The callback registry: one subscriber list per event id, registering and
// releasing with the equality rules of callables (identity) and subscription
// records (field by field).

#include "vekta/robot/events.hpp"

namespace vekta {

namespace {

// One row per event: id is the text callers pass to the generic forms and event_id_from_text
// matches, log_name is what deliver prints when a callback throws. Rows are found by position, so
// a new event needs its row at the place of its EventId value, or texts and log names shift to the
// wrong event.
struct EventNames {
    std::string_view id;
    std::string_view log_name;
};

// Indexed by EventId.
constexpr std::array<EventNames, kEventCount> kEventNames = {{
    {Events::REPORT_ID, "report"},
    {Events::REPORT_LOCATION_ID, "location"},
    {Events::REPORT_CONNECT_CHANGED_ID, "connect_changed"},
    {Events::REPORT_STATE_CHANGED_ID, "state_changed"},
    {Events::REPORT_MODE_CHANGED_ID, "mode_changed"},
    {Events::REPORT_MTABLE_MTBRAKE_CHANGED_ID, "(mtable/mtbrake)_changed"},
    {Events::REPORT_ERROR_WARN_CHANGED_ID, "(error/warn)_changed"},
    {Events::REPORT_CMDNUM_CHANGED_ID, "cmdnum_changed"},
    {Events::REPORT_TEMPERATURE_CHANGED_ID, "temperature_changed"},
    {Events::REPORT_COUNT_CHANGED_ID, "count_changed"},
    {Events::REPORT_IDEN_PROGRESS_CHANGED_ID, "iden_progress_changed"},
}};

// There is no range check here: the id must be below kEventCount, since the result indexes
// kEventNames, lists_ and counts_ directly.
constexpr std::size_t index(EventId id) { return static_cast<std::size_t>(id); }

/// The callback an entry carries, whatever its kind.
const Callback& callback_of(const EventEntry& entry) {
    // The reference points into the entry, so it holds only as long as the entry's list does. The
    // lambda's explicit return type matters: without it the visitor would return a copy of the
    // callback.
    return std::visit(
        [](const auto& e) -> const Callback& {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, Callback>)
                return e;
            else
                return e.callback;
        },
        entry);
}

}  // namespace

std::string_view event_id_text(EventId id) { return kEventNames[index(id)].id; }
std::string_view event_log_name(EventId id) { return kEventNames[index(id)].log_name; }

// Exact, case-sensitive match by linear search. The row number becomes the EventId, which again
// relies on the table order; text that matches no row gives nullopt.
std::optional<EventId> event_id_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kEventCount; ++i)
        if (kEventNames[i].id == text) return static_cast<EventId>(i);
    return std::nullopt;
}

// Callers can tell an empty list from a missing one: callback_count gives 0 for the first and
// nullopt for the second, and a release without a callback returns true for the first and false
// for the second.
Events::Events() {
    // Every list exists from the start except the temperature one, which its
    // first registration creates.
    for (std::size_t i = 0; i < kEventCount; ++i)
        if (static_cast<EventId>(i) != EventId::TemperatureChanged) lists_[i] = std::make_shared<const List>();
}

// Closing here, in the destructor body, happens while the lists and mutexes still exist, so queued
// callbacks that run during the drain can still use this object's registry.
Events::~Events() { close_callback_executor(); }

// Hands out a snapshot. A published list is not modified in place, so the caller can walk it
// without the lock, even while a subscriber registers or releases from inside its own callback.
std::shared_ptr<const Events::List> Events::list_of(EventId id) const {
    std::lock_guard lock(registry_m_);
    return lists_[index(id)];
}

// Copy on write under registry_m_: the new list is built aside and then swapped into the slot.
// Registering an entry equal to an existing one changes nothing and still returns true, so an
// event is not delivered twice for it.
bool Events::register_entry(EventId id, EventEntry entry) {
    std::lock_guard lock(registry_m_);
    auto& slot = lists_[index(id)];
    if (!slot) slot = std::make_shared<const List>();
    for (const auto& e : *slot)
        if (e == entry) return true;
    auto next = std::make_shared<List>(*slot);
    next->push_back(std::move(entry));
    // The count mirrors the list size and must be stored before the move below, which leaves next
    // null.
    counts_[index(id)].store(next->size(), std::memory_order_release);
    slot = std::move(next);
    return true;
}

// Without a callback the whole list is dropped, and the result is true even if it was already
// empty. With one, the first entry carrying it goes and the rest stay. Only the callback is
// compared, not the record's flags: a callback registered once with joints and once without makes
// two entries and takes two releases.
bool Events::release_entry(EventId id, const std::optional<Callback>& callback) {
    std::lock_guard lock(registry_m_);
    auto& slot = lists_[index(id)];
    if (!slot) return false;
    if (!callback) {
        // A fresh empty list instead of null: running fire loops keep their old snapshot, and the
        // slot stays non-null, which fire_report and fire_location depend on.
        slot = std::make_shared<const List>();
        counts_[index(id)].store(0, std::memory_order_release);
        return true;
    }
    for (std::size_t i = 0; i < slot->size(); ++i) {
        if (callback_of((*slot)[i]) == *callback) {
            auto next = std::make_shared<List>(*slot);
            next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
            counts_[index(id)].store(next->size(), std::memory_order_release);
            slot = std::move(next);
            return true;
        }
    }
    return false;
}

// --- generic forms --------------------------------------------------------------------------

bool Events::register_callback(std::string_view id, EventEntry entry) {
    // Unknown ids and entries of the wrong kind are refused here because the fire functions pick
    // entries by kind: a bare callable under "REPORT" would be stored and counted but skipped at
    // each firing.
    const auto event = event_id_from_text(id);
    if (!event) return false;
    // "REPORT" and "LOCATION" take their own records; the other ids take
    // callables, which must be callable. Records are taken as they are.
    switch (*event) {
        case EventId::Report:
            if (!std::holds_alternative<ReportSubscription>(entry)) return false;
            break;
        case EventId::Location:
            if (!std::holds_alternative<LocationSubscription>(entry)) return false;
            break;
        default:
            // The kind is tested first because std::get throws on a variant that holds another
            // alternative.
            if (!std::holds_alternative<Callback>(entry) || !std::get<Callback>(entry).callable()) return false;
            break;
    }
    return register_entry(*event, std::move(entry));
}

bool Events::release_callback(std::string_view id, const std::optional<Callback>& callback) {
    const auto event = event_id_from_text(id);
    return event && release_entry(*event, callback);
}

// Gives nullopt both for an unknown id and for an event whose list has not been created yet.
std::optional<std::size_t> Events::callback_count(std::string_view id) const {
    const auto event = event_id_from_text(id);
    if (!event) return std::nullopt;
    auto list = list_of(*event);
    if (!list) return std::nullopt;
    return list->size();
}

// Returns a copy, so later registrations do not show in it. Unknown id, missing list and empty
// list all come back as an empty vector; callback_count tells an empty list from the other two.
std::vector<EventEntry> Events::callback_entries(std::string_view id) const {
    const auto event = event_id_from_text(id);
    if (!event) return {};
    auto list = list_of(*event);
    if (!list) return {};
    return *list;
}

// --- per event ----------------------------------------------------------------------------------

bool Events::register_report_callback(Callback callback, const ReportCallbackOptions& o) {
    // The options become part of the stored record and of its equality, so registering the same
    // callback again with other options adds a second subscription and does not update the first.
    return register_entry(EventId::Report, ReportSubscription{.callback = std::move(callback),
                                                              .cartesian = o.report_cartesian,
                                                              .joints = o.report_joints,
                                                              .error_code = o.report_error_code,
                                                              .warn_code = o.report_warn_code,
                                                              .state = o.report_state,
                                                              .mtable = o.report_mtable,
                                                              .mtbrake = o.report_mtbrake,
                                                              .cmdnum = o.report_cmd_num});
}

bool Events::register_report_location_callback(Callback callback, const LocationCallbackOptions& o) {
    return register_entry(EventId::Location, LocationSubscription{.callback = std::move(callback),
                                                                  .cartesian = o.report_cartesian,
                                                                  .joints = o.report_joints});
}

// Defines the register and release pair for an event whose entries are bare callables. The
// callable check precedes the move, and a refused callback leaves the registry untouched.
#define VEKTA_PLAIN_EVENT(name, id)                                                   \
    bool Events::register_##name##_callback(Callback callback) {                      \
        if (!callback.callable()) return false;                                       \
        return register_entry(EventId::id, std::move(callback));                      \
    }                                                                                 \
    bool Events::release_##name##_callback(const std::optional<Callback>& callback) { \
        return release_entry(EventId::id, callback);                                  \
    }

VEKTA_PLAIN_EVENT(connect_changed, ConnectChanged)
VEKTA_PLAIN_EVENT(state_changed, StateChanged)
VEKTA_PLAIN_EVENT(mode_changed, ModeChanged)
VEKTA_PLAIN_EVENT(mtable_mtbrake_changed, MtableMtbrakeChanged)
VEKTA_PLAIN_EVENT(error_warn_changed, ErrorWarnChanged)
VEKTA_PLAIN_EVENT(cmdnum_changed, CmdnumChanged)
VEKTA_PLAIN_EVENT(temperature_changed, TemperatureChanged)
VEKTA_PLAIN_EVENT(count_changed, CountChanged)
VEKTA_PLAIN_EVENT(iden_progress_changed, IdenProgressChanged)
#undef VEKTA_PLAIN_EVENT

bool Events::release_report_callback(const std::optional<Callback>& callback) {
    return release_entry(EventId::Report, callback);
}
bool Events::release_report_location_callback(const std::optional<Callback>& callback) {
    return release_entry(EventId::Location, callback);
}

}  // namespace vekta
