#pragma once
// Stream port over a serial line (8 data bits, no parity, 1 stop bit, no flow
// control). Reads block until a byte arrives; received bytes go through the
// serial frame parser, so the queue holds whole reply frames.

#include "vekta/comm/port.hpp"
#include "vekta/config/vconf.hpp"

#include <optional>
#include <string>

namespace vekta {

class Vo2HexProtocol;

class SerialPort final : public Port {
public:
    /// Never throws: a device that cannot be opened (or a baud rate the line
    /// does not offer) leaves the port not connected. `protocol` 1 installs
    /// the frame parser with ids 0xAA (this host) and 0x55 (the controller);
    /// any other value passes chunks through unparsed.
    explicit SerialPort(std::string device, int baud = VCONF::SerialConf::SERIAL_BAUD,
                        std::size_t rxque_max = VCONF::SerialConf::VOBUS_RXQUE_MAX,
                        int protocol = VCONF::SerialConf::VO2_HEX_PROTOCOL);
    ~SerialPort() override;

    const std::string& device() const { return device_; }
    int baud() const { return baud_; }

    /// The termios speed constant of a baud rate; absent when the line has none.
    static std::optional<unsigned> speed_for(int baud);

protected:
    ReadResult stream_read(std::uint8_t* buf, std::size_t n) override;
    void stream_write(ByteView data) override;
    void stream_shutdown() noexcept override;
    std::size_t stream_waiting() override;

private:
    void open_line();

    std::string device_;
    int baud_;
    int fd_ = -1;
    int wake_fd_ = -1;  // eventfd that ends a blocked read on close
};

}  // namespace vekta
