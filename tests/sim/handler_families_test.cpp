// Each command register belongs to one handler family: a second family
// registering it would silently replace (or be replaced by) the first.

#include "handlers/families.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vekta::sim::test {
namespace {

TEST(HandlerFamilies, ARegisterTakenByAnotherFamilyIsRefused) {
    HandlerRegistry registry;
    ASSERT_NO_THROW(register_builtin_handlers(registry)) << "the built-in families overlap";
    const auto builtin = registry.registers().size();
    EXPECT_GT(builtin, 100u);

    std::uint8_t free_reg = 255;
    while (registry.contains(free_reg)) --free_reg;

    // A family bringing one new register and the stop-reset register again.
    const auto again = [free_reg](HandlerRegistry& r) {
        r.add({free_reg, "new_one", PayloadSize::exactly(0), [](CommandContext&) { return Reply::ok(); }});
        r.add({146, "second_stop_reset", PayloadSize::exactly(2), [](CommandContext&) { return Reply::ok(); }});
    };
    try {
        add_family(registry, again);
        ADD_FAILURE() << "the overlap was accepted";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("register 146 (second_stop_reset)"), std::string::npos) << e.what();
    }
    EXPECT_EQ(registry.registers().size(), builtin) << "nothing of the refused family was added";
    EXPECT_NE(registry.name(146), "second_stop_reset");

    // Without the clash the same family's handlers are all added.
    const auto disjoint = [free_reg](HandlerRegistry& r) {
        r.add({free_reg, "new_one", PayloadSize::exactly(0), [](CommandContext&) { return Reply::ok(); }});
    };
    ASSERT_NO_THROW(add_family(registry, disjoint));
    EXPECT_EQ(registry.name(free_reg), "new_one");
    EXPECT_EQ(registry.registers().size(), builtin + 1);
}

}  // namespace
}  // namespace vekta::sim::test
