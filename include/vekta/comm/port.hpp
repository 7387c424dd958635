#pragma once
// A stream port owns one byte stream to the controller, cuts incoming bytes
// into items, and offers thread-safe write, read-with-timeout, flush and close.
// Command ports receive on a thread of their own; a report port is read by
// its one consumer directly.

#include "vekta/comm/rx_queue.hpp"
#include "vekta/utils/bytes.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vekta {

/// Receive parser: consumes received bytes and queues items. Called only
/// from the port's receive thread (put) and from callers of Port::flush.
class RxParser {
public:
    virtual ~RxParser() = default;
    /// Consumes bytes just received; may block while the queue is full.
    virtual void put(ByteView data) = 0;
    /// -1 keeps the parser's current id.
    virtual void flush(int fromid = -1, int toid = -1) = 0;
};

/// Pass-through parser: every chunk becomes one item; waits for room when full.
class RxParse final : public RxParser {
public:
    /// Queues into `que`, which must outlive the parser.
    explicit RxParse(RxQueue& que) : que_(que) {}
    /// Queues the chunk as one item, waiting for room (or the queue's close).
    void put(ByteView data) override { que_.put_wait(Bytes(data.begin(), data.end())); }
    /// Nothing to reset: the parser keeps no state.
    void flush(int, int) override {}

private:
    RxQueue& que_;
};

/// What a port carries; decides its receive loop.
enum class PortKind {
    MainSocket,    ///< The command connection over TCP or a local stream socket.
    ReportSocket,  ///< A report stream connection, read by its consumer (no receive thread).
    MainSerial     ///< The command connection over a serial line.
};
/// "main-socket", "report-socket" or "main-serial" (the label of log lines).
const char* port_kind_name(PortKind kind);  // "main-socket", "report-socket", "main-serial"

/// A stream port: one byte stream to the controller, cut into items (report
/// frames for a report port, raw chunks or parsed frames for a command port).
///
/// Threading: write, read, flush, close and the accessors are safe from any
/// thread at the same time; writes are serialised by the port's write lock.
/// A command port receives on a thread it owns: it starts when the derived
/// port connects, queues what arrives, ends by itself on close or on a stream
/// error (leaving the port not connected), and is joined by join() or the
/// destructor. On a command socket a caller of read() with nothing queued
/// reads the socket itself when no one else is reading it, and the receive
/// thread steps aside until reads have stopped for a tenth of a second: a
/// reply then wakes its caller straight from the socket instead of through
/// the thread. Chunks keep their order either way (one reader at a time, and
/// the queue is emptied first). A report port has no such thread: read()
/// takes the next frame from the stream itself (one reader at a time;
/// concurrent reads queue on a lock), so a frame costs its consumer one
/// wake-up instead of two. Its stream errors and silences are therefore seen
/// by the reads, which its one consumer keeps making. Nothing here throws for
/// stream trouble: results say it.
class Port {
public:
    /// Joins a receive thread still running (derived ports close first).
    virtual ~Port();
    Port(const Port&) = delete;             ///< Not copyable: owns a stream and a thread.
    Port& operator=(const Port&) = delete;  ///< Not copyable.

    /// Whether the stream is open (and, on a command port, its receive thread running).
    bool connected() const { return connected_.load(); }
    /// 0 on success; -1 when not connected or the stream write failed.
    int write(ByteView data);
    /// The oldest queued item, waiting at most `timeout_s` seconds (until an
    /// item or close when absent; this wait does not watch for interrupts);
    /// empty when not connected, closed, or nothing arrived in time. On a
    /// report port: the next whole frame, length header included; a frame
    /// with two newer whole frames already behind it is skipped, so the
    /// consumer stays at most one frame behind the controller.
    std::optional<Bytes> read(std::optional<double> timeout_s = std::nullopt);
    /// Empties the queue and passes the ids to the parser; -1 when not connected.
    int flush(int fromid = -1, int toid = -1);
    /// Closes the stream and wakes every waiter. Never fails; safe to repeat.
    /// The receive thread then ends by itself; a report port is not connected
    /// from here on.
    void close();
    /// Waits for the receive thread to end (a no-op on the thread itself and
    /// on a report port).
    void join();

    PortKind kind() const { return kind_; }                          ///< What the port carries.
    const char* port_type() const { return port_kind_name(kind_); }  ///< The kind's label.
    std::size_t queued() const { return rx_que_.size(); }            ///< Items waiting to be read.

protected:
    /// @cond INTERNAL
    // The interface of the concrete ports (socket, serial); callers never use it.
    Port(std::size_t rxque_max, PortKind kind, int buffer_size);

    struct ReadResult {
        enum Status { Data, Timeout, Eof } status;
        std::size_t size = 0;
    };
    /// One read of at most n bytes; throws std::runtime_error on a stream error.
    virtual ReadResult stream_read(std::uint8_t* buf, std::size_t n) = 0;
    /// Writes every byte or throws.
    virtual void stream_write(ByteView data) = 0;
    /// Wakes a blocked read; must be safe while another thread reads.
    virtual void stream_shutdown() noexcept = 0;
    /// Bytes already received and not yet read (0 when unknown).
    virtual std::size_t stream_waiting() { return 0; }
    /// Waits at most `timeout` for the stream to have something to read (data,
    /// its end or an error); false when nothing came. By default a read is
    /// assumed to be ready: it then waits by the stream's own read timeout.
    virtual bool stream_wait_readable(std::chrono::milliseconds timeout) {
        (void)timeout;
        return true;
    }

    /// Marks the port connected and starts the receive thread (none for a report port).
    void start(std::unique_ptr<RxParser> parser = nullptr);
    /// Closes and joins; derived destructors call it before their stream goes.
    void stop();
    /// Sleeps unless the port is closed first; false when closed.
    bool sleep_unless_closed(std::chrono::milliseconds d);

    RxQueue rx_que_;
    std::atomic<bool> connected_{false};
    /// @endcond

private:
    struct ReportReader;

    enum class CallerRead { Item, Nothing, HandBack };

    void run();
    void recv_proc();
    std::optional<Bytes> read_command(std::optional<double> timeout_s);
    CallerRead caller_read(std::optional<std::chrono::steady_clock::time_point> deadline, Bytes& out);
    bool receiver_take_socket();
    void receiver_release_socket();
    void wake_socket_waiters();
    std::optional<Bytes> read_report(std::optional<double> timeout_s);
    void end_receiving();
    bool tolerate_empty_read(int& failed_read_count);
    void deliver(ByteView data) { rx_parse_->put(data); }

    const PortKind kind_;
    const int buffer_size_;
    std::unique_ptr<RxParser> rx_parse_;
    std::mutex write_lock_;
    std::atomic<bool> alive_{false};
    std::mutex close_m_;
    std::condition_variable close_cv_;
    std::mutex join_m_;  // joins may come from several threads at once
    std::thread thread_;
    std::unique_ptr<ReportReader> report_;  // a report port's framing state

    // Who reads a command socket (one reader at a time, so chunks keep their order).
    std::mutex socket_m_;
    std::condition_variable socket_cv_;    // callers: the socket freed, a chunk queued, or the port closed
    std::condition_variable receiver_cv_;  // the receive thread: a hand-back or the port closed
    bool receiver_reading_ = false;        // the receive thread is reading (and queueing what it read)
    bool caller_reading_ = false;          // a caller of read() is reading for itself
    bool hand_back_ = false;               // a caller met the stream's end or an error: the receive thread judges it
    std::chrono::steady_clock::time_point last_caller_read_{};
    Bytes caller_buf_;  // the reading caller's buffer
};

}  // namespace vekta
