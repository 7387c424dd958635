// The per-host parts of the tool-end Modbus channel: bus locks, rate caches,
// the default-rate table and its switch, the bus error test, port 503 and the
// redirect of the channel's own baud setting.

#include "vekta/bus/modbus_bus.hpp"

#include "comm/socket_port.hpp"
#include "protocol/vobus_cmd_tcp.hpp"

#include <limits>

namespace vekta {

namespace {
// Marks a slot of default_bauds_ without an override. 0 or -1 would not do, as a caller may store
// either.
constexpr int UNSET = std::numeric_limits<int>::min();
// Controller error codes of a tool-end bus failure.
constexpr int END_EFFECTOR_COMM_ERROR = 19;
constexpr int END_MODULE_COMM_ERROR = 28;
// For another host h, the controller reports 100 + h.
constexpr int HOST_BUS_ERROR_BASE = 100;
}  // namespace

/// Lets a channel reach this family while it lives; cleared by the destructor
/// (which waits for a redirected call in flight).
struct ModbusBus::RedirectTarget {
    // Held for the whole redirected call, not just while the pointer is read, so the bus cannot be
    // destroyed under it.
    std::mutex m;
    ModbusBus* bus = nullptr;
};

// The target is shared because the channel's callback keeps its own copy. A channel that outlives
// this object then finds a null bus instead of a dangling pointer.
ModbusBus::ModbusBus() : Base(DeferInit{}), redirect_target_(std::make_shared<RedirectTarget>()) {
    for (auto& b : default_bauds_) b = UNSET;
    redirect_target_->bus = this;
}

ModbusBus::~ModbusBus() {
    std::lock_guard lock(redirect_target_->m);
    redirect_target_->bus = nullptr;
}

// One mutex per host, created on first use. It is recursive, so a thread holding a bus may call
// methods that lock the same one again.
std::unique_lock<std::recursive_mutex> ModbusBus::bus_lock(int host_id) {
    std::recursive_mutex* m = nullptr;
    {
        std::lock_guard lock(locks_m_);
        auto& slot = bus_locks_[host_id];
        if (!slot) slot = std::make_unique<std::recursive_mutex>();
        m = slot.get();  // never erased, so the pointer stays valid
    }
    // The wait happens after locks_m_ is released; otherwise one busy host would block callers of
    // all the others.
    return std::unique_lock(*m);
}

// The tool host has two error codes of its own. Any other host has one: for host 11 only error 111
// counts.
bool ModbusBus::is_bus_error(int host_id, int error_code) const {
    if (host_id == VCONF::TGPIO_HOST_ID)
        return error_code == END_EFFECTOR_COMM_ERROR || error_code == END_MODULE_COMM_ERROR;
    return error_code == HOST_BUS_ERROR_BASE + host_id;
}

int ModbusBus::current_error_code() const {
    return read_state([](const RobotState& s) { return s.error_code; });
}

// Tests the error code already in the state first, so a known bus error costs no request.
// Otherwise it calls get_err_warn_code and looks at the state again; the result of that call is
// not used.
bool ModbusBus::bus_error_after_refresh(int host_id) {
    if (is_bus_error(host_id, current_error_code())) return true;
    get_err_warn_code();
    return is_bus_error(host_id, current_error_code());
}

// Only the tool and the track have a cache. The -1 for other hosts equals no real rate, so
// checkset_modbus_baud never takes its early return for them and reads the board each time.
int ModbusBus::cached_baud(int host_id) const {
    std::lock_guard lock(state_m_);
    if (host_id == VCONF::TGPIO_HOST_ID) return caches_.modbus_baud;
    if (host_id == VCONF::LINEER_TRACK_HOST_ID) return caches_.linear_track_baud;
    return -1;
}

// A rate for a host without a cache is dropped silently.
void ModbusBus::store_baud(int host_id, int baud) {
    std::lock_guard lock(state_m_);
    if (host_id == VCONF::TGPIO_HOST_ID) caches_.modbus_baud = baud;
    if (host_id == VCONF::LINEER_TRACK_HOST_ID) caches_.linear_track_baud = baud;
}

bool ModbusBus::checkset_enabled() const {
    // Copied once, so both tests see the same value. Negative means set_baud_checkset_enable has
    // not decided, and the option applies.
    const int s = checkset_switch_;
    return s < 0 ? options_.baud_checkset : s != 0;
}

int ModbusBus::set_baud_checkset_enable(bool enable) {
    checkset_switch_ = enable ? 1 : 0;
    return 0;
}

// Types run from 1 to 4 and use slots 0 to 3. A stored override wins over the option; a type
// outside the range gives -1.
int ModbusBus::default_baud(int type) const {
    if (type < 1 || type > 4) return -1;
    const int stored = default_bauds_[std::size_t(type - 1)];
    if (stored != UNSET) return stored;
    switch (type) {
        case BaudDevice::GRIPPER:
            return options_.default_gripper_baud;
        case BaudDevice::GLIM_GRIPPER:
            return options_.default_glim_baud;
        case BaudDevice::ROBOTIQ:
            return options_.default_robotiq_baud;
        // The range test above leaves a single type for this branch, the linear track.
        default:
            return options_.default_linear_track_baud;
    }
}

int ModbusBus::set_checkset_default_baud(int type, int baud) {
    if (type < 1 || type > 4) return APIState::API_EXCEPTION;
    default_bauds_[std::size_t(type - 1)] = baud;  // checked against the table at the next baud check
    return 0;
}

std::pair<int, int> ModbusBus::get_checkset_default_baud(int type) {
    // An unknown type gives 0 as the rate here, not the -1 of default_baud.
    if (type < 1 || type > 4) return {APIState::API_EXCEPTION, 0};
    return {0, default_baud(type)};
}

int ModbusBus::connect_503() {
    // The new port goes to the address of the main stream. If that stream is not a socket, the
    // cast gives null and there is no address to use.
    auto main = std::dynamic_pointer_cast<SocketPort>(main_stream());
    if (!main) return -1;
    auto stream = std::make_shared<SocketPort>(main->address(), options_.ports.control_503,
                                               SocketPortOptions{.rxque_max = VCONF::SocketConf::TCP_RX_QUE_MAX,
                                                                 .heartbeat = options_.enable_heartbeat,
                                                                 .buffer_size = VCONF::SocketConf::TCP_CONTROL_BUF_SIZE,
                                                                 .forbid_uds = true,
                                                                 .kind = PortKind::MainSocket});
    // A failed attempt returns before the exchange below, so an earlier stream and its command
    // stay in place.
    if (!stream->connected()) return -1;
    auto cmd = std::make_shared<VobusCmdTcp>(stream);
    std::shared_ptr<Port> old;
    {
        // Stream and command are replaced under one lock, so they always belong together. The old
        // stream is closed only after the lock is released, which keeps conn_m_ free during the
        // shutdown.
        std::lock_guard lock(conn_m_);
        old = std::exchange(stream_503_, stream);
        arm_cmd_503_ = cmd;
    }
    if (old) old->close();
    return 0;
}

void ModbusBus::redirect_channel_baud(VobusCmd& channel) {
    // Captures the shared target rather than this, because the channel may call after the bus is
    // gone; the reply is then NOT_CONNECTED with -1.
    channel.set_modbus_baudrate_redirect([target = redirect_target_](int baud) -> RegisterReply {
        std::lock_guard lock(target->m);
        if (!target->bus) return {APIState::NOT_CONNECTED, {-1}};
        const int code = target->bus->set_tgpio_modbus_baudrate(baud);
        // The reply carries the cached rate whatever the code, so after a failed change it may
        // differ from the rate asked for.
        return {code, {target->bus->cached_baud(VCONF::TGPIO_HOST_ID)}};
    });
}

}  // namespace vekta
