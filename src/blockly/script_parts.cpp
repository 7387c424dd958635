/*
 * Holds the fixed Python text of the emitted script and selects the pieces a program needs.
 * header() gives the opening of the script, threads() the event and listener methods, and
 * helpers() the support methods; the last two choose by the flags in Features. In the running
 * script the listener puts callbacks of changed inputs into a queue, and the callback thread takes
 * them out and runs them. The pieces are joined without any separator, so each must carry its own
 * indentation and line ends. They also share script variables, so a piece that reads one depends
 * on the piece that sets it.
 */
#include "script_parts.hpp"

namespace vekta::blockly::script {

// The view refers to a string literal and stays valid for the whole run. The text starts right
// after the opening bracket because the "#!" line works only as the very first line of a file. The
// imports serve the pieces below, which use queue, threading, traceback, time and math.
std::string_view header() {
    return R"PY(#!/usr/bin/env python3
# Software License Agreement (BSD License)
#
# Redistribution and use in source and binary forms, with or without
# modification, are permitted provided that the following conditions are met:
# redistributions of source code must retain this notice, this list of
# conditions and the disclaimer; redistributions in binary form must reproduce
# them in the documentation. THIS SOFTWARE IS PROVIDED "AS IS", WITHOUT
# WARRANTY OF ANY KIND.
"""
# Notice
#   1. Changes to this file on Kivo will not be preserved
#   2. The next conversion will overwrite the file with the same name
# 
# vekta Python module installation
#   1. Build the vekta project with its Python module enabled
#   2. Add the folder holding the built module (vekta.*.so) to PYTHONPATH
"""
import sys
import math
import time
import queue
import datetime
import random
import traceback
import threading
from vekta import __version__ as VEKTA_VERSION
from vekta import VektaAPI


)PY";
}

namespace {

// The timeout lets the loop look at self.alive about once a second even if no event arrives, and
// queue.Empty is just that case. A callback run in place holds up those behind it, and its
// exceptions are printed without ending the loop. One started in its own thread does neither.
constexpr std::string_view kCallbackThread = R"PY(    def _event_callback_handle_thread(self):
        while self.alive:
            try:
                callback = self._callback_que.get(timeout=1)
                if not self._callback_in_thread:
                    callback()
                else:
                    threading.Thread(target=callback, daemon=True).start()
            except queue.Empty:
                pass
            except Exception as e:
                self.pprint(e)

)PY";

// _trigger fires on a change, not on a level: the new value must meet the condition and the old
// one must not. With '>=' and trigger 5, going from 3 to 6 queues the callback, and going on from
// 6 to 7 does not. _cgpio_digitals takes bit i of state[3] when entry i of state[10] is 0 or 255,
// and otherwise reports 1.
constexpr std::string_view kListenHead = R"PY(    def _listen_gpio_thread(self):
        _ops = {'==': lambda a, b: a == b, '!=': lambda a, b: a != b, '<': lambda a, b: a < b,
                '<=': lambda a, b: a <= b, '>': lambda a, b: a > b, '>=': lambda a, b: a >= b}

        def _trigger(records, values, snapshot):
            for record in records:
                for io in range(len(values)):
                    if record['io'] != io or io >= len(snapshot):
                        continue
                    op = _ops[record['op']]
                    if op(values[io], record['trigger']) and not op(snapshot[io], record['trigger']):
                        self._callback_que.put(record['callback'])

        def _cgpio_digitals(state):
            return [(state[3] >> i & 1) if v in (0, 255) else 1 for i, v in enumerate(state[10])]

)PY";

