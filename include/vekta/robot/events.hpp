#pragma once
// Callback registry of the session. The firing points below are called by the
// session at the moments its subscribers care about; delivery (inline, a
// dispatcher thread or a worker pool) is decided when connecting.

namespace vekta {

class Events {
public:
    virtual ~Events() = default;

protected:
    // Firing points used by the session. The registry that delivers them to
    // subscribers plugs in here; until it does, they have no subscribers.
    void fire_connect_changed(bool /*connected*/, bool /*reported*/) {}
    void fire_error_warn_changed(int /*error_code*/, int /*warn_code*/) {}
    void fire_cmdnum_changed(int /*cmdnum*/) {}
    void fire_state_changed(int /*state*/) {}
    /// Sets up the executor chosen by max_callback_thread_count (<0, >0, 0).
    void create_callback_executor(int /*max_callback_thread_count*/) {}
    /// Stops the dispatcher or pool; later events run inline.
    void close_callback_executor() {}
};

}  // namespace vekta
