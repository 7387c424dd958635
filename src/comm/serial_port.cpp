/*
 * Drives a serial line as the byte stream beneath Port. The constructor opens and configures the
 * line, creates an eventfd for waking the reader, and only then starts the port. Reads poll both
 * descriptors, so stream_shutdown() can end a wait by writing to the eventfd while the line itself
 * stays open. Errors in the stream functions are thrown, whereas errors while opening are caught
 * in the constructor and logged.
 */
#include "comm/serial_port.hpp"

#include "comm/vo2hex_protocol.hpp"
#include "vekta/utils/log.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vekta {

namespace {

struct BaudSpeed {
    int baud;
    speed_t speed;
};

// The rates a Linux serial line offers by name (the tool-end table's rates among them).
constexpr std::array kBaudSpeeds = {
    BaudSpeed{1200, B1200},       BaudSpeed{2400, B2400},       BaudSpeed{4800, B4800},
    BaudSpeed{9600, B9600},       BaudSpeed{19200, B19200},     BaudSpeed{38400, B38400},
    BaudSpeed{57600, B57600},     BaudSpeed{115200, B115200},   BaudSpeed{230400, B230400},
    BaudSpeed{460800, B460800},   BaudSpeed{500000, B500000},   BaudSpeed{576000, B576000},
    BaudSpeed{921600, B921600},   BaudSpeed{1000000, B1000000}, BaudSpeed{1152000, B1152000},
    BaudSpeed{1500000, B1500000}, BaudSpeed{2000000, B2000000}, BaudSpeed{2500000, B2500000},
    BaudSpeed{3000000, B3000000}, BaudSpeed{3500000, B3500000}, BaudSpeed{4000000, B4000000},
};

// Reads errno when called, so it has to follow the failed call directly, with nothing between them
// that could change errno.
std::runtime_error sys_error(const char* what) {
    return std::runtime_error(fmt::format("{}: {}", what, std::strerror(errno)));
}

}  // namespace

// A rate must match a table entry exactly; there is no rounding to a near one, and open_line()
// refuses a rate that is absent here.
std::optional<unsigned> SerialPort::speed_for(int baud) {
    for (const auto& b : kBaudSpeeds)
        if (b.baud == baud) return static_cast<unsigned>(b.speed);
    return std::nullopt;
}

SerialPort::SerialPort(std::string device, int baud, std::size_t rxque_max, int protocol)
    : Port(rxque_max, PortKind::MainSerial, 1), device_(std::move(device)), baud_(baud) {
    try {
        open_line();
        VLOG_INFO("{} connect {}:{} success", port_type(), device_, baud_);
        std::unique_ptr<RxParser> parser;
        if (protocol == VCONF::SerialConf::VO2_HEX_PROTOCOL)
            parser = std::make_unique<Vo2HexProtocol>(rx_que_, VCONF::SerialConf::VOBUS_DEF_FROMID,
                                                      VCONF::SerialConf::VOBUS_DEF_TOID);
        // For any other protocol value the parser is still null at this point. The start comes
        // last because reading needs both descriptors.
        start(std::move(parser));
    } catch (const std::exception& e) {
        VLOG_INFO("{} connect {}:{} failed, {}", port_type(), device_, baud_, e.what());
        // Either descriptor may be open, depending on how far open_line() got. Setting each back
        // to -1 keeps the destructor from closing it a second time.
        if (fd_ >= 0) ::close(std::exchange(fd_, -1));
        if (wake_fd_ >= 0) ::close(std::exchange(wake_fd_, -1));
    }
}

SerialPort::~SerialPort() {
    // The port is stopped before the descriptors go away. It has to happen here, since the stream
    // functions of this class can no longer be reached through virtual calls once this destructor
    // has finished.
    stop();
    if (fd_ >= 0) ::close(fd_);
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

void SerialPort::open_line() {
    const auto speed = speed_for(baud_);
    if (!speed) throw std::runtime_error(fmt::format("baud rate {} is not offered", baud_));
    // Opened non-blocking: a line left without CLOCAL by an earlier program
    // would otherwise hold the open until a carrier appears, which on a
    // three-wire line is never. Blocking is restored once CLOCAL is set.
    fd_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) throw std::runtime_error(fmt::format("serial is not open: {}", std::strerror(errno)));
    if (!::isatty(fd_)) throw std::runtime_error("serial is not open: not a terminal device");
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) throw sys_error("tcgetattr");
    ::cfmakeraw(&tio);
    // CSIZE is a mask over several bits, so the old character size must be cleared before CS8 is
    // set.
    tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // With software flow control on, the bytes 0x11 and 0x13 would be taken as start and stop
    // signals and be lost from binary frames.
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;  // a read blocks until a byte arrives
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, static_cast<speed_t>(*speed)) != 0 ||
        ::cfsetospeed(&tio, static_cast<speed_t>(*speed)) != 0)
        throw sys_error("cfsetspeed");
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) throw sys_error("tcsetattr");
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) throw sys_error("fcntl");
    ::tcflush(fd_, TCIOFLUSH);  // bytes left on the line from before are not ours
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) throw sys_error("eventfd");
}

Port::ReadResult SerialPort::stream_read(std::uint8_t* buf, std::size_t n) {
    std::array<pollfd, 2> fds{pollfd{fd_, POLLIN, 0}, pollfd{wake_fd_, POLLIN, 0}};
    // The wait wakes now and then so a close that raced the poll is seen.
    const int r = ::poll(fds.data(), fds.size(), 200);
    if (r < 0) {
        if (errno == EINTR) return {ReadResult::Timeout, 0};
        throw sys_error("poll");
    }
    if (r == 0) return {ReadResult::Timeout, 0};
    // The wake descriptor is tested before the line, so a close wins over bytes still waiting. Its
    // counter is not read back, so it stays readable and later calls end here too.
    if (fds[1].revents) throw std::runtime_error("serial line closed");
    // POLLHUP is not tested here: a hangup goes on to the read, which returns any bytes it can
    // still get or reports the end.
    if (fds[0].revents & (POLLERR | POLLNVAL)) throw std::runtime_error("serial line failed");
    const ssize_t got = ::read(fd_, buf, n);
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) return {ReadResult::Timeout, 0};
        throw sys_error("read");
    }
    // In raw mode with VMIN 1 a read returns at least one byte; none means the line hung up.
    if (got == 0) throw std::runtime_error("serial line hung up");
    return {ReadResult::Data, static_cast<std::size_t>(got)};
}

// Returns once the whole view has been written. A write may take only part: if 60 of 100 bytes are
// accepted, the next round offers the other 40.
void SerialPort::stream_write(ByteView data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t w = ::write(fd_, data.data() + done, data.size() - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            throw sys_error("write");
        }
        done += static_cast<std::size_t>(w);
    }
}

void SerialPort::stream_shutdown() noexcept {
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto w = ::write(wake_fd_, &one, sizeof one);
    }
}

std::size_t SerialPort::stream_waiting() {
    int waiting = 0;
    // A failed query counts as nothing waiting and is not reported as an error.
    if (::ioctl(fd_, FIONREAD, &waiting) != 0 || waiting < 0) return 0;
    return static_cast<std::size_t>(waiting);
}

}  // namespace vekta
