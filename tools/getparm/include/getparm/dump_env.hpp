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
#include <string>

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
    /// Asked once the serial number is known, before anything is read, with the
    /// serial number as the file names carry it; false stops the dump (a fleet
    /// run refuses one another arm of the same run already uses, whose files
    /// would be overwritten). Empty: always true.
    std::function<bool(const std::string& serial)> claim_serial{};

    static void real_sleep(double seconds);
};

}  // namespace vekta::getparm
