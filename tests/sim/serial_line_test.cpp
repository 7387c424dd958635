// The serial line driven byte by byte: requests the line cannot carry and
// requests a client left unfinished must not stop it from answering.

#include "sim_fixture.hpp"

#include "vekta_sim/serial_frame.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

namespace vekta::sim::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint8_t kGetState = 0x0D;

// The terminal side of the simulator's pseudo-terminal, opened as a client would.
class SerialLine {
public:
    explicit SerialLine(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ < 0) throw std::runtime_error("open " + path);
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~SerialLine() { ::close(fd_); }
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    void send(ByteView bytes) const {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (w < 0) throw std::runtime_error("write");
            done += static_cast<std::size_t>(w);
        }
    }

    /// One reply frame (header, state, payload, CRC), or empty when none comes in time.
    std::optional<Bytes> read_reply(Millis timeout = 3000ms) const {
        const auto deadline = Clock::now() + timeout;
        Bytes got;
        auto want = [&] { return got.size() < 3 ? std::size_t{3} : 3 + std::size_t{got[2]} + 2; };
        while (got.size() < want()) {
            const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
            std::uint8_t b = 0;
            if (::read(fd_, &b, 1) != 1) return std::nullopt;
            // Skip anything before the controller id, as a client's parser does.
            if (got.empty() && b != kSerialControllerId) continue;
            got.push_back(b);
        }
        return got;
    }

    std::optional<Bytes> exchange(std::uint8_t reg, ByteView payload = {}) const {
        send(encode_serial_request(reg, payload));
        return read_reply();
    }

private:
    int fd_;
};

class SimSerialLine : public ::testing::Test {
protected:
    RunningSim rs{SimulatorOptions{.serial = true}};
    SerialLine line{*rs.sim.serial_path()};
};

std::uint8_t free_register(const HandlerRegistry& handlers) {
    for (int reg = 255; reg > 0; --reg)
        if (!handlers.contains(static_cast<std::uint8_t>(reg))) return static_cast<std::uint8_t>(reg);
    throw std::runtime_error("no free register");
}

TEST_F(SimSerialLine, ReplyLongerThanOneFrameIsRefusedAndTheLineGoesOn) {
    const std::uint8_t custom = free_register(rs.sim.handlers());
    struct Case {
        const char* what;
        std::size_t payload;  // of the custom handler's reply
        bool fits;
    };
    for (const Case& c : {Case{"longest payload one frame carries", kSerialMaxPayload, true},
                          Case{"one byte more", kSerialMaxPayload + 1, false}, Case{"far too long", 1000, false}}) {
        SCOPED_TRACE(c.what);
        rs.sim.handlers().add({custom, "long_reply", PayloadSize::any(),
                               [n = c.payload](CommandContext&) { return Reply::ok(Bytes(n, 7)); }});
        const auto reply = line.exchange(custom);
        ASSERT_TRUE(reply);
        if (c.fits) {
            EXPECT_EQ(reply->size(), 3 + 1 + c.payload + 2);
        } else {
            EXPECT_EQ(reply->size(), 3u + 1u + 2u) << "refused, no payload";
            EXPECT_TRUE((*reply)[3] & StateBit::REFUSED);
        }
        EXPECT_TRUE(line.exchange(kGetState)) << "the line still answers";
    }

    // A real command whose reply is longer than a frame: the force-torque configuration.
    const auto ft = line.exchange(212);
    ASSERT_TRUE(ft);
    EXPECT_TRUE((*ft)[3] & StateBit::REFUSED);
    EXPECT_TRUE(line.exchange(kGetState));
}

TEST_F(SimSerialLine, CutOffRequestDoesNotSwallowTheNextOnes) {
    ASSERT_TRUE(line.exchange(kGetState));
    line.send(hex("AA 55 FF 01"));  // a client killed in the middle of a long request
    std::this_thread::sleep_for(SerialRequestAssembler::kDefaultGap * 2);
    // A client retries a query that got no answer; a few retries are far fewer
    // bytes than the cut-off request announced.
    std::optional<Bytes> reply;
    for (int attempt = 0; attempt < 5 && !reply; ++attempt) reply = line.exchange(kGetState);
    EXPECT_TRUE(reply);
}

TEST(SimSerialFraming, UnfinishedRequestIsDroppedAfterTheGap) {
    const auto t0 = Clock::now();
    const Bytes query = encode_serial_request(kGetState, {});
    const auto gap = SerialRequestAssembler::kDefaultGap;
    struct Case {
        const char* what;
        Bytes first;
        Clock::duration pause;
        bool answered;  // the query after the pause comes out
    };
    const Bytes query_head(query.begin(), query.begin() + 3);
    const Bytes query_tail(query.begin() + 3, query.end());
    for (const Case& c : {
             Case{"cut-off frame, then a pause over the limit", hex("AA 55 FF 01"), gap + 1ms, true},
             Case{"cut-off frame, then a pause within the limit", hex("AA 55 FF 01"), gap, false},
         }) {
        SCOPED_TRACE(c.what);
        SerialRequestAssembler a;
        a.feed(c.first, t0);
        EXPECT_FALSE(a.next());
        a.feed(query, t0 + c.pause);
        const auto r = a.next();
        EXPECT_EQ(r.has_value(), c.answered);
        if (r) {
            EXPECT_EQ(r->reg, kGetState);
        }
    }

    // A request split over two reads within the limit is put together.
    SerialRequestAssembler split;
    split.feed(query_head, t0);
    EXPECT_FALSE(split.next());
    split.feed(query_tail, t0 + gap);
    const auto r = split.next();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->reg, kGetState);
}

}  // namespace
}  // namespace vekta::sim::test
