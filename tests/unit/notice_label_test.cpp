// Notice labels: a thread's label goes before its console notices and
// travels to the threads the library starts from it, whatever they start in
// turn; threads started before the label, or from unlabelled threads, print
// their notices as they are.

#include "utils/console.hpp"
#include "vekta/robot/callback_executor.hpp"
#include "vekta/utils/notice_label.hpp"
#include "vekta/utils/thread.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vekta;

namespace {

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(NoticeLabel, LabelsTravelToTheLibrarysThreads) {
    testing::internal::CaptureStdout();
    std::thread application([] {
        console::print("unlabelled");
        ManagedThread before("before", [] {});  // started before the label: keeps none
        console::set_thread_label("[arm A] ");
        console::print("caller");
        {
            ManagedThread worker("worker", [] {
                console::print("worker");
                ManagedThread nested("nested", [] { console::print("nested"); });
            });
            CallbackExecutor pool(CallbackExecutor::Kind::Pool, 2);
            ASSERT_TRUE(pool.post([] { console::print("callback"); }));
            pool.close();
        }
        console::set_thread_label("");
        console::print("cleared");
    });
    application.join();
    std::thread other([] { ManagedThread t("other", [] { console::print("other application thread"); }); });
    other.join();
    EXPECT_EQ(console::thread_label(), "");

    const std::vector<std::string> expected = {
        "[arm A] callback", "[arm A] caller",           "[arm A] nested", "[arm A] worker",
        "cleared",          "other application thread", "unlabelled",
    };
    EXPECT_EQ(sorted_lines(testing::internal::GetCapturedStdout()), expected);
}
