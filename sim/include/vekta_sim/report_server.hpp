#pragma once
// The report streams of the simulated controller: a listener per report kind
// (real, normal, rich) that pushes frames to every connected client at a
// fixed rate. State, mode, codes, queue count and motor bits come from the
// robot model at every frame; the other values are set through the content.
// Faults make frames short, invalid or absent, and drop connections.
//
//     sim::ReportServer reports(sim.model(), {.real_port = 0, .normal_port = 0, .rich_port = 0});
//     reports.start();
//     options.ports.report_rich = reports.port(sim::ReportStream::Rich);

#include "vekta_sim/report_frames.hpp"
#include "vekta_sim/robot_model.hpp"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vekta::sim {

enum class ReportStream { Real, Normal, Rich };

struct ReportServerOptions {
    std::string address = "127.0.0.1";
    /// 0 picks a free port; a negative port leaves that stream off.
    int real_port = 30003;
    int normal_port = 30001;
    int rich_port = 30002;
    double rate_hz = 100;
    /// Old-protocol layouts for the normal and rich streams.
    bool old_protocol = false;
    /// The counter carries the steady clock in microseconds (modulo 2^32) at
    /// which each frame was built, for latency measurements.
    bool counter_is_send_time = false;
};

/// Ways the frames depart from good reports; changeable while running.
struct ReportFaultSettings {
    std::optional<std::size_t> frame_size{};  ///< cut or pad every frame (e.g. 245, 233)
    std::optional<std::uint32_t> header{};    ///< length field instead of the frame size
    int invalid_frames = 0;                   ///< the next n frames carry state 10
    bool stalled = false;                     ///< send nothing; connections stay open
    bool count_advances = false;              ///< the counter goes up by one per frame
};

class ReportServer {
public:
    ReportServer(RobotModel& model, ReportServerOptions options = {});
    ~ReportServer();  // stop()
    ReportServer(const ReportServer&) = delete;
    ReportServer& operator=(const ReportServer&) = delete;

    /// Binds the listeners (std::system_error) and starts serving.
    void start();
    /// Closes listeners and connections and joins every thread; idempotent.
    void stop();
    bool running() const;

    /// The bound port of a stream, -1 when it is off (or not started).
    int port(ReportStream stream) const;

    /// Changes the values of later frames (the model-backed fields are
    /// overwritten from the model when each frame is built).
    void update_content(const std::function<void(ReportContent&)>& edit);
    ReportContent content() const;
    void update_faults(const std::function<void(ReportFaultSettings&)>& edit);
    void set_rate(double hz);
    void set_old_protocol(bool old);

    /// Closes every open report connection at once; the listeners stay.
    std::size_t drop_connections();
    std::size_t open_connections() const;
    /// Connections accepted so far on a stream.
    std::size_t accepted(ReportStream stream) const;
    std::uint64_t frames_sent() const { return frames_sent_; }

    /// The frame a client of `stream` would get next (no fault counters used up).
    Bytes preview(ReportStream stream) const;

private:
    struct Client;
    struct Listener;
    void accept_loop();
    void serve(Client& client);
    Bytes next_frame(ReportStream stream);
    Bytes build(ReportStream stream, ReportContent c, const ReportFaultSettings& f, bool old) const;
    void reap();

    RobotModel& model_;
    const ReportServerOptions options_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    ReportContent content_;
    ReportFaultSettings faults_;
    double rate_hz_;
    bool old_protocol_;
    bool stopping_ = false;
    std::list<std::unique_ptr<Client>> clients_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::array<std::size_t, 3> accepted_{};
    std::atomic<std::uint64_t> frames_sent_{0};
    std::unique_ptr<class Wakeup> wakeup_;
    std::thread acceptor_;
};

}  // namespace vekta::sim
