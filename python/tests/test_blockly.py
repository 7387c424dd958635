"""Block programs from Python: the converter and run_blockly_app in this
interpreter against the caller's own facade (and the simulator)."""
import pathlib
import threading

import pytest

import vekta

FIXTURES = pathlib.Path(__file__).resolve().parents[2] / "tests" / "blockly" / "fixtures"


def test_to_script_keywords_and_written_file(tmp_path):
    tool = vekta.BlocklyTool(str(FIXTURES / "motion.xml"))
    out = tmp_path / "motion.py"
    assert tool.to_script(str(out), arm="10.0.0.5", wait_seconds=0, loop_max_frequency=50) is True
    assert tool.converted
    assert out.read_text(encoding="utf-8") == tool.codes + "\n"
    compile(tool.codes, str(out), "exec")
    with pytest.raises(TypeError):
        tool.to_script(no_such_option=1)


def test_unsupported_block_is_listed():
    tool = vekta.BlocklyTool(str(FIXTURES / "unsupported.xml"))
    assert tool.to_script() is False
    assert [f[0] for f in tool.failures] == ["kivo_run_file"]


def test_run_in_this_interpreter_with_own_facade(connect):
    arm = connect()
    printed, ids = [], []
    threads_before = set(threading.enumerate())
    code = arm.run_blockly_app(str(FIXTURES / "motion.xml"), times=2, wait_seconds=0,
                               highlight_callback=ids.append,
                               blockly_print=lambda *a, **k: printed.append(a))
    assert code == 0
    # Console blocks pass their colour when highlighting is on.
    assert printed.count(("moved down", "blue")) == 2
    assert ids == ["b1", "b2", "b5", "b6"] * 2
    # The script's threads have ended and the session is still the caller's.
    assert set(threading.enumerate()) <= threads_before
    assert arm.connected


def test_run_results(connect):
    arm = connect()
    assert arm.run_blockly_app(str(FIXTURES / "unsupported.xml"), wait_seconds=0) == -11
    assert arm.run_blockly_app("/no/such/program", wait_seconds=0) == -3
    printed = []
    # time.sleep(1e300) overflows inside the script's RobotMain(): the failure is reported, not raised.
    assert arm.run_blockly_app(str(FIXTURES / "motion.xml"), wait_seconds=1e300,
                               blockly_print=lambda *a: printed.append(a)) == -12
    assert any(str(p[0]).startswith("run blockly app error: ") for p in printed)
    with pytest.raises(TypeError):
        arm.run_blockly_app(str(FIXTURES / "motion.xml"), no_such_option=True)
    arm.disconnect()
    assert arm.run_blockly_app(str(FIXTURES / "motion.xml")) == -1
