// The callback registry: equality and release rules, payload keys, the three
// executors, suppression, and subscribers that fail.

#include "report_test_support.hpp"
#include "vekta/robot/events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vekta;
using vekta::test::Recorder;

namespace {

// Makes the protected fire and executor methods of Events callable from the tests, which thereby
// play the part of the session that normally raises events. It also supplies the two things the
// base class asks of a session: the suppression flags and the current connection states.
class EventsProbe : public Events {
public:
    using Events::close_callback_executor;
    using Events::create_callback_executor;
    using Events::fire_connect_changed;
    using Events::fire_count_changed;
    using Events::fire_error_warn_changed;
    using Events::fire_location;
    using Events::fire_report;
    using Events::fire_state_changed;
    using Events::fire_temperature_changed;
    // The member initialisers have run by the time this body executes, so both flags are already
    // false. Events gets their addresses, which is why a test can set a flag later and change the
    // next firing.
    EventsProbe() { bind_suppression_flags(&ignore_state, &ignore_error); }
    std::atomic<bool> ignore_state{false};
    std::atomic<bool> ignore_error{false};

protected:
    // The two values differ on purpose, so that swapping connected and reported would be noticed.
    std::pair<bool, bool> current_connection_states() const override { return {true, false}; }
};

// The position and joint numbers do not overlap, and mtable and mtbrake are set at different
// indexes, so a payload filled from the wrong field does not pass.
ReportValues sample_values() {
    ReportValues v;
    v.cartesian = {1, 2, 3, 4, 5, 6};
    v.joints = {7, 8, 9, 10, 11, 12, 13};
    v.error_code = 1;
    v.warn_code = 2;
    v.state = 3;
    v.mtable[0] = true;
    v.mtbrake[1] = true;
    v.cmdnum = 4;
    return v;
}

}  // namespace

TEST(Events, IdTextsAreFixed) {
    EXPECT_EQ(Events::REPORT_ID, "REPORT");
    EXPECT_EQ(Events::REPORT_LOCATION_ID, "LOCATION");
    EXPECT_EQ(Events::REPORT_IDEN_PROGRESS_CHANGED_ID, "REPORT_IDEN_PROGRESS_CHANGED_ID");
    // Relies on the EventId values running from 0 to kEventCount - 1 without gaps. Each id must
    // survive the trip to text and back, which fails if two ids share a text.
    for (std::size_t i = 0; i < kEventCount; ++i) {
        const auto id = static_cast<EventId>(i);
        EXPECT_EQ(event_id_from_text(event_id_text(id)), id);
    }
    // This name, not the id text, goes into the log line written when a subscriber throws.
    EXPECT_EQ(event_log_name(EventId::ErrorWarnChanged), "(error/warn)_changed");
    EXPECT_EQ(event_log_name(EventId::MtableMtbrakeChanged), "(mtable/mtbrake)_changed");
}

TEST(Events, SameCallableTwiceIsKeptOnce) {
    EventsProbe e;
    Recorder r;
    // The handle is kept in a variable because equality belongs to the handle: copies of cb
    // compare equal, while each new call of r.cb() gives a different one.
    const Callback cb = r.cb();
    EXPECT_TRUE(e.register_state_changed_callback(cb));
    EXPECT_TRUE(e.register_state_changed_callback(cb));
    EXPECT_EQ(e.callback_count(Events::REPORT_STATE_CHANGED_ID), 1u);
    e.fire_state_changed(3);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.at(0).get_int("state"), 3);
    // A second handle made from an equal function is another subscriber.
    Recorder r2;
    // These two calls add two entries to the one from cb, hence the count of 3.
    EXPECT_TRUE(e.register_state_changed_callback(r2.cb()));
    EXPECT_TRUE(e.register_state_changed_callback(r2.cb()));
    EXPECT_EQ(e.callback_count(Events::REPORT_STATE_CHANGED_ID), 3u);
}

TEST(Events, ForeignIdentityKeysMatch) {
    EventsProbe e;
    // Only the address of token matters. It serves as the identity key of both callbacks, which
    // makes them equal although they wrap two different lambdas, so b can release what a
    // registered.
    int token = 0;
    const Callback a([](const EventPayload&) {}, &token);
    const Callback b([](const EventPayload&) {}, &token);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(e.register_mode_changed_callback(a));
    EXPECT_TRUE(e.register_mode_changed_callback(b));
    EXPECT_EQ(e.callback_count(Events::REPORT_MODE_CHANGED_ID), 1u);
    EXPECT_TRUE(e.release_mode_changed_callback(b));
    EXPECT_EQ(e.callback_count(Events::REPORT_MODE_CHANGED_ID), 0u);
}

