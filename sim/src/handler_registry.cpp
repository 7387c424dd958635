/*
 * Maps register numbers to shared, immutable handler entries and runs the one that fits a request.
 * Readers share the lock and writers hold it alone, while dispatch copies the entry's pointer
 * under the lock and calls it afterwards. That copy keeps the handler alive even if its slot is
 * replaced or removed during the call.
 */
#include "vekta_sim/handler_registry.hpp"

#include <mutex>

namespace vekta::sim {

void HandlerRegistry::add(HandlerSpec handler) {
    // Read before the move below, after which handler's contents are no longer to be relied on.
    const auto reg = handler.reg;
    auto entry = std::make_shared<const HandlerSpec>(std::move(handler));
    std::unique_lock lk(m_);
    table_[reg] = std::move(entry);
}

bool HandlerRegistry::remove(std::uint8_t reg) {
    std::unique_lock lk(m_);
    const bool had = table_[reg] != nullptr;
    table_[reg].reset();
    return had;
}

bool HandlerRegistry::contains(std::uint8_t reg) const {
    std::shared_lock lk(m_);
    return table_[reg] != nullptr;
}

std::optional<std::string> HandlerRegistry::name(std::uint8_t reg) const {
    std::shared_lock lk(m_);
    if (!table_[reg]) return std::nullopt;
    return table_[reg]->name;
}

std::vector<std::uint8_t> HandlerRegistry::registers() const {
    std::shared_lock lk(m_);
    std::vector<std::uint8_t> out;
    for (std::size_t r = 0; r < table_.size(); ++r)
        if (table_[r]) out.push_back(static_cast<std::uint8_t>(r));
    return out;
}

std::optional<std::uint8_t> HandlerRegistry::add_disjoint(const HandlerRegistry& other) {
    if (&other == this) return std::nullopt;
    std::shared_lock theirs(other.m_);
    std::unique_lock ours(m_);
    // The whole table is compared before the first copy, so a clash returns the lowest shared
    // register and leaves this registry unchanged.
    for (std::size_t r = 0; r < table_.size(); ++r)
        if (other.table_[r] && table_[r]) return static_cast<std::uint8_t>(r);
    for (std::size_t r = 0; r < table_.size(); ++r)
        if (other.table_[r]) table_[r] = other.table_[r];
    return std::nullopt;
}

Reply HandlerRegistry::dispatch(RobotModel& model, const Request& request) const {
    std::shared_ptr<const HandlerSpec> entry;
    {
        std::shared_lock lk(m_);
        entry = table_[request.reg];
    }
    // The handler runs outside the lock, so a handler may itself (re)register.
    if (!entry || !entry->payload.accepts(request.payload.size())) return Reply::refused();
    CommandContext ctx{model, request};
    return entry->handler(ctx);
}

}  // namespace vekta::sim
