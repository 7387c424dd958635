#pragma once
// Accepts command connections on TCP and, optionally, on the local stream
// socket, and owns one Connection (and its thread) per client.

#include "connection.hpp"

#include <list>
#include <memory>
#include <optional>
#include <string>

namespace vekta::sim {

struct ServerEndpoints {
    std::string address;
    int port = 0;
    std::optional<std::string> uds_dir;  ///< absent: no local socket
};

class CommandServer {
public:
    /// Binds the listeners (throws std::system_error) and starts accepting.
    CommandServer(ServerParts parts, const ServerEndpoints& endpoints);
    ~CommandServer();  // stop()
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    int port() const { return port_; }
    const std::optional<std::string>& uds_path() const { return uds_path_; }
    /// Closes every open client connection; returns how many were open.
    std::size_t close_connections();
    std::size_t open_connections() const;
    /// Blocks until exactly n client connections are open; false on timeout.
    bool wait_for_open_connections(std::size_t n, Millis timeout) const;
    /// Closes listeners and connections and joins every thread. Idempotent.
    void stop();

private:
    void accept_loop();
    void accept_one(int listen_fd, bool tcp);
    void reap_finished();
    void connection_ended();
    std::size_t open_locked() const;

    ServerParts parts_;
    UniqueFd tcp_;
    UniqueFd uds_;
    int port_ = 0;
    std::optional<std::string> uds_path_;
    Wakeup wakeup_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex m_;
    mutable std::condition_variable ended_cv_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::uint64_t next_id_ = 1;
    std::thread acceptor_;
};

/// "{dir}/vektacontroller_uds_{port}", where the client looks for it.
std::string uds_path_for(const std::string& dir, int port);

}  // namespace vekta::sim
