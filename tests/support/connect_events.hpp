#pragma once
// Records a session's connection events: (connected, reported) in the order
// the callbacks ran, from whichever thread ran them.

#include "vekta/robot/callback.hpp"
#include "vekta/robot/event_payload.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace vekta::test {

struct ConnectEvents {
    std::mutex m;
    std::vector<std::pair<bool, bool>> seen;
    Callback cb() {
        return Callback([this](const EventPayload& p) {
            std::lock_guard lock(m);
            seen.emplace_back(p.get_bool("connected"), p.get_bool("reported"));
        });
    }
    std::vector<std::pair<bool, bool>> get() {
        std::lock_guard lock(m);
        return seen;
    }
};

}  // namespace vekta::test
