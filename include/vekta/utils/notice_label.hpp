#pragma once
// A label for the library's console notices: the plain lines it prints on
// standard output besides its log lines (the firmware line at connect,
// controller error and warning notices, servo error notices, frame dumps).
// A program that runs several sessions at once, one thread each, tells their
// notices apart by giving each thread a label:
//
//   std::jthread arm([] {
//       vekta::console::set_thread_label("[192.168.1.200] ");
//       vekta::VektaAPI api("192.168.1.200");   // its notices carry the label
//   });
//
// Log lines are not labelled; give the logger a sink of your own for that
// (vekta/utils/log.hpp).

#include <string>

namespace vekta::console {

/// Puts `label` before every notice printed on the calling thread, and on
/// the threads the library starts from it from now on: the receive, report,
/// keep-alive and callback threads of a session it connects, and in turn
/// the threads those start. Threads already running keep their label. An
/// empty label (the default) prints notices as they are. Thread-safe: each
/// thread has its own.
void set_thread_label(std::string label);

/// The calling thread's label; empty when it has none.
const std::string& thread_label() noexcept;

}  // namespace vekta::console
