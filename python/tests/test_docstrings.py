"""Docstrings come from the C++ headers' comments."""
import importlib.util
import inspect
import pathlib
import re

import pytest

import vekta

ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADERS = sorted([*ROOT.glob("include/vekta/**/*.hpp"), *ROOT.glob("tools/getparm/include/**/*.hpp")])
RAISED = {"std::invalid_argument": "ValueError", "vekta::ConnectError": "ConnectError", "ConnectError": "ConnectError"}


def comment_of(header, declaration):
    """The comment lines above (or after, for ///<) the first line that starts with `declaration`."""
    lines = (ROOT / header).read_text().splitlines()
    for number, line in enumerate(lines):
        if line.strip().startswith(declaration):
            trailing = re.search(r"///<\s*(.*)$", line)
            if trailing:
                return [trailing.group(1)]
            above = []
            for previous in reversed(lines[:number]):
                if not previous.strip().startswith("///"):
                    break
                above.insert(0, previous.strip()[3:].strip())
            return above
    raise AssertionError(f"{declaration!r} not in {header}")


def expected_pieces(comment):
    """What the docstring must contain for each comment line (markup as Python readers see it)."""
    pieces = []
    for line in comment:
        command = re.match(r"[@\\](\w+)\s+(\S+)\s*(.*)", line)
        if command and command.group(1) == "param":
            pieces.append(f"{command.group(2)}: {command.group(3)}".rstrip(": "))
        elif command and command.group(1) in ("throw", "throws", "exception"):
            pieces.append(f"{RAISED.get(command.group(2), command.group(2))}: {command.group(3)}".rstrip(": "))
        elif command and command.group(1) in ("return", "returns"):
            pieces += ["Returns:", f"{command.group(2)} {command.group(3)}".strip()]
        elif line and not re.search(r"[@\\]\w", line):
            for cpp, python in RAISED.items():
                line = re.sub(rf"\b{re.escape(cpp)}\b(?![\w:])", python, line)
            pieces.append(line)
    return pieces


def text_of(doc):
    """A docstring without pybind11's signature lines."""
    kept = [line for line in (doc or "").splitlines()
            if line.strip() and not re.match(r"\s*(\d+\. )?\w+\(.*\)( -> .*)?$", line)
            and line.strip() != "Overloaded function."]
    return "\n".join(kept)


@pytest.mark.parametrize("member, header, declaration", [
    (lambda: vekta.VektaAPI.set_servo_angle, "include/vekta/robot/motion.hpp", "int set_servo_angle("),
    (lambda: vekta.Vekta.get_servo_version, "include/vekta/robot/servo.hpp",
     "std::pair<int, OneOrAll<std::string>> get_servo_version("),
    (lambda: vekta.VektaAPI.send_cmd_sync, "include/vekta/robot/vekta.hpp", "CmdResult send_cmd_sync("),
    (lambda: vekta.Ts_UpData.get_robot_max_axis, "tools/getparm/include/getparm/ts_updata.hpp",
     "int get_robot_max_axis("),
    (lambda: vekta.Ts_UpData.old_F102, "tools/getparm/include/getparm/ts_updata.hpp", "int old_F102"),
])
def test_docstring_carries_the_header_comment(member, header, declaration):
    comment = comment_of(header, declaration)
    assert comment, f"{declaration} has no comment in {header}"
    doc = member().__doc__
    for piece in expected_pieces(comment):
        assert piece in doc, f"{piece!r} missing from:\n{doc}"
    assert "std::" not in text_of(doc), "C++ exception names are shown as Python's"


def test_help_shows_signature_and_text():
    shown = pydoc_text(vekta.VektaAPI.set_servo_angle)
    assert re.search(r"set_servo_angle\(self: vekta\._vekta\.Vekta(API)?, servo_id: Optional\[int\] = None", shown)
    first_line = comment_of("include/vekta/robot/motion.hpp", "int set_servo_angle(")[0]
    assert first_line in shown


def pydoc_text(obj):
    import pydoc
    return pydoc.plain(pydoc.render_doc(obj))


def load_generator():
    found = importlib.util.spec_from_file_location("make_docs", ROOT / "python" / "make_docs.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_every_commented_member_of_the_facade_has_its_docstring(capsys):
    make_docs = load_generator()
    docs, bases = make_docs.collect([str(h) for h in HEADERS], lambda message: None)
    lost, undocumented = [], []
    for name in sorted(dir(vekta.VektaAPI)):
        if name.startswith("_"):
            continue
        owner = next(k for k in vekta.VektaAPI.__mro__ if name in k.__dict__)
        attribute = owner.__dict__[name]
        if getattr(attribute, "__doc__", None) == "Not offered by the facade: reach it through arm.":
            continue
        if not callable(attribute) and not isinstance(attribute, property):
            continue  # constants
        header_text = make_docs.lookup(docs, bases, owner.__name__, name)
        shown = text_of(getattr(attribute, "__doc__", None))
        if header_text is not None and header_text.splitlines()[0] not in shown:
            lost.append(name)
        elif not shown:
            undocumented.append(name)
    assert not lost, f"members whose header comment did not reach Python: {lost}"
    assert not undocumented, f"members of VektaAPI without a docstring: {undocumented}"


def test_generator_skips_what_it_cannot_read(tmp_path):
    make_docs = load_generator()
    good = tmp_path / "good.hpp"
    good.write_text(
        "namespace x {\n"
        "class Thing : public Base, virtual public Other {\n"
        "public:\n"
        "    /// Moves it.\n"
        "    /// @param speed mm/s, above 0\n"
        "    /// @return 0, or a code below 0\n"
        "    /// @throws std::invalid_argument for a speed of 0\n"
        "    int move(double speed);\n"
        "    int count = 0;  ///< how many\n"
        "    /// Inline body { with braces } in the comment.\n"
        "    const char* text() const { return \"}{\"; }\n"
        "    /// Kept apart from the one above.\n"
        "    void after();\n"
        "private:\n"
        "    /// Not for callers.\n"
        "    void hidden();\n"
        "};\n"
        "}\n")
    broken = tmp_path / "broken.hpp"
    broken.write_text("class Broken {\n  /// unterminated {{{ /* \n  void f(\n")
    notes = []
    docs, bases = make_docs.collect([str(broken), str(good), str(tmp_path / "missing.hpp")], notes.append)
    assert bases["Thing"] == ["Base", "Other"]
    assert docs["Thing::move"] == ("Moves it.\n\nArgs:\n    speed: mm/s, above 0\n\nReturns:\n    0, or a code below 0"
                                   "\n\nRaises:\n    ValueError: for a speed of 0")
    assert docs["Thing::count"] == "how many"
    assert docs["Thing::text"] == "Inline body { with braces } in the comment."
    assert docs["Thing::after"] == "Kept apart from the one above."
    assert "Thing::hidden" not in docs
    assert any("missing.hpp" in note for note in notes)
    assert make_docs.lookup(docs, {"Derived": ["Thing"], **bases}, "Derived", "move") == docs["Thing::move"]
    # The same headers give the same table, whatever order they come in.
    again, _ = make_docs.collect([str(good), str(broken)], notes.append)
    assert make_docs.render(docs, bases) == make_docs.render(again, bases)
