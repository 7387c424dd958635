// Report decoding throughput on one core: the layout routines alone, the
// whole frame handler of a session (validation, filtering, state record,
// readiness, change detection) without subscribers, and with one inline
// "REPORT" subscriber. Then, against the simulator over loopback: the time
// from a frame being built to its change callback (p50/p99), beside the same
// for a bare blocking reader of the stream, and the CPU a session spends
// following 100 rich reports per second.
//
// On a virtual machine the latency tails are mostly the wake-up of a halted
// virtual CPU; `taskset -c 0` keeps both ends on one CPU and shows the
// figures without it. The bare reader's line is the floor either way.

#include "vekta/robot/base.hpp"
#include "comm/null_port.hpp"
#include "protocol/vobus_cmd_tcp.hpp"
#include "robot/report_frames.hpp"

#include "bench_support.hpp"

#include "vekta_sim/report_server.hpp"
#include "vekta_sim/simulator.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Frames are handled as the report thread handles them: with the session's
// channel in hand, which takes each frame's error flag.
class Probe : public Base {
public:
    Probe() : Base(std::nullopt, false, true) {}
    void handle(ByteView frame) { handle_report_frame(frame, &cmd_); }

private:
    VobusCmdTcp cmd_{std::make_shared<NullPort>()};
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
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseRich494);

void handle_frames(benchmark::State& state, Probe& probe) {
    const Bytes frames[2] = {rich_frame(0.001f), rich_frame(0.002f)};
    std::size_t i = 0;
    for (auto _ : state) probe.handle(frames[i++ & 1]);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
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

// --- over loopback -------------------------------------------------------------------------

std::uint32_t now_us() {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

BaseOptions session_options(const sim::Simulator& s, int rich_port) {
    BaseOptions o;
    o.ports.control = s.command_port();
    o.ports.report_rich = rich_port;
    o.forbid_uds = true;
    o.timed_comm = false;
    return o;
}

// Runs a 500 Hz rich report stream whose counter is stamped with the time
// each frame was built, lets `follow` read it (it calls `seen` with each
// counter it gets) while the benchmark loop sleeps, and reports the latency
// percentiles.
void report_latency(
    benchmark::State& state,
    const std::function<void(const sim::Simulator&, int rich_port, const std::function<void(std::uint32_t)>& seen,
                             const std::function<void()>& run)>& follow) {
    sim::SimulatorOptions so;
    so.command_port = 0;
    sim::Simulator s(so);
    s.start();
    sim::ReportServer reports(
        s.model(), {.real_port = -1, .normal_port = -1, .rich_port = 0, .rate_hz = 500, .counter_is_send_time = true});
    reports.start();
    std::mutex m;
    std::vector<double> latencies;
    const auto seen = [&](std::uint32_t sent) {
        const double us = static_cast<double>(static_cast<std::uint32_t>(now_us() - sent));
        std::lock_guard lock(m);
        latencies.push_back(us);
    };
    follow(s, reports.port(sim::ReportStream::Rich), seen, [&] {
        for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    reports.stop();
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) return;
    auto pct = [&](double q) { return latencies[static_cast<std::size_t>(q * double(latencies.size() - 1))]; };
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    state.counters["samples"] = static_cast<double>(latencies.size());
}

// The count-changed callback fires at the end of a rich frame's handling.
void BM_ReportToCallbackLatency(benchmark::State& state) {
    report_latency(state, [](const sim::Simulator& s, int port, const auto& seen, const auto& run) {
        Base arm("127.0.0.1", false, false, session_options(s, port));
        arm.register_count_changed_callback(
            Callback([&](const EventPayload& p) { seen(static_cast<std::uint32_t>(p.get_int("count"))); }));
        run();
    });
}
BENCHMARK(BM_ReportToCallbackLatency)->Iterations(2500)->Unit(benchmark::kMillisecond);

// The floor for the figure above: a thread blocked in recv on the same
// stream, reading the counter straight from each frame.
void BM_ReportToRawReaderLatency(benchmark::State& state) {
    report_latency(state, [](const sim::Simulator&, int port, const auto& seen, const auto& run) {
        constexpr std::size_t kRich = 494, kCountAt = 284;
        vekta::bench::RawClient raw(port);
        std::thread reader([&] {
            std::uint8_t frame[kRich];
            while (raw.read(frame, kRich)) seen(bytes_to_u32(frame + kCountAt));
        });
        run();
        raw.shutdown();
        reader.join();
    });
}
BENCHMARK(BM_ReportToRawReaderLatency)->Iterations(2500)->Unit(benchmark::kMillisecond);

double cpu_seconds(const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The simulator runs in a child process so that only the session's own
// threads are counted.
void BM_SessionCpuAt100Hz(benchmark::State& state) {
    int ports[2];
    if (::pipe(ports) != 0) {
        state.SkipWithError("pipe failed");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ports[0]);
        sim::SimulatorOptions so;
        so.command_port = 0;
        sim::Simulator s(so);
        s.start();
        sim::ReportServer reports(s.model(), {.real_port = -1, .normal_port = -1, .rich_port = 0, .rate_hz = 100});
        reports.start();
        const int out[2] = {s.command_port(), reports.port(sim::ReportStream::Rich)};
        if (::write(ports[1], out, sizeof out) != sizeof out) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(ports[1]);
    int in[2] = {0, 0};
    const bool got = ::read(ports[0], in, sizeof in) == sizeof in;
    ::close(ports[0]);
    if (got) {
        for (auto _ : state) {
            BaseOptions o;
            o.ports.control = in[0];
            o.ports.report_rich = in[1];
            o.forbid_uds = true;
            o.timed_comm = false;
            Base arm("127.0.0.1", false, false, o);
            std::this_thread::sleep_for(std::chrono::seconds(1));  // settle
            rusage before{}, after{};
            ::getrusage(RUSAGE_SELF, &before);
            const auto robot_before = arm.robot_state();
            std::this_thread::sleep_for(std::chrono::seconds(10));
            ::getrusage(RUSAGE_SELF, &after);
            benchmark::DoNotOptimize(robot_before);
            const double cpu = cpu_seconds(after) - cpu_seconds(before);
            state.counters["cpu_percent"] = 100.0 * cpu / 10.0;
            state.counters["cpu_ms_per_s"] = 1000.0 * cpu / 10.0;
            // Context switches do not depend on the host's speed of the minute.
            state.counters["switches_per_s"] =
                static_cast<double>((after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw)) / 10.0;
        }
    } else {
        state.SkipWithError("simulator did not start");
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
}
BENCHMARK(BM_SessionCpuAt100Hz)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
