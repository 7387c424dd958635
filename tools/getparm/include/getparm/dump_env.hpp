#pragma once
// What the dump takes from its surroundings: console streams, the clock and
// the sleeper for its fixed pauses, the working directory it writes into,
// and the session options of the facade it creates. The program passes the
// real ones; tests pass their own (a no-op sleeper, a fixed date, a private
// folder, the simulator's ports).

#include "vekta/robot/options.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>

namespace vekta::getparm {

struct DumpEnv {
    std::istream& in = std::cin;
    std::ostream& out = std::cout;
    std::ostream& err = std::cerr;
    /// Sleeps the given seconds.
    std::function<void(double)> sleep = real_sleep;
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    std::filesystem::path workdir = ".";
    BaseOptions options{};

    static void real_sleep(double seconds);
};

}  // namespace vekta::getparm
