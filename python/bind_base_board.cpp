// The base board and the tool-end board's information registers.

#include "bindings.hpp"

namespace vekta::py_bind {

// The getters written out here share one pattern: the library call runs inside nogil on plain C++
// values, and the Python result is built only after it returns, since creating Python objects
// needs the GIL.
void bind_base_board(PyVekta& robot) {
    // One default for the whole group, also where the keyword is servo_id: get_sn() without
    // arguments addresses the base board.
    constexpr int board = BaseBoard::BASE_BOARD_ID;
    robot
        .def(
            "get_base_board_version",
            [](Vekta& self, int board_id) {
                return get_result(nogil([&] { return self.get_base_board_version(board_id); }));
            },
            py::arg("board_id") = board)
        .def(
            "get_current_angle",
            [](Vekta& self, int board_id) {
                return get_result(nogil([&] { return self.get_current_angle(board_id); }));
            },
            py::arg("board_id") = board)
        .def(
            "get_imu_data",
            [](Vekta& self, int board_id) {
                auto [code, acc] = nogil([&] { return self.get_imu_data(board_id); });
                // The readings are copied into a vector so that get_result receives an ordinary
                // list of doubles.
                return get_result(code, std::vector<double>(acc.begin(), acc.end()));
            },
            py::arg("board_id") = board)
        .def("write_sn", unlocked(method(&Vekta::write_sn)), py::arg("sn") = "", py::arg("servo_id") = board)
        .def(
            "get_sn",
            [](Vekta& self, int servo_id) {
                auto [code, sn] = nogil([&] { return self.get_sn(servo_id); });
                // Without a connection the second element is the number 0 put through get_result,
                // not text. Other codes, failures included, give (code, text).
                if (code == APIState::NOT_CONNECTED) return get_result(code, 0);
                return py::make_tuple(code, latin1(sn));
            },
            py::arg("servo_id") = board)
        .def("write_iden_to_base", unlocked(method(&Vekta::write_iden_to_base)), py::arg("idens") = py::none(),
             py::arg("servo_id") = board)
        .def(
            "read_iden_from_base",
            [](Vekta& self, int servo_id) {
                return get_result(nogil([&] { return self.read_iden_from_base(servo_id); }));
            },
            py::arg("servo_id") = board);
}

}  // namespace vekta::py_bind
