#pragma once
// What a subscriber receives: a small ordered mapping from key text to value.
// The keys and their order are fixed per event; values are booleans,
// integers, numbers, or lists of numbers or booleans.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vekta {

/// One payload value: a flag, an integer (codes, states, counts), a number,
/// or a list of numbers (poses, angles, temperatures) or flags (motor bits).
using EventValue = std::variant<bool, std::int64_t, double, std::vector<double>, std::vector<bool>>;

/// What an event callback receives: keys in a fixed order per event, each
/// with one value (see `EventId` for the keys of each event). Read-only for
/// callbacks; a payload is not shared between threads while it is built.
class EventPayload {
public:
    /// A key and its value.
    using Entry = std::pair<std::string, EventValue>;

    /// Appends a key; keys keep the order in which they were added.
    void add(std::string key, EventValue value) { entries_.emplace_back(std::move(key), std::move(value)); }

    /// The value under `key`, or nullptr.
    const EventValue* find(std::string_view key) const {
        for (const auto& e : entries_)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }  ///< True when `key` is present.

    /// Typed access; std::out_of_range for a missing key, std::bad_variant_access
    /// for a value of another type.
    template <class T>
    const T& get(std::string_view key) const {
        const EventValue* v = find(key);
        if (!v) throw std::out_of_range("no payload key " + std::string(key));
        return std::get<T>(*v);
    }
    bool get_bool(std::string_view key) const { return get<bool>(key); }                 ///< get<bool>
    std::int64_t get_int(std::string_view key) const { return get<std::int64_t>(key); }  ///< get<std::int64_t>
    double get_double(std::string_view key) const { return get<double>(key); }           ///< get<double>
    /// get<std::vector<double>>
    const std::vector<double>& get_doubles(std::string_view key) const { return get<std::vector<double>>(key); }
    /// get<std::vector<bool>>
    const std::vector<bool>& get_bools(std::string_view key) const { return get<std::vector<bool>>(key); }

    /// The keys in order.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        out.reserve(entries_.size());
        for (const auto& e : entries_) out.push_back(e.first);
        return out;
    }
    std::size_t size() const { return entries_.size(); }   ///< Number of keys.
    bool empty() const { return entries_.empty(); }        ///< True without keys.
    auto begin() const { return entries_.begin(); }        ///< First Entry, in key order.
    auto end() const { return entries_.end(); }            ///< Past the last Entry.
    bool operator==(const EventPayload&) const = default;  ///< Same keys, order and values.

private:
    std::vector<Entry> entries_;
};

}  // namespace vekta
