// The web-application client against the simulator's HTTP side: request
// shapes, results, fallbacks and log lines, and every way an answer can fail.

#include "../../src/web/kivo_answer.hpp"

#include "vekta/facade/vekta_api.hpp"
#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/log.hpp"
#include "vekta/web/kivo.hpp"
#include "vekta_sim/simulator.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace vekta::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Restores the process-wide log level at scope end, also after a failed ASSERT, so a test that
// pins the level does not change what later tests print.
class LevelGuard {
public:
    LevelGuard() : saved_(log::level()) {}
    ~LevelGuard() { log::set_level(saved_); }

private:
    log::Level saved_;
};

class KivoTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::SimulatorOptions o;
        // Port 0 lets the system choose a free port, which keeps parallel runs from colliding. The
        // client therefore has to read the real port from web_port() after start().
        o.command_port = 0;
        o.web_enabled = true;
        o.web.port = 0;
        // Non-zero on purpose: a real answer of {15, 90} cannot be mistaken for the {0, 0} that
        // get_mount_direction falls back to.
        o.web.mount_degrees = {15, 90};
        o.web.blockly_apps = {"welcome"};
        sim_ = std::make_unique<sim::Simulator>(o);
        sim_->start();
        // Built after start(), since the port is known only then. The 1.5 s read limit is what
        // ends the call in the test with the silent application.
        kivo_ = std::make_unique<Kivo>(
            "127.0.0.1", KivoOptions{.port = sim_->web_port(), .read_timeout = 1.5, .ignore_warning = true});
    }
    sim::WebApp& web() { return *sim_->web(); }
    // Parsed rather than compared as text, so key order and spacing do not matter. It throws if
    // the body is not valid JSON.
    json last_request() { return json::parse(web().last_body()); }

    std::unique_ptr<sim::Simulator> sim_;
    // Declared after the simulator and so destroyed before it: the client drops its connection
    // while the server still exists.
    std::unique_ptr<Kivo> kivo_;
};

/// get_initial_point on a thread of its own: "returned", or the text of the
/// library error it raised.
std::future<std::string> initial_point_in_background(Kivo& kivo) {
    return std::async(std::launch::async, [&kivo] {
        try {
            kivo.get_initial_point();
            return std::string("returned");
        } catch (const Error& e) {  // the library's root: KivoError derives from it
            return std::string(e.what());
        }
    });
}

/// The test's interrupt check, installed while alive and off at first.
class InterruptSwitch {
public:
    InterruptSwitch() {
        on_ = false;
        set_interrupt_check([] { return on_.load(); });
    }
    ~InterruptSwitch() {
        set_interrupt_check(nullptr);
        on_ = false;
    }
    InterruptSwitch(const InterruptSwitch&) = delete;
    InterruptSwitch& operator=(const InterruptSwitch&) = delete;
    void set(bool on) { on_ = on; }

private:
    static inline std::atomic<bool> on_{false};
};

// Each operation's request, written out as the web application expects it.
TEST_F(KivoTest, OperationsSendOneCommandWithItsArgumentObject) {
    // `expected` holds the whole request body, including the empty `args` and `kwargs`, so a
    // missing or additional key fails the comparison as well.
    struct Case {
        const char* what;
        std::function<void(Kivo&)> call;
        const char* expected;
    };
    const Case cases[] = {
        {"delete_blockly_app", [](Kivo& k) { k.delete_blockly_app("welcome"); },
         R"({"cmd":"Core.command.app_delete_item","args":[{"parentPath":"welcome","selectNode":{"type":"file"}}],"kwargs":{}})"},
        {"playback_trajectory", [](Kivo& k) { k.playback_trajectory("demo", 3, false, 2); },
         R"({"cmd":"Core.command.vekta_playback_traj","args":[{"filename":"demo","times":3,"speed":2,"wait":false}],"kwargs":{}})"},
        {"delete_trajectory", [](Kivo& k) { k.delete_trajectory("demo.traj"); },
         R"({"cmd":"Core.command.vekta_delete_traj","args":[{"filename":"demo.traj"}],"kwargs":{}})"},
        {"set_initial_point",
         [](Kivo& k) {
             k.set_initial_point({1, 2, 3, 4, 5, 6, 7.5});
         },
         R"({"cmd":"Core.command.vekta_set_initial_point","args":[{"point":[1,2,3,4,5,6,7.5]}],"kwargs":{}})"},
        {"get_initial_point", [](Kivo& k) { k.get_initial_point(); },
         R"({"cmd":"Vekta.vekta_initial_point","args":[],"kwargs":{}})"},
        {"get_mount_direction", [](Kivo& k) { k.get_mount_direction(); },
         R"({"cmd":"Vekta.vekta_mount_degrees","args":[],"kwargs":{}})"},
        {"run_blockly_app",
         [](Kivo& k) {
             // The caller's arguments and the application name end up in one object. This
             // operation sends two requests, and the table sees the second one; the first is
             // checked in the next test.
             k.run_blockly_app("welcome", {{"speed", 50}});
         },
         R"({"cmd":"Core.command.run_blockly","args":[{"speed":50,"appName":"welcome"}],"kwargs":{}})"},
        {"call_sdk_api", [](Kivo& k) { k.call_sdk_api("get_state"); },
         R"({"cmd":"Vekta.vekta.get_state","args":[],"kwargs":{}})"},
        {"call_kivo_api",
         [](Kivo& k) {
             k.call_kivo_api("Any.name", json::array({1, "x"}), {{"k", true}});
         },
         R"({"cmd":"Any.name","args":[1,"x"],"kwargs":{"k":true}})"},
        // Quotes and backslashes in a name stay data.
        {"hostile name", [](Kivo& k) { k.delete_trajectory(R"(a"},"cmd":"x\)"); },
         R"({"cmd":"Core.command.vekta_delete_traj","args":[{"filename":"a\"},\"cmd\":\"x\\"}],"kwargs":{}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call(*kivo_);
        // Looks at the most recent request, so an operation that sends several is judged by its
        // last.
        EXPECT_EQ(last_request(), json::parse(c.expected));
    }
}

