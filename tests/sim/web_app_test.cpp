// The web application against clients that misbehave: slow bodies, huge
// bodies and endless streams of requests must not hold stop() or grow memory.

#include "eventually.hpp"
#include "raw_client.hpp"

#include "vekta_sim/web_app.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <thread>

namespace vekta::sim::test {
namespace {

using vekta::test::eventually;

class SimWebApp : public ::testing::Test {
protected:
    void SetUp() override { web.start("127.0.0.1"); }

    RawClient connect() { return RawClient::tcp(web.port()); }
    static std::string post(const std::string& body, const char* extra_headers = "") {
        return fmt::format(
            "POST /v2/api HTTP/1.1\r\nHost: sim\r\nContent-Type: application/json\r\n{}"
            "Content-Length: {}\r\n\r\n{}",
            extra_headers, body.size(), body);
    }
    static void send_text(RawClient& c, std::string_view text) {
        c.send(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }

    RobotModel model;
    TrajStore trajs{model};
    WebApp web{model, trajs, WebAppOptions{.port = 0}};
};

TEST_F(SimWebApp, StopEndsARequestWhoseBodyTrickles) {
    auto client = connect();
    send_text(client, "POST /v2/api HTTP/1.1\r\nHost: sim\r\nContent-Length: 100000\r\n\r\n{");
    // A byte at a time, well inside any read timeout: only the stop can end it.
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        while (dripping) {
            try {
                send_text(client, " ");
            } catch (const std::runtime_error&) {
                return;  // the server closed
            }
            std::this_thread::sleep_for(100ms);
        }
    });
    std::this_thread::sleep_for(300ms);  // the body is arriving

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        web.stop();
        stopped = true;
    });
    EXPECT_TRUE(eventually([&] { return stopped.load(); }, 10.0)) << "stop() waits for the slow client";
    dripping = false;
    drip.join();
    stopper.join();  // returns once the client stops sending, at the latest
}

TEST_F(SimWebApp, OversizedBodyIsRefused) {
    struct Case {
        const char* what;
        std::string request;  // what the client sends before waiting for the answer
    };
    const std::string chunk(64 * 1024, ' ');
    std::string chunked = "POST /v2/api HTTP/1.1\r\nHost: sim\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t sent = 0; sent <= WebApp::kMaxBody; sent += chunk.size())
        chunked += fmt::format("{:x}\r\n{}\r\n", chunk.size(), chunk);
    const std::vector<Case> cases = {
        {"announced length over the limit, no body sent",
         fmt::format("POST /v2/api HTTP/1.1\r\nHost: sim\r\nContent-Length: {}\r\n\r\n{{", WebApp::kMaxBody + 1)},
        {"chunked body growing over the limit", chunked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto client = connect();
        std::thread sender([&] {
            try {
                send_text(client, c.request);
            } catch (const std::runtime_error&) {
                // the server may refuse and close before it has all
            }
        });
        const auto answer = client.read_until("\r\n", 10000ms);
        sender.join();
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->starts_with("HTTP/1.1 413")) << answer->substr(0, answer->find('\r'));
    }
    EXPECT_TRUE(web.received().empty());

    // A request of ordinary size is still served.
    auto client = connect();
    send_text(client, post(R"({"cmd": "Vekta.vekta.get_state"})", "Connection: close\r\n"));
    const auto answer = client.read_to_close(10000ms);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->starts_with("HTTP/1.1 200")) << *answer;
}

TEST_F(SimWebApp, RecordOfReceivedCommandsIsBounded) {
    const int total = static_cast<int>(WebApp::kRecordLimit) + 200;
    for (int sent = 0; sent < total; ++sent) {
        auto client = connect();
        send_text(client, post(fmt::format(R"({{"cmd": "Test.cmd_{}"}})", sent), "Connection: close\r\n"));
        ASSERT_TRUE(client.read_to_close(10000ms));
    }
    const auto received = web.received();
    EXPECT_LE(received.size(), WebApp::kRecordLimit);
    EXPECT_GE(received.size(), WebApp::kRecordLimit / 2) << "the recent ones are kept";
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), fmt::format("Test.cmd_{}", total - 1));
}

}  // namespace
}  // namespace vekta::sim::test
