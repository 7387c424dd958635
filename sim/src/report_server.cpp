// Report listeners and per-client sender threads. Each sender builds a frame
// from the model and the content, sends it whole, then sleeps for one period
// on a condition variable that stop and drop_connections wake.

#include "vekta_sim/report_server.hpp"

#include "net.hpp"

#include "vekta/utils/log.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>

namespace vekta::sim {

namespace {
// Back-off after accept() fails for lack of descriptors, so the loop does not spin.
constexpr int kAcceptBackoffMs = 100;
}  // namespace

struct ReportServer::Listener {
    ReportStream stream;
    UniqueFd fd;
    int port = -1;
};

// Held through a unique_ptr so its address stays the same while ownership moves between lists,
// because serve keeps a reference. The thread must be joined before this is destroyed.
struct ReportServer::Client {
    ReportStream stream;
    UniqueFd fd;
    bool dropped = false;  // guarded by the server's mutex
    // Atomic because the sender sets it without holding the mutex.
    std::atomic<bool> finished{false};
    std::thread thread;
};

namespace {
constexpr std::size_t index(ReportStream s) { return static_cast<std::size_t>(s); }
}  // namespace

ReportServer::ReportServer(RobotModel& model, ReportServerOptions options)
    : model_(model), options_(std::move(options)), rate_hz_(options_.rate_hz), old_protocol_(options_.old_protocol) {
    content_.axis = model_.axis();
    content_.arm_type = model_.identity().arm_type;
}

ReportServer::~ReportServer() { stop(); }

// Opens the listeners into a local vector first, so when one cannot listen the exception closes
// those already opened and the server still counts as stopped. wakeup_ doubles as the running
// flag.
void ReportServer::start() {
    std::lock_guard lock(m_);
    if (wakeup_) throw std::logic_error("report server already running");
    stopping_ = false;
    const std::pair<ReportStream, int> wanted[] = {{ReportStream::Real, options_.real_port},
                                                   {ReportStream::Normal, options_.normal_port},
                                                   {ReportStream::Rich, options_.rich_port}};
    std::vector<std::unique_ptr<Listener>> listeners;
    for (const auto& [stream, port] : wanted) {
        // A negative port turns the stream off, and port() then reports -1 for it; port 0 gets a
        // free port.
        if (port < 0) continue;
        auto l = std::make_unique<Listener>();
        l->stream = stream;
        l->fd = listen_tcp(options_.address, port, l->port);
        listeners.push_back(std::move(l));
    }
    listeners_ = std::move(listeners);
    wakeup_ = std::make_unique<Wakeup>();
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first, so no client can be added afterwards. Shutting the sockets down
// then frees senders blocked in send. They are joined without m_, which serve needs on its way
// out, and wakeup_ goes last because departing senders still notify it. Does nothing when not
// running.
void ReportServer::stop() {
    std::list<std::unique_ptr<Client>> clients;
    {
        std::lock_guard lock(m_);
        if (!wakeup_) return;
        stopping_ = true;
        wakeup_->notify();
    }
    cv_.notify_all();
    acceptor_.join();
    {
        std::lock_guard lock(m_);
        for (auto& c : clients_) ::shutdown(c->fd.get(), SHUT_RDWR);
        clients.swap(clients_);
    }
    cv_.notify_all();
    for (auto& c : clients) c->thread.join();
    std::lock_guard lock(m_);
    listeners_.clear();
    wakeup_.reset();
}

bool ReportServer::running() const {
    std::lock_guard lock(m_);
    return wakeup_ != nullptr;
}

int ReportServer::port(ReportStream stream) const {
    std::lock_guard lock(m_);
    for (const auto& l : listeners_)
        if (l->stream == stream) return l->port;
    return -1;
}

// Serves new connections and joins finished senders. The listeners do not change while the loop
// runs, so the poll set is built once: fds[i] belongs to streams[i], and the wake-up descriptor
// comes last, which is why the accept loop below stops one short.
void ReportServer::accept_loop() {
    std::vector<pollfd> fds;
    std::vector<ReportStream> streams;
    {
        std::lock_guard lock(m_);
        for (const auto& l : listeners_) {
            fds.push_back({l->fd.get(), POLLIN, 0});
            streams.push_back(l->stream);
        }
        fds.push_back({wakeup_->fd(), POLLIN, 0});
    }
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        {
            std::lock_guard lock(m_);
            if (stopping_) return;
        }
        // Left unread, the wake-up would make every later poll return at once.
        if (fds.back().revents & POLLIN) wakeup_->drain();
        reap();
        for (std::size_t i = 0; i + 1 < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            UniqueFd fd(::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
            if (!fd) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    VLOG_ERROR("[sim reports] accept failed: {}", std::strerror(errno));
                    // The unaccepted connection keeps its listener readable, so polling that again
                    // would return immediately. Waiting on the wake-up descriptor alone gives the
                    // pause, and still lets stop cut it short.
                    pollfd p{wakeup_->fd(), POLLIN, 0};
                    ::poll(&p, 1, kAcceptBackoffMs);
                }
                continue;
            }
            set_tcp_nodelay(fd.get());
            auto client = std::make_unique<Client>();
            client->stream = streams[i];
            client->fd = std::move(fd);
            Client& c = *client;
            // Held until the thread is stored in the client. The new sender takes the same mutex
            // first, so it cannot send or finish before the client is counted, listed and
            // joinable.
            std::lock_guard lock(m_);
            ++accepted_[index(streams[i])];
            clients_.push_back(std::move(client));
            c.thread = std::thread([this, &c] { serve(c); });
        }
    }
}