TEST_F(KivoTest, RunBlocklyAppPreparesTheApplicationFirst) {
    EXPECT_EQ(kivo_->run_blockly_app("welcome"), 0);
    // Order matters here: the init command has to reach the application before the run command,
    // and exactly these two are sent.
    EXPECT_EQ(web().received(),
              (std::vector<std::string>{"Core.command.vekta_set_blockly_init", "Core.command.run_blockly"}));
    EXPECT_EQ(web().runs(), std::vector<std::string>{"welcome"});
}

TEST_F(KivoTest, ResultsAreTheAnswersCodeAndData) {
    EXPECT_EQ(kivo_->set_initial_point({10, 20, 30, 40, 50, 60, 70}), 0);
    // The seven values written by the line above come back, so this covers the round trip through
    // the application's stored point and not just the shape of the answer.
    EXPECT_EQ(kivo_->get_initial_point(), (std::pair{0, json({10, 20, 30, 40, 50, 60, 70})}));
    EXPECT_EQ(kivo_->get_mount_direction(), (std::pair{0, json({15, 90})}));
    EXPECT_EQ(kivo_->delete_blockly_app("welcome"), 0);
    EXPECT_TRUE(web().blockly_apps().empty());
    // The web application's refusals come back untranslated.
    EXPECT_EQ(kivo_->delete_blockly_app("welcome"), 1);
    EXPECT_EQ(kivo_->delete_trajectory("missing"), 1);
    // The generic call hands back the whole answer object in an optional, whereas the named
    // operations split it into code and data. The caller has to look up `code` itself.
    const auto state = kivo_->call_sdk_api("get_state");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)["code"], 0);
    EXPECT_EQ((*state)["data"], sim_->model().state());
}

TEST_F(KivoTest, NonZeroCodeIsLoggedAndReturned) {
    LevelGuard guard;
    // Pinned so the captured output does not depend on a level set elsewhere; error lines still
    // pass at Warning.
    log::set_level(log::Level::Warning);
    web().set_fault(sim::WebFault::ErrorCode);
    testing::internal::CaptureStdout();
    const int code = kivo_->delete_trajectory("demo");
    const auto point = kivo_->get_initial_point();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, sim::WebApp::kErrorCode);
    // With a non-zero code the data is the application's message, a string, and not seven numbers.
    // Callers must look at the code before they use the data as a point.
    EXPECT_EQ(point, (std::pair{sim::WebApp::kErrorCode, json("simulated failure")}));
    EXPECT_NE(out.find("[ERROR]"), std::string::npos) << out;
    EXPECT_NE(out.find(" - - simulated failure"), std::string::npos) << out;
}