// First snapshot, taken before the loop so that an input which already meets its condition at the
// start does not fire. If the read fails, zeros are used instead.
constexpr std::string_view kListenTd0 = R"PY(        _ret = self._arm.get_tgpio_digital()
        _tgpio_digitals = list(_ret[1]) if _ret[0] == 0 else [0, 0]
)PY";
constexpr std::string_view kListenTa0 = R"PY(        _ret = self._arm.get_tgpio_analog()
        _tgpio_analogs = list(_ret[1]) if _ret[0] == 0 else [0, 0]
)PY";
// Read once and shared by the two snapshot pieces that follow, so it must come before them.
constexpr std::string_view kListenC0 = R"PY(        _code, _state = self._arm.get_cgpio_state()
)PY";
// The fallback has 16 entries because _trigger skips any IO beyond the end of the snapshot.
constexpr std::string_view kListenCd0 =
    R"PY(        _cgpio_digitals_snapshot = _cgpio_digitals(_state) if _code == 0 else [0] * 16
)PY";
constexpr std::string_view kListenCa0 = R"PY(        _cgpio_analogs = [_state[6], _state[7]] if _code == 0 else [0, 0]
)PY";
// The loop ends once self.alive is False, which _check_code sets after a failed call.
constexpr std::string_view kListenLoop = R"PY(        while self.alive:
)PY";
// Opens an if block that the next pieces fill at a deeper indentation. After a failed read the
// block is skipped and the old snapshot stays in place.
constexpr std::string_view kListenTd = R"PY(            _code, _values = self._arm.get_tgpio_digital()
            if _code == 0:
)PY";
constexpr std::string_view kListenTdTrigger =
    R"PY(                _trigger(self._tgpio_digital_callbacks, list(_values)[:2], _tgpio_digitals)
)PY";
// Must follow the trigger piece: if the snapshot were replaced first, old and new values would be
// equal and no change would be seen. It also gives the if block a body when there is no trigger
// piece.
constexpr std::string_view kListenTdEnd = R"PY(                _tgpio_digitals = list(_values)
)PY";
constexpr std::string_view kListenTa = R"PY(            _code, _values = self._arm.get_tgpio_analog()
            if _code == 0:
)PY";
constexpr std::string_view kListenTaTrigger =
    R"PY(                _trigger(self._tgpio_analog_callbacks, list(_values)[:2], _tgpio_analogs)
)PY";
constexpr std::string_view kListenTaEnd = R"PY(                _tgpio_analogs = list(_values)
)PY";
// Used when the controller state is not read. It makes the loop pause between rounds and ends the
// method; otherwise kListenCEnd does both.
constexpr std::string_view kListenNoC = R"PY(            time.sleep(0.01)

)PY";
// Enters the block only if the state differs from the last one stored. On the first round
// _cgpio_state is normally still None, so nothing is compared and kListenCEnd just stores the
// state.
constexpr std::string_view kListenC = R"PY(            _code, _state = self._arm.get_cgpio_state()
            if _code == 0 and self._cgpio_state is not None and self._cgpio_state != _state:
)PY";
// _values is used again by the analog pieces, so the digital trigger and snapshot have to be
// finished before those begin.
constexpr std::string_view kListenCd = R"PY(                _values = _cgpio_digitals(_state)
)PY";
constexpr std::string_view kListenCdTrigger =
    R"PY(                _trigger(self._cgpio_digital_callbacks, _values, _cgpio_digitals_snapshot)
)PY";
constexpr std::string_view kListenCdEnd = R"PY(                _cgpio_digitals_snapshot = _values
)PY";
constexpr std::string_view kListenCa = R"PY(                _values = [_state[6], _state[7]]
)PY";
constexpr std::string_view kListenCaTrigger =
    R"PY(                _trigger(self._cgpio_analog_callbacks, _values, _cgpio_analogs)
)PY";
constexpr std::string_view kListenCaEnd = R"PY(                _cgpio_analogs = _values
)PY";
// Tests the code again outside the change block, since the first state must be stored as well.
// Without that, _cgpio_state would stay None and the block above would never run.
constexpr std::string_view kListenCEnd = R"PY(            if _code == 0:
                self._cgpio_state = _state
            time.sleep(0.01)

)PY";

// The pattern is reversed, so its last character belongs to input 0: "10" asks for input 0 low and
// input 1 high. Only the length common to both is compared. Until the listener has stored a state
// the answer is True.
constexpr std::string_view kMatch = R"PY(    def _cgpio_digitals_is_matchs_bin(self, bin_val):
        if self._cgpio_state is None:
            return True
        state = self._cgpio_state
        digitals_bin = ''.join(str((state[3] >> i & 1) if v in (0, 255) else 1) for i, v in enumerate(state[10]))
        bin_val = str(bin_val)[::-1]
        for i in range(min(len(digitals_bin), len(bin_val))):
            if bin_val[i] != digitals_bin[i]:
                return False
        return True

)PY";

// A failure clears self.alive, which also ends the loops of both threads, and prints the arm's
// state. is_alive is then False, so the "if not ... return" lines written by the handlers leave
// the method. A code of 0 is not enough if the arm is no longer alive.
constexpr std::string_view kCheckCode = R"PY(    def _check_code(self, code, label):
        if not self.is_alive or code != 0:
            self.alive = False
            ret1 = self._arm.get_state()
            ret2 = self._arm.get_err_warn_code()
            self.pprint('{}, code={}, connected={}, state={}, error={}, ret1={}. ret2={}'.format(
                label, code, self._arm.connected, self._arm.state, self._arm.error_code, ret1, ret2))
        return self.is_alive

)PY";

