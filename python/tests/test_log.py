"""The library's log level and its lines in Python's logging; connect failures
that say where and why."""
import logging
import socket
import threading

import pytest

import vekta
from conftest import eventually, session_kwargs


@pytest.fixture
def restore_logging():
    level = vekta.get_log_level()
    yield
    vekta.log_to_python(False)
    vekta.set_log_level(level)


def closed_port():
    with socket.socket() as s:  # bound, never listening
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize(
    "level, number",
    [("verbose", 5), ("DEBUG", 10), ("Info", 20), ("warning", 30), ("warn", 30), ("error", 40),
     ("critical", 50), (logging.INFO, 20), (vekta.VERBOSE, 5), (50, 50)],
)
def test_log_level_by_name_or_number(restore_logging, level, number):
    vekta.set_log_level(level)
    assert vekta.get_log_level() == number


@pytest.mark.parametrize("level, error", [("loud", ValueError), (15, ValueError), (0, ValueError),
                                          (True, TypeError), (2.5, TypeError), (None, TypeError)])
def test_unknown_log_levels_are_refused(restore_logging, level, error):
    before = vekta.get_log_level()
    with pytest.raises(error):
        vekta.set_log_level(level)
    assert vekta.get_log_level() == before


class Collect(logging.Handler):
    def __init__(self):
        super().__init__(level=logging.NOTSET)
        self.records = []

    def emit(self, record):
        self.records.append(record)


def test_connect_error_reaches_python_logging_with_where_and_why(restore_logging, capfd):
    handler = Collect()
    logger = logging.getLogger("vekta.test")
    logger.addHandler(handler)
    logger.setLevel(logging.DEBUG)
    try:
        vekta.log_to_python(logger="vekta.test")
        port = closed_port()
        with pytest.raises(vekta.ConnectError, match="^connect socket failed$") as err:
            vekta.VektaAPI("127.0.0.1", control_port=port, forbid_uds=True)
        assert (err.value.address, err.value.port, err.value.reason) == ("127.0.0.1", port, "Connection refused")
        assert isinstance(err.value, ConnectionError)

        def warned():
            return [r for r in handler.records if r.levelno == logging.WARNING and f"127.0.0.1:{port}" in r.getMessage()]

        assert eventually(lambda: warned()), [r.getMessage() for r in handler.records]
        record = warned()[0]
        assert "Connection refused" in record.getMessage()
        assert record.pathname.endswith("connect.cpp") and record.lineno > 0
        # Routed lines no longer reach standard output.
        assert "[SDK][WARNING]" not in capfd.readouterr().out

        # Back to standard output.
        vekta.log_to_python(False)
        with pytest.raises(vekta.ConnectError):
            # Another port: the same line again within a second would be counted, not repeated.
            vekta.VektaAPI("127.0.0.1", control_port=closed_port(), forbid_uds=True)
        assert f"[SDK][WARNING]" in capfd.readouterr().out
    finally:
        logger.removeHandler(handler)


def test_python_logger_level_filters_routed_lines(restore_logging):
    handler = Collect()
    logger = logging.getLogger("vekta.quiet")
    logger.addHandler(handler)
    logger.setLevel(logging.WARNING)
    try:
        vekta.log_to_python(logger="vekta.quiet")
        vekta.set_log_level("info")  # the library writes info lines about the failed socket too
        with pytest.raises(vekta.ConnectError):
            vekta.VektaAPI("127.0.0.1", control_port=closed_port(), forbid_uds=True)
        # Lines arrive in order: once the warning is there, the info lines before it were handled.
        assert eventually(lambda: any(r.levelno == logging.WARNING for r in handler.records))
        assert all(r.levelno >= logging.WARNING for r in handler.records), [r.getMessage() for r in handler.records]
    finally:
        logger.removeHandler(handler)


def test_console_notices_carry_the_label_of_their_thread(start_sim, capfd):
    kwargs = session_kwargs(start_sim())

    def connect(label):
        vekta.set_thread_label(label)
        arm = vekta.VektaAPI("127.0.0.1", **kwargs)
        arm.disconnect()

    threads = [threading.Thread(target=connect, args=(label,)) for label in ("[arm 1] ", "")]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    lines = capfd.readouterr().out.splitlines()
    firmware = sorted(line.split("FIRMWARE_VERSION")[0] for line in lines if "FIRMWARE_VERSION" in line)
    assert firmware == ["", "[arm 1] "], lines