TEST_F(KivoTest, Status500GivesTheFallbacksAndTheRequestFailedLine) {
    LevelGuard guard;
    log::set_level(log::Level::Warning);
    // An HTTP error status is reported through return values, unlike a malformed body, which
    // throws in the next test.
    web().set_fault(sim::WebFault::Status500);
    testing::internal::CaptureStdout();
    const auto mount = kivo_->get_mount_direction();
    const auto point = kivo_->get_initial_point();
    const int deleted = kivo_->delete_trajectory("demo");
    const auto answer = kivo_->call_kivo_api("Any.name", json::array(), json::object(), /*show_fail_log=*/false);
    // Must come before the capture ends, otherwise the pending repeat count would not be in the
    // captured text.
    log::flush_repeats();  // identical lines within a second are counted, not repeated
    const std::string out = testing::internal::GetCapturedStdout();
    // The fallback keeps the shape of a good answer, two zeros for the mounting and seven for the
    // point, so code that indexes the data stays within bounds. The code is what tells a fallback
    // from a real zero.
    EXPECT_EQ(mount, (std::pair{APIState::API_EXCEPTION, json({0, 0})}));
    EXPECT_EQ(point, (std::pair{APIState::API_EXCEPTION, json({0, 0, 0, 0, 0, 0, 0})}));
    EXPECT_EQ(deleted, APIState::API_EXCEPTION);
    EXPECT_FALSE(answer.has_value());
    // Three failures (the quiet call logs nothing): the line, then the count of its two repeats.
    EXPECT_NE(out.find(" - - request failed, http_status_code=500\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" - - repeated 2 times: request failed, http_status_code=500\n"), std::string::npos) << out;
}

TEST_F(KivoTest, AnswerThatIsNotJsonRaisesKivoError) {
    web().set_fault(sim::WebFault::NotJson);
    try {
        kivo_->get_mount_direction();
        FAIL() << "no exception";
    } catch (const KivoError& e) {
        EXPECT_NE(std::string(e.what()).find("not JSON"), std::string::npos) << e.what();
    }
    // The kept connection still serves once the application answers properly.
    web().set_fault(sim::WebFault::None);
    EXPECT_EQ(kivo_->get_mount_direction().first, 0);
}

TEST_F(KivoTest, ApplicationThatNeverAnswersEndsAtTheReadLimit) {
    web().set_fault(sim::WebFault::Silent);
    auto call = initial_point_in_background(*kivo_);
    // Generous: the limit is 1.5 s; a hang would never end.
    ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
    EXPECT_NE(call.get().find("failed"), std::string::npos);
    web().set_fault(sim::WebFault::None);
}

// An interrupt (Ctrl-C in Python) ends the wait for an answer long before
// the read limit, whether it came before the request was sent or while it
// was waiting; the next call opens a new connection and is answered.
TEST_F(KivoTest, AnInterruptEndsTheWaitForAnAnswer) {
    InterruptSwitch interrupt;
    Kivo patient("127.0.0.1", {.port = sim_->web_port(), .read_timeout = 600, .ignore_warning = true});
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "interrupted before the request" : "interrupted while waiting");
        web().set_fault(sim::WebFault::Silent);
        interrupt.set(before);
        auto call = initial_point_in_background(patient);
        if (!before) {
            std::this_thread::sleep_for(300ms);
            interrupt.set(true);
        }
        // Far below the read limit of 600 s.
        ASSERT_EQ(call.wait_for(60s), std::future_status::ready);
        EXPECT_NE(call.get().find("interrupted"), std::string::npos);
        interrupt.set(false);
        web().set_fault(sim::WebFault::None);
        EXPECT_EQ(patient.get_mount_direction().first, 0);
    }
}

