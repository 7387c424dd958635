/*
 * Runs the accept side of the simulator: one thread polls a wakeup descriptor and the listening
 * sockets, and hands each accepted client to a Connection with its own thread. A connection that
 * ends calls connection_ended(), which wakes that same loop to reap the object. m_ guards the
 * connection list, and threads are joined only after their objects have left the list and the lock
 * is released. stop() ends the acceptor first, then the clients.
 */
#include "command_server.hpp"

#include "vekta/utils/log.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vekta::sim {

namespace {
// Back-off after accept() fails for lack of descriptors, so the loop does not spin.
constexpr int kAcceptBackoffMs = 100;
}  // namespace

std::string uds_path_for(const std::string& dir, int port) {
    return fmt::format("{}/vektacontroller_uds_{}", dir, port);
}

CommandServer::CommandServer(ServerParts parts, const ServerEndpoints& endpoints) : parts_(parts) {
    // TCP comes first because the socket path below is built from port_, not from endpoints.port.
    tcp_ = listen_tcp(endpoints.address, endpoints.port, port_);
    if (endpoints.uds_dir) {
        uds_path_ = uds_path_for(*endpoints.uds_dir, port_);
        uds_ = listen_uds(*uds_path_);
    }
    acceptor_ = std::thread([this] { accept_loop(); });
}

CommandServer::~CommandServer() { stop(); }

void CommandServer::stop() {
    if (stopping_.exchange(true)) return;
    wakeup_.notify();
    // With the acceptor joined nothing can add to connections_, so the swap below takes every
    // client.
    if (acceptor_.joinable()) acceptor_.join();
    std::list<std::unique_ptr<Connection>> conns;
    {
        std::lock_guard lk(m_);
        conns.swap(connections_);
    }
    for (auto& c : conns) c->shutdown();
    conns.clear();  // each destructor joins its thread
    ended_cv_.notify_all();
    tcp_.reset();
    uds_.reset();
    if (uds_path_) ::unlink(uds_path_->c_str());
}

std::size_t CommandServer::close_connections() {
    std::lock_guard lk(m_);
    std::size_t n = 0;
    for (auto& c : connections_) {
        if (c->finished()) continue;
        // Only signals the thread and does not join it, so m_ can stay held; the object remains
        // listed until it is reaped.
        c->shutdown();
        parts_.counters.fault_closes++;
        ++n;
    }
    return n;
}

// The caller must hold m_. Finished connections that still wait to be reaped are not counted.
std::size_t CommandServer::open_locked() const {
    std::size_t n = 0;
    for (const auto& c : connections_)
        if (!c->finished()) ++n;
    return n;
}

std::size_t CommandServer::open_connections() const {
    std::lock_guard lk(m_);
    return open_locked();
}

bool CommandServer::wait_for_open_connections(std::size_t n, Millis timeout) const {
    std::unique_lock lk(m_);
    return ended_cv_.wait_for(lk, timeout, [&] { return open_locked() == n; });
}

// Runs on the ending connection's thread, after it marked itself finished.
void CommandServer::connection_ended() {
    { std::lock_guard lk(m_); }  // a waiter between its check and its wait cannot miss this
    ended_cv_.notify_all();
    wakeup_.notify();  // the acceptor reaps it
}

void CommandServer::reap_finished() {
    // A thread may have set finished_ and still be waiting for m_ in connection_ended(), so
    // joining it under the lock would deadlock.
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard lk(m_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished())
                done.splice(done.end(), connections_, it++);
            else
                ++it;
        }
    }
    done.clear();  // joins outside the lock; these threads have already ended
}

void CommandServer::accept_one(int listen_fd, bool tcp) {
    UniqueFd fd(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            VLOG_ERROR("[sim] accept failed: {}", std::strerror(errno));
            // The wakeup is watched but not drained, so stop() cuts the back-off short and the
            // main poll still sees it.
            pollfd p{wakeup_.fd(), POLLIN, 0};
            ::poll(&p, 1, kAcceptBackoffMs);
        }
        return;
    }
    if (tcp) set_tcp_nodelay(fd.get());
    parts_.counters.connections_accepted++;
    {
        std::lock_guard lk(m_);
        // Holding m_ across start() makes a client that ends at once wait in connection_ended()
        // until it is listed, so the wakeup it sends finds it.
        auto conn = std::make_unique<Connection>(next_id_++, std::move(fd), parts_, [this] { connection_ended(); });
        conn->start();
        connections_.push_back(std::move(conn));
    }
    ended_cv_.notify_all();  // a new connection changes the open count too
}

void CommandServer::accept_loop() {
    while (!stopping_) {
        std::array<pollfd, 3> fds{};
        nfds_t n = 0;
        fds[n++] = {wakeup_.fd(), POLLIN, 0};
        fds[n++] = {tcp_.get(), POLLIN, 0};
        if (uds_) fds[n++] = {uds_.get(), POLLIN, 0};
        if (::poll(fds.data(), n, -1) < 0) {
            if (errno == EINTR) continue;
            VLOG_ERROR("[sim] poll failed: {}", std::strerror(errno));
            break;
        }
        if (fds[0].revents) {
            // Drained before reaping, so a notify that arrives during the reap stays pending for
            // the next poll.
            wakeup_.drain();
            reap_finished();
            continue;  // re-checks stopping_
        }
        if (fds[1].revents & POLLIN) accept_one(tcp_.get(), true);
        if (n > 2 && (fds[2].revents & POLLIN)) accept_one(uds_.get(), false);
    }
}

}  // namespace vekta::sim
