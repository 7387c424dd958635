#pragma once
// A simulator running on a free port for the length of one test.

#include "raw_client.hpp"

#include "vekta_sim/simulator.hpp"

namespace vekta::sim::test {

inline SimulatorOptions free_port(SimulatorOptions options = {}) {
    options.command_port = 0;
    return options;
}

class RunningSim {
public:
    explicit RunningSim(SimulatorOptions options = {}) : sim(free_port(std::move(options))) { sim.start(); }
    RawClient connect() { return RawClient::tcp(sim.command_port()); }

    Simulator sim;
};

}  // namespace vekta::sim::test