TEST(Events, ReportRecordsCompareFieldByField) {
    EventsProbe e;
    Recorder r;
    const Callback cb = r.cb();
    // The flags not named keep their defaults, which the keys below show to be on. The second call
    // repeats callable and flags and is dropped; the third has the same callable but other flags
    // and is stored, giving two records.
    EXPECT_TRUE(e.register_report_callback(cb, {.report_joints = false}));
    EXPECT_TRUE(e.register_report_callback(cb, {.report_joints = false}));
    EXPECT_TRUE(e.register_report_callback(cb, {.report_cartesian = false, .report_state = false}));
    EXPECT_EQ(e.callback_count(Events::REPORT_ID), 2u);
    e.fire_report(sample_values());
    ASSERT_EQ(r.size(), 2u);
    // The vector comparison fixes the order of the keys as well as their presence; a switched-off
    // flag leaves its key out instead of sending an empty value.
    EXPECT_EQ(r.at(0).keys(), (std::vector<std::string>{"cartesian", "error_code", "warn_code", "state", "mtable",
                                                        "mtbrake", "cmdnum"}));
    EXPECT_EQ(r.at(1).keys(),
              (std::vector<std::string>{"joints", "error_code", "warn_code", "mtable", "mtbrake", "cmdnum"}));
    EXPECT_EQ(r.at(0).get_doubles("cartesian"), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(r.at(0).get_bools("mtbrake")[1], true);

    // Release takes the first record carrying the callable; the second stays.
    EXPECT_TRUE(e.release_report_callback(cb));
    EXPECT_EQ(e.callback_count(Events::REPORT_ID), 1u);
    e.fire_report(sample_values());
    // The third delivery comes from the remaining record, which has cartesian switched off. Had
    // the wrong record been released, the key would be there.
    EXPECT_FALSE(r.at(2).contains("cartesian"));
    EXPECT_TRUE(e.release_report_callback(cb));
    EXPECT_FALSE(e.release_report_callback(cb));
}

TEST(Events, RecordWithAllFlagsOffGetsAnEmptyMapping) {
    EventsProbe e;
    Recorder r;
    // A record that wants no fields is still called, once per firing, with an empty payload.
    e.register_report_callback(r.cb(), {false, false, false, false, false, false, false, false});
    e.fire_report(sample_values());
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r.at(0).empty());
}

TEST(Events, LocationDefaultsToCartesianOnly) {
    EventsProbe e;
    Recorder plain, both;
    e.register_report_location_callback(plain.cb());
    e.register_report_location_callback(both.cb(), {.report_joints = true});
    e.fire_location(sample_values());
    EXPECT_EQ(plain.at(0).keys(), (std::vector<std::string>{"cartesian"}));
    EXPECT_EQ(both.at(0).keys(), (std::vector<std::string>{"cartesian", "joints"}));
}

TEST(Events, ReleaseRules) {
    EventsProbe e;
    Recorder r;
    EXPECT_TRUE(e.release_cmdnum_changed_callback()) << "clearing an empty list still succeeds";
    EXPECT_FALSE(e.release_cmdnum_changed_callback(r.cb())) << "never registered";
    EXPECT_FALSE(e.register_state_changed_callback(Callback{})) << "not callable";
    EXPECT_EQ(e.callback_count(Events::REPORT_STATE_CHANGED_ID), 0u);
    // Two calls of r.cb() make two separate entries, so the release without an argument has more
    // than one to clear.
    e.register_cmdnum_changed_callback(r.cb());
    e.register_cmdnum_changed_callback(r.cb());
    EXPECT_TRUE(e.release_cmdnum_changed_callback());
    EXPECT_EQ(e.callback_count(Events::REPORT_CMDNUM_CHANGED_ID), 0u);
    // Unknown ids have no list.
    EXPECT_FALSE(e.register_callback("NO_SUCH_EVENT", r.cb()));
    EXPECT_FALSE(e.release_callback("NO_SUCH_EVENT"));
    // The generic form takes the kind of entry its id holds.
    EXPECT_FALSE(e.register_callback(Events::REPORT_ID, r.cb()));
    // The report list stores flags along with the callable, so it takes a ReportSubscription and
    // refuses the bare callback tried above; the state list takes the bare callback.
    EXPECT_TRUE(e.register_callback(Events::REPORT_ID, ReportSubscription{.callback = r.cb()}));
    EXPECT_TRUE(e.register_callback(Events::REPORT_STATE_CHANGED_ID, r.cb()));
}

