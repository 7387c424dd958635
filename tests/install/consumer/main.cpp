// Builds against an installed vekta through find_package and pkg-config.
#include <vekta/vekta.hpp>

int main() {
    vekta::VektaAPI arm(std::nullopt, false, true);
    return arm.connected() ? 1 : 0;
}
