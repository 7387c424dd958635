#pragma once
// A port that is never opened: for a command channel used without a stream
// (checking reply items, taking the report's flags), as in benchmarks and
// fuzz targets.

#include "vekta/comm/port.hpp"

namespace vekta {

class NullPort final : public Port {
public:
    NullPort() : Port(1, PortKind::MainSocket, 1) {}

protected:
    ReadResult stream_read(std::uint8_t*, std::size_t) override { return {ReadResult::Eof, 0}; }
    void stream_write(ByteView) override {}
    void stream_shutdown() noexcept override {}
};

}  // namespace vekta