TEST(Events, TemperatureListStartsAbsent) {
    EventsProbe e;
    // An absent list reports no count at all, unlike the state list, which reports 0 before its
    // first registration. The first registration creates it, and after that a release without an
    // argument succeeds.
    EXPECT_FALSE(e.callback_count(Events::REPORT_TEMPERATURE_CHANGED_ID).has_value());
    EXPECT_FALSE(e.release_temperature_changed_callback()) << "no list to clear yet";
    e.fire_temperature_changed({1, 2, 3, 4, 5, 6, 7});
    Recorder r;
    EXPECT_TRUE(e.register_temperature_changed_callback(r.cb()));
    EXPECT_EQ(r.size(), 0u) << "an earlier change is not replayed";
    // The first temperature changes from 1 to 2, so the payload shows that this firing was
    // delivered and not the earlier one.
    e.fire_temperature_changed({2, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_DOUBLE_EQ(r.at(0).get_doubles("temperatures")[0], 2);
    EXPECT_TRUE(e.release_temperature_changed_callback());
}

TEST(Events, RecordWithoutCallableIsKeptAndFailsWhenFired) {
    EventsProbe e;
    Recorder after;
    // An empty callable is accepted inside a report record, whereas the plain state registration
    // refuses it. The failure appears only on firing: it is logged, and the next record is still
    // called.
    EXPECT_TRUE(e.register_report_callback(Callback{}));
    e.register_report_callback(after.cb());
    testing::internal::CaptureStdout();
    e.fire_report(sample_values());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("run report callback exception"), std::string::npos) << out;
    EXPECT_EQ(after.size(), 1u);
}

TEST(Events, RaisingInlineSubscriberIsLoggedAndTheNextOneRuns) {
    EventsProbe e;
    Recorder after;
    e.register_error_warn_changed_callback(Callback([](const EventPayload&) { throw std::runtime_error("boom"); }));
    e.register_error_warn_changed_callback(after.cb());
    testing::internal::CaptureStdout();
    e.fire_error_warn_changed(3, 4);
    // The second firing shows that a throwing subscriber does not cut off those behind it on later
    // events either.
    e.fire_error_warn_changed(5, 6);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("run (error/warn)_changed callback exception: boom"), std::string::npos) << out;
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.at(1).get_int("error_code"), 5);
}

TEST(Events, SuppressionFlags) {
    EventsProbe e;
    Recorder states, errors;
    e.register_state_changed_callback(states.cb());
    e.register_error_warn_changed_callback(errors.cb());
    // The flags act independently. First state 1 is dropped and error 1 delivered, then state 2 is
    // delivered and error 2 dropped. Each list ends with one entry, so a suppressed event is lost
    // and not delivered once its flag is cleared.
    e.ignore_state = true;
    e.fire_state_changed(1);
    e.fire_error_warn_changed(1, 0);
    e.ignore_error = true;
    e.ignore_state = false;
    e.fire_state_changed(2);
    e.fire_error_warn_changed(2, 0);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states.at(0).get_int("state"), 2);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.at(0).get_int("error_code"), 1);
}

TEST(Events, ConnectChangedWithoutStatesReadsTheSession) {
    EventsProbe e;
    Recorder r;
    e.register_connect_changed_callback(r.cb());
    // Without arguments the payload comes from current_connection_states(), here connected true
    // and reported false; explicit arguments take precedence over it.
    e.fire_connect_changed();
    e.fire_connect_changed(false, false);
    EXPECT_TRUE(r.at(0).get_bool("connected"));
    EXPECT_FALSE(r.at(0).get_bool("reported"));
    EXPECT_FALSE(r.at(1).get_bool("connected"));
}

TEST(Events, DispatcherRunsCallsInOrderOnItsOwnThread) {
    EventsProbe e;
    Recorder r;
    e.register_count_changed_callback(r.cb());
    // Throws on the dispatcher thread after each recorded call, so all 200 counts arrive only if
    // that thread survives the exceptions.
    e.register_count_changed_callback(Callback([](const EventPayload&) { throw std::runtime_error("ignored"); }));
    // -1 selects the single dispatcher thread; a positive number, as in the tests below, sets the
    // size of a pool.
    e.create_callback_executor(-1);
    for (int i = 0; i < 200; ++i) e.fire_count_changed(i);
    e.close_callback_executor();  // runs what was posted, then joins
    ASSERT_EQ(r.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(r.at(static_cast<std::size_t>(i)).get_int("count"), i);
    for (const auto& id : r.threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, r.threads.front());
    }
    // Closed: later events run inline.
    e.fire_count_changed(1000);
    EXPECT_EQ(r.threads.back(), std::this_thread::get_id());
}

