// Report decoding throughput on one core: the layout routines alone, the
// whole frame handler of a session (validation, filtering, state record,
// readiness, change detection) without subscribers, and with one inline
// "REPORT" subscriber.

#include "vekta/robot/base.hpp"
#include "vekta/robot/report_frames.hpp"

#include <benchmark/benchmark.h>

#include <cstring>

using namespace vekta;

namespace {

void put_f32(Bytes& b, std::size_t at, float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
}

// A 494-byte rich frame with plausible values; `phase` moves the pose and
// angles so consecutive frames differ like a moving arm's do.
Bytes rich_frame(float phase) {
    Bytes b(494, 0);
    b[2] = 494 >> 8;
    b[3] = 494 & 0xFF;
    b[4] = 0x01;  // state 1, mode 0
    for (int j = 0; j < 7; ++j) put_f32(b, 7 + 4 * static_cast<std::size_t>(j), 0.1f * static_cast<float>(j) + phase);
    const float pose[6] = {300.123f + phase, -20.5f, 150.25f, 3.1f, 0.01f + phase, -1.2f};
    for (int i = 0; i < 6; ++i) put_f32(b, 35 + 4 * static_cast<std::size_t>(i), pose[i]);
    b[87] = b[88] = 0xFF;
    b[131] = b[132] = 3;
    put_f32(b, 141, -1.0f);
    b[145] = 7;
    b[146] = 7;
    for (int j = 0; j < 7; ++j) b[245 + static_cast<std::size_t>(j)] = 35;
    for (int i = 0; i < 3; ++i) put_f32(b, 482 + 4 * static_cast<std::size_t>(i), 0.5f + phase);
    return b;
}

class Probe : public Base {
public:
    Probe() : Base(std::nullopt, false, true) {}
    using Base::handle_report_frame;
};

void BM_ParseRich494(benchmark::State& state) {
    const Bytes f = rich_frame(0.001f);
    report::NormalReport n;
    report::RichExtension x;
    for (auto _ : state) {
        report::parse_normal(f, n);
        report::parse_rich_extension(f, x);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(x);
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseRich494);

void handle_frames(benchmark::State& state, Probe& probe) {
    const Bytes frames[2] = {rich_frame(0.001f), rich_frame(0.002f)};
    std::size_t i = 0;
    for (auto _ : state) probe.handle_report_frame(frames[i++ & 1]);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_HandleRich494(benchmark::State& state) {
    Probe probe;
    handle_frames(state, probe);
}
BENCHMARK(BM_HandleRich494);

void BM_HandleRich494WithReportSubscriber(benchmark::State& state) {
    Probe probe;
    std::size_t seen = 0;
    probe.register_report_callback(Callback([&](const EventPayload& p) { seen += p.size(); }));
    handle_frames(state, probe);
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_HandleRich494WithReportSubscriber);

}  // namespace

BENCHMARK_MAIN();
