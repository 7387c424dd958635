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

using EventValue = std::variant<bool, std::int64_t, double, std::vector<double>, std::vector<bool>>;

class EventPayload {
public:
    using Entry = std::pair<std::string, EventValue>;

    /// Appends a key; keys keep the order in which they were added.
    void add(std::string key, EventValue value) { entries_.emplace_back(std::move(key), std::move(value)); }

    /// The value under `key`, or nullptr.
    const EventValue* find(std::string_view key) const {
        for (const auto& e : entries_)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    /// Typed access; std::out_of_range for a missing key, std::bad_variant_access
    /// for a value of another type.
    template <class T>
    const T& get(std::string_view key) const {
        const EventValue* v = find(key);
        if (!v) throw std::out_of_range("no payload key " + std::string(key));
        return std::get<T>(*v);
    }
    bool get_bool(std::string_view key) const { return get<bool>(key); }
    std::int64_t get_int(std::string_view key) const { return get<std::int64_t>(key); }
    double get_double(std::string_view key) const { return get<double>(key); }
    const std::vector<double>& get_doubles(std::string_view key) const { return get<std::vector<double>>(key); }
    const std::vector<bool>& get_bools(std::string_view key) const { return get<std::vector<bool>>(key); }

    /// The keys in order.
    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        out.reserve(entries_.size());
        for (const auto& e : entries_) out.push_back(e.first);
        return out;
    }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    bool operator==(const EventPayload&) const = default;

private:
    std::vector<Entry> entries_;
};

}  // namespace vekta