// A call waiting for its turn behind another thread's exchange ends on an
// interrupt too; the other exchange carries on and is answered.
TEST_F(KivoTest, AnInterruptEndsTheWaitForTheConnection) {
    InterruptSwitch interrupt;
    Kivo shared("127.0.0.1", {.port = sim_->web_port(), .read_timeout = 600, .ignore_warning = true});
    web().set_fault(sim::WebFault::Silent);
    auto first = std::async(std::launch::async, [&] {
        ignore_interrupts_on_this_thread();
        return shared.get_mount_direction().first;
    });
    // The first call has the connection once the web application holds its request.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (web().held_requests() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(web().held_requests(), 1);
    auto second = initial_point_in_background(shared);
    std::this_thread::sleep_for(300ms);
    interrupt.set(true);
    ASSERT_EQ(second.wait_for(60s), std::future_status::ready);
    EXPECT_NE(second.get().find("interrupted while another one was under way"), std::string::npos);
    EXPECT_EQ(web().held_requests(), 1);  // the second request never reached the web application
    interrupt.set(false);
    web().set_fault(sim::WebFault::None);
    ASSERT_EQ(first.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(first.get(), 0);
}

TEST_F(KivoTest, UnreachableApplicationRaisesKivoError) {
    // Read while the simulator still runs. After stop() nothing listens on that port, which makes
    // the connection attempt fail.
    const int port = sim_->web_port();
    sim_->stop();
    Kivo gone("127.0.0.1", {.port = port, .read_timeout = 1, .ignore_warning = true});
    EXPECT_THROW(gone.delete_trajectory("demo"), KivoError);
    // A serial device name is no host: the call fails at the HTTP level.
    Kivo serial("/dev/ttyUSB0", {.ignore_warning = true});
    EXPECT_THROW(serial.get_mount_direction(), KivoError);
}

TEST(KivoNoAddress, CallsAreSkippedWithTheirFallbacks) {
    LevelGuard guard;
    log::set_level(log::Level::Warning);
    // Without an address there is nothing to connect to, and the call returns its fallback instead
    // of throwing. An address that is present but unusable throws KivoError, as the test above
    // shows.
    Kivo kivo(std::nullopt, {.ignore_warning = true});
    testing::internal::CaptureStdout();
    const auto mount = kivo.get_mount_direction();
    // A command with no data to return has just the code as its fallback.
    const int code = kivo.delete_blockly_app("x");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(mount, (std::pair{APIState::API_EXCEPTION, json({0, 0})}));
    EXPECT_EQ(code, APIState::API_EXCEPTION);
    EXPECT_NE(out.find("ip or api_name is empty, ip=None, api_name=Vekta.vekta_mount_degrees"), std::string::npos)
        << out;
    // An empty API name is skipped the same way.
    Kivo addressed("127.0.0.1", {.ignore_warning = true});
    // The generic call has no shape to imitate, so its fallback is an empty optional.
    EXPECT_FALSE(addressed.call_kivo_api("", json::array(), json::object(), false).has_value());
}

TEST(KivoArguments, MalformedArgumentsAreCallerErrors) {
    // No simulator is started for this test: the arguments have to be refused before a request is
    // attempted.
    Kivo kivo("127.0.0.1", {.ignore_warning = true});
    // The positional arguments must be a JSON array and the keyword arguments a JSON object; the
    // two lines try each one with the other's type.
    EXPECT_THROW(kivo.call_kivo_api("x", json::object()), std::invalid_argument);
    EXPECT_THROW(kivo.call_kivo_api("x", json::array(), json::array()), std::invalid_argument);
    // JSON has no NaN, and nlohmann::json would write it as null, so a point with such a value is
    // refused instead of being sent.
    EXPECT_THROW(kivo.set_initial_point({0, std::nan(""), 0, 0, 0, 0, 0}), std::invalid_argument);
}

TEST(KivoAnswer, BodiesAreCheckedBeforeUse) {
    struct Case {
        const char* body;
        // Three outcomes are kept apart: Absent gives an empty optional, Answer gives the parsed
        // object, and Error throws KivoError.
        enum { Absent, Answer, Error } expect;
    };
    // Blank text and an empty object count as no answer. Anything else must be an object whose
    // `code` is an integer that fits an int: -3 without data passes, while "0", 1.5 and
    // 99999999999, which is above 2147483647, are errors.
    const Case cases[] = {
        {"", Case::Absent},
        {"  \n", Case::Absent},
        {"{}", Case::Absent},
        {R"({"code":0,"data":[1,2]})", Case::Answer},
        {R"({"code":-3})", Case::Answer},
        {"<html>", Case::Error},
        {R"({"code":0)", Case::Error},
        {"[0, 1]", Case::Error},
        {R"({"data":"no code"})", Case::Error},
        {R"({"code":"0"})", Case::Error},
        {R"({"code":1.5})", Case::Error},
        {R"({"code":99999999999})", Case::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        if (c.expect == Case::Error) {
            EXPECT_THROW(web::parse_api_answer(c.body), KivoError);
            // The parse has already thrown as expected, so there is no result to compare.
            continue;
        }
        const auto answer = web::parse_api_answer(c.body);
        EXPECT_EQ(answer.has_value(), c.expect == Case::Answer);
    }
}

// The facade owns one client for its own address and the options' web port.
TEST_F(KivoTest, FacadeForwardsTheWebApplicationOperations) {
    BaseOptions o;
    o.ports.web = sim_->web_port();
    // Opened without a robot session: these operations need just the address and the web port, so
    // they work while the arm is not connected.
    VektaAPI api("127.0.0.1", false, /*do_not_open=*/true, o);
    EXPECT_EQ(api.kivo().options().port, sim_->web_port());
    EXPECT_EQ(api.set_initial_point({1, 1, 1, 1, 1, 1, 1}), 0);
    EXPECT_EQ(api.get_initial_point(), (std::pair{0, json({1, 1, 1, 1, 1, 1, 1})}));
    EXPECT_EQ(api.get_mount_direction(), (std::pair{0, json({15, 90})}));
    EXPECT_EQ(api.delete_blockly_app("welcome"), 0);
    EXPECT_EQ(api.delete_trajectory("missing"), 1);
    // The last entry is the delete just made, which shows that the facade sent it on to the
    // application and did not produce the 1 itself.
    EXPECT_EQ(web().received().back(), "Core.command.vekta_delete_traj");
}

}  // namespace
}  // namespace vekta::test