// After 2 and 3 are dealt with, only divisors of the form 6k - 1 and 6k + 1 up to the square root
// are tried. For 25 the first round tests 5 and returns False; for 7 the loop does not start, as 5
// exceeds the root.
constexpr std::string_view kIsPrime = R"PY(    @staticmethod
    def is_prime(n):
        if n == 2 or n == 3:
            return True
        if n <= 1 or n % 2 == 0 or n % 3 == 0:
            return False
        k = 1
        while 6 * k - 1 <= math.sqrt(n):
            if n % (6 * k - 1) == 0 or n % (6 * k + 1) == 0:
                return False
            k += 1
        return True

)PY";

// pprint reads the line number of its caller, which is why it takes the first of two stack
// entries. is_alive is a property and is used without brackets. In state 5 it waits up to five
// times 0.1 seconds for the state to change, then requires a state below 4.
constexpr std::string_view kTail = R"PY(    @staticmethod
    def pprint(*args, **kwargs):
        try:
            stack_tuple = traceback.extract_stack(limit=2)[0]
            print('[{}][{}] {}'.format(time.strftime('%Y-%m-%d %H:%M:%S', time.localtime(time.time())),
                                       stack_tuple[1], ' '.join(map(str, args))))
        except Exception:
            print(*args, **kwargs)

    @property
    def is_alive(self):
        if self.alive and self._arm.connected and self._arm.error_code == 0:
            if self._arm.state == 5:
                cnt = 0
                while self._arm.state == 5 and cnt < 5:
                    cnt += 1
                    time.sleep(0.1)
            return self._arm.state < 4
        else:
            return False

)PY";

}  // namespace

// The order of the appended pieces is the order of the lines in the script: first the callback
// thread, then the listener with its first reads, its loop and the pause at the end.
std::string threads(const Features& f) {
    std::string s;
    if (f.any_event) s += kCallbackThread;
    // Without anything to listen for, the result is the callback thread alone or an empty string.
    if (!f.any_listen_or_event) return s;
    s += kListenHead;
    if (f.tgpio_digital) s += kListenTd0;
    if (f.tgpio_analog) s += kListenTa0;
    // This flag governs all controller inputs: cgpio_digital and cgpio_analog have no effect
    // unless it is set too.
    if (f.cgpio_state) {
        s += kListenC0;
        if (f.cgpio_digital) s += kListenCd0;
        if (f.cgpio_analog) s += kListenCa0;
    }
    // Listening without events of a kind keeps the snapshot of those inputs
    // but tests no callback list: the list exists only with such events.
    const auto watch = [&s](bool on, bool events, std::string_view read, std::string_view trigger,
                            std::string_view end) {
        if (!on) return;
        // The read piece comes first because it sets _values, and the end piece last because it
        // overwrites the snapshot that the trigger compares with.
        s += read;
        if (events) s += trigger;
        s += end;
    };
    s += kListenLoop;
    watch(f.tgpio_digital, f.tgpio_digital_events, kListenTd, kListenTdTrigger, kListenTdEnd);
    watch(f.tgpio_analog, f.tgpio_analog_events, kListenTa, kListenTaTrigger, kListenTaEnd);
    // The listener is complete here, as the pieces below all belong to the controller state.
    if (!f.cgpio_state) {
        s += kListenNoC;
        return s;
    }
    s += kListenC;
    watch(f.cgpio_digital, f.cgpio_digital_events, kListenCd, kListenCdTrigger, kListenCdEnd);
    watch(f.cgpio_analog, f.cgpio_analog_events, kListenCa, kListenCaTrigger, kListenCaEnd);
    // Python does not allow an if without a body, and kListenC has just opened one. This happens
    // when only the stored state is wanted, as for the match method.
    if (!f.cgpio_digital && !f.cgpio_analog) s += "                pass\n";
    s += kListenCEnd;
    return s;
}

// _check_code and the tail are added in every case, because _check_code uses both is_alive and
// pprint from the tail. The order of the methods within the class does not matter to Python.
std::string helpers(const Features& f) {
    std::string s;
    if (f.cgpio_match) s += kMatch;
    s += kCheckCode;
    if (f.is_prime) s += kIsPrime;
    s += kTail;
    return s;
}

}  // namespace vekta::blockly::script