TEST(Events, PoolOfOneRunsOffTheFiringThreadOneAtATime) {
    EventsProbe e;
    std::atomic<int> running{0}, overlap{0}, calls{0};
    std::mutex m;
    std::vector<std::thread::id> threads;
    e.register_state_changed_callback(Callback([&](const EventPayload&) {
        // A result above 1 means that another call is still between this line and the decrement.
        // The sleep below keeps each call there long enough for an overlap to show.
        if (++running > 1) ++overlap;
        {
            // With a pool of one the lock is never contended, but if calls did overlap, the test
            // should fail on its count and not corrupt the vector.
            std::lock_guard lock(m);
            threads.push_back(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        --running;
        ++calls;
    }));
    e.create_callback_executor(1);
    for (int i = 0; i < 50; ++i) e.fire_state_changed(i);
    e.close_callback_executor();
    // Read straight after the close, so closing must finish the queued calls and not discard them.
    EXPECT_EQ(calls, 50);
    EXPECT_EQ(overlap, 0);
    for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(Events, PoolOfSeveralRunsCallsConcurrently) {
    EventsProbe e;
    std::atomic<int> running{0}, peak{0}, calls{0};
    e.register_state_changed_callback(Callback([&](const EventPayload&) {
        const int now = ++running;
        int seen = peak;
        // Raises peak to the largest value seen. A failed exchange reloads seen, and the loop ends
        // once peak is at least now, so a slower thread cannot lower it.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Held until a second call runs beside it (a pool of one would never
        // get there; the deadline keeps that failure short).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The first call sets peak to 1 and waits; the second raises it to 2 and releases both.
        // Later calls find 2 already there and do not wait.
        while (peak < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --running;
        ++calls;
    }));
    e.create_callback_executor(4);
    for (int i = 0; i < 8; ++i) e.fire_state_changed(i);
    e.close_callback_executor();
    EXPECT_EQ(calls, 8);
    EXPECT_GT(peak, 1);
}

TEST(Events, SubscriberClosingItsOwnExecutorDoesNotDeadlock) {
    EventsProbe e;
    std::atomic<int> calls{0};
    e.register_state_changed_callback(Callback([&](const EventPayload&) {
        ++calls;
        // Runs on the dispatcher thread itself, which cannot join itself; the join has to be left
        // to a later call from another thread.
        e.close_callback_executor();  // as a disconnect from inside a callback would
    }));
    e.create_callback_executor(-1);
    e.fire_state_changed(1);
    // The event was only posted, so the test polls for the call instead of expecting it at once.
    ASSERT_TRUE(vekta::test::eventually([&] { return calls == 1; }));
    e.fire_state_changed(2);  // inline now
    EXPECT_EQ(calls, 2);
    e.create_callback_executor(2);  // joins the retired dispatcher
    e.close_callback_executor();
}

TEST(Events, RegisteringWhileFiringIsSafe) {
    EventsProbe e;
    std::atomic<bool> stop{false};
    // No check reads this total, since the number of deliveries depends on how the threads
    // interleave. It gives the callbacks shared work to do and must outlive the firing thread.
    std::atomic<long> delivered{0};
    std::thread firer([&] {
        while (!stop) e.fire_state_changed(1);
    });
    for (int round = 0; round < 2000; ++round) {
        // A new handle each round, so the release below can remove only this round's entry and the
        // list must be empty at the end.
        Callback cb([&](const EventPayload&) { ++delivered; });
        e.register_state_changed_callback(cb);
        e.register_report_callback(cb);
        e.release_state_changed_callback(cb);
        // Clears the report list now and then, so it holds at most 100 records. The last clear is
        // in round 1900; the 99 records added after it stay, and the final check looks only at the
        // state list.
        if (round % 100 == 0) e.release_report_callback();
    }
    // Set before the join, because the firing thread loops until it sees the flag and the join
    // would otherwise never return.
    stop = true;
    firer.join();
    EXPECT_EQ(e.callback_count(Events::REPORT_STATE_CHANGED_ID), 0u);
}