// Moves finished clients out under the mutex but joins them without it: a sender sets finished
// before its last lock of m_, so joining with m_ held could deadlock.
void ReportServer::reap() {
    std::list<std::unique_ptr<Client>> done;
    {
        std::lock_guard lock(m_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            if ((*it)->finished) {
                done.push_back(std::move(*it));
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done) c->thread.join();
}

// Builds each frame under the mutex but sends it without, so a slow client holds up only its own
// thread.
void ReportServer::serve(Client& client) {
    for (;;) {
        Bytes frame;
        double period;
        {
            std::unique_lock lock(m_);
            if (stopping_ || client.dropped) break;
            // A rate of 5 gives 0.2 seconds; zero or a negative rate falls back to one second. The
            // wait starts after the send, so the send time adds to the interval.
            period = rate_hz_ > 0 ? 1.0 / rate_hz_ : 1.0;
            // While stalled the frame stays empty: nothing is sent, but the connection remains
            // open and the loop keeps checking.
            if (!faults_.stalled) frame = next_frame(client.stream);
        }
        if (!frame.empty()) {
            if (!send_all(client.fd.get(), frame)) break;
            ++frames_sent_;
        }
        std::unique_lock lock(m_);
        // Returns true only when the predicate holds. Any other notification goes back to waiting
        // for the rest of the period.
        if (cv_.wait_for(lock, std::chrono::duration<double>(period), [&] { return stopping_ || client.dropped; }))
            break;
    }
    ::shutdown(client.fd.get(), SHUT_RDWR);
    // Must be set before the notification below, or the acceptor could wake, find nothing to reap
    // and go back to sleep. The descriptor itself closes when the reaped client is destroyed.
    client.finished = true;
    std::lock_guard lock(m_);
    if (wakeup_) wakeup_->notify();  // the acceptor reaps finished clients
}

// Called with m_ held: uses up one invalid frame and advances the counter.
Bytes ReportServer::next_frame(ReportStream stream) {
    // Copied before the count goes down, so the current frame still sees it: a count of 2 makes
    // exactly two frames invalid. The count and the frame counter are shared by all clients, so
    // with several connected each one sees only part of the sequence.
    ReportFaultSettings f = faults_;
    if (faults_.invalid_frames > 0) --faults_.invalid_frames;
    if (faults_.count_advances) ++content_.counter;
    // Overrides the increment above. The microsecond clock is cut to 32 bits and so wraps about
    // every 71.6 minutes.
    if (options_.counter_is_send_time)
        content_.counter = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    return build(stream, content_, f, old_protocol_);
}

// Takes the content by value, so live model data goes into this frame only and never back into
// content_. Callers hold m_ while the model is queried, so model code reached from here must not
// call back into this server.
Bytes ReportServer::build(ReportStream stream, ReportContent c, const ReportFaultSettings& f, bool old) const {
    const RobotSnapshot s = model_.snapshot();
    // State 10 stands in for the model's state while invalid frames are requested; the rest of the
    // frame is built as usual.
    c.state = f.invalid_frames > 0 ? 10 : s.state;
    c.mode = s.mode;
    c.error_code = s.error_code;
    c.warn_code = s.warn_code;
    c.cmd_num = s.cmd_num;
    c.enable_bits = s.motor_enable_bits;
    c.brake_bits = s.brake_bits;
    model_.config().fill_report(c);
    model_.ft_sensor().fill_report(c);
    model_.motion().fill_report(c);  // live angles and pose once the arm has been commanded
    // The real-time stream has the same layout under both protocols, so the old flag affects only
    // the other two.
    ReportLayout layout = ReportLayout::Real;
    if (stream == ReportStream::Normal) layout = old ? ReportLayout::OldNormal : ReportLayout::Normal;
    if (stream == ReportStream::Rich) layout = old ? ReportLayout::OldRich : ReportLayout::Rich;
    return encode_report(layout, c, f.frame_size, f.header);
}

// Builds a frame with the current content and faults, but leaves the frame counter and the
// invalid-frame count as they are.
Bytes ReportServer::preview(ReportStream stream) const {
    std::lock_guard lock(m_);
    return build(stream, content_, faults_, old_protocol_);
}

// The edit runs with m_ held, so it must not call other methods of this server. Values that build
// takes from the model, such as state and mode, are overwritten in every frame.
void ReportServer::update_content(const std::function<void(ReportContent&)>& edit) {
    std::lock_guard lock(m_);
    edit(content_);
}

ReportContent ReportServer::content() const {
    std::lock_guard lock(m_);
    return content_;
}

// A change shows from the next frame on. The notification does not shorten a sender's wait, since
// its predicate looks only at stopping and dropping.
void ReportServer::update_faults(const std::function<void(ReportFaultSettings&)>& edit) {
    {
        std::lock_guard lock(m_);
        edit(faults_);
    }
    cv_.notify_all();
}

// A sender already waiting finishes its old period first.
void ReportServer::set_rate(double hz) {
    std::lock_guard lock(m_);
    rate_hz_ = hz;
}

void ReportServer::set_old_protocol(bool old) {
    std::lock_guard lock(m_);
    old_protocol_ = old;
}

// Marks the clients and shuts their sockets down without closing them; each sender then ends by
// itself and the acceptor reaps it. Clients already dropped or finished are skipped, so an
// immediate second call does not count them again.
std::size_t ReportServer::drop_connections() {
    std::size_t n = 0;
    {
        std::lock_guard lock(m_);
        for (auto& c : clients_) {
            if (c->finished || c->dropped) continue;
            c->dropped = true;
            ::shutdown(c->fd.get(), SHUT_RDWR);
            ++n;
        }
    }
    cv_.notify_all();
    return n;
}

// Ended clients can stay in the list until they are reaped, so the flags decide and not the list's
// size.
std::size_t ReportServer::open_connections() const {
    std::lock_guard lock(m_);
    std::size_t n = 0;
    for (const auto& c : clients_)
        if (!c->finished && !c->dropped) ++n;
    return n;
}

// A running total that goes down neither when clients leave nor when the server is stopped and
// started again.
std::size_t ReportServer::accepted(ReportStream stream) const {
    std::lock_guard lock(m_);
    return accepted_[index(stream)];
}

}  // namespace vekta::sim
