#pragma once
// How a thread the library starts is set up: marked as one of the library's
// own (its waits are never interrupted) and given the notice label of the
// thread that started it.

#include "vekta/utils/interrupt.hpp"
#include "vekta/utils/notice_label.hpp"

#include <string>

namespace vekta {

/// Made on the starting thread, applied first thing on the new one.
class LibraryThreadStart {
public:
    LibraryThreadStart() : label_(console::thread_label()) {}
    void apply() const {
        ignore_interrupts_on_this_thread();
        console::set_thread_label(label_);
    }

private:
    std::string label_;
};

}  // namespace vekta
