"""Writes the docstrings of the Python module from the C++ headers' comments.

Reads the `///`, `//!`, `/** */` and `/*! */` comments before a class member
and the `///<` comments after one, turns their Doxygen markup into plain
docstring text (Args:, Returns:, Raises: with the exceptions Python sees) and
writes a C++ include with two sorted tables: the texts by "Class::member",
and each class's direct base classes in declaration order, so that a lookup
for the facade or the robot object finds the members of every family.
Nested classes are named "Outer::Inner". Private members are left out.

A header it cannot read, or a comment it cannot place, is skipped with a
note on standard error: the module then lacks that docstring, the build goes
on. The output is deterministic and rewritten only when it changes.
Usage: python3 -P make_docs.py OUTPUT HEADER...
"""
import pathlib
import re
import sys

# What Python raises for the C++ exceptions a comment names (pybind11's
# translations and the module's registered exceptions).
PYTHON_EXCEPTIONS = {
    "std::invalid_argument": "ValueError",
    "std::domain_error": "ValueError",
    "std::length_error": "ValueError",
    "std::range_error": "ValueError",
    "std::out_of_range": "IndexError",
    "std::overflow_error": "OverflowError",
    "std::bad_alloc": "MemoryError",
    "std::filesystem::filesystem_error": "RuntimeError",
    "std::system_error": "RuntimeError",
    "std::runtime_error": "RuntimeError",
    "std::logic_error": "RuntimeError",
    "std::exception": "RuntimeError",
    "vekta::ConnectError": "ConnectError",
    "vekta::KivoError": "KivoError",
    "vekta::web::KivoError": "KivoError",
    "vekta::Error": "RuntimeError",
    "ConnectError": "ConnectError",
    "KivoError": "KivoError",
}
_EXCEPTION_IN_TEXT = re.compile(
    "|".join(re.escape(name) for name in sorted(PYTHON_EXCEPTIONS, key=len, reverse=True) if "::" in name)
    + r"(?![\w:])")

ACCESS_WORDS = ("public", "protected", "private")


def python_exceptions(text):
    """C++ exception names in running text as what Python raises."""
    return _EXCEPTION_IN_TEXT.sub(lambda m: PYTHON_EXCEPTIONS[m.group(0)], text)


# --- comments -> docstring text ------------------------------------------------------------------

_INLINE = re.compile(r"[@\\](?:p|c|a|e|em|b|ref)\s+(\S+)")
_SECTION = re.compile(r"^[@\\](\w+)(?:\[[a-z, ]*\])?\s*(.*)$")


def plain_docstring(lines):
    """Doxygen comment lines (markers removed) as docstring text, or "" when nothing is left."""
    intro, params, returns, raises, notes = [], [], [], [], []
    current = intro
    in_code = False
    for raw in lines:
        line = raw.rstrip()
        stripped = line.strip()
        if in_code:
            if re.match(r"^[@\\]endcode\b", stripped):
                in_code = False
                current = intro
            else:
                current.append("    " + line)
            continue
        m = _SECTION.match(stripped)
        if m:
            command, rest = m.group(1), m.group(2)
            rest = _INLINE.sub(r"\1", rest)
            if command in ("brief", "short", "details"):
                current = intro
                if rest:
                    intro.append(rest)
            elif command == "param":
                name, _, text = rest.partition(" ")
                params.append([f"{name}: {text.strip()}".rstrip(": ") if name else text])
                current = params[-1]
            elif command in ("return", "returns", "result"):
                returns.append([rest])
                current = returns[-1]
            elif command == "retval":
                value, _, text = rest.partition(" ")
                returns.append([f"{value}: {text.strip()}"])
                current = returns[-1]
            elif command in ("throws", "throw", "exception"):
                kind, _, text = rest.partition(" ")
                python_kind = PYTHON_EXCEPTIONS.get(kind, kind)
                raises.append([f"{python_kind}: {text.strip()}".rstrip(": ")])
                current = raises[-1]
            elif command in ("note", "warning", "attention", "remark", "remarks", "pre", "post", "see", "sa",
                             "deprecated", "since"):
                label = {"see": "See also", "sa": "See also", "pre": "Requires", "post": "Afterwards",
                         "remarks": "Note", "remark": "Note", "attention": "Warning"}.get(command, command.title())
                notes.append([f"{label}: {rest}".rstrip()])
                current = notes[-1]
            elif command == "code":
                in_code = True
                current = intro
            elif command in ("tparam", "internal", "private", "cond", "endcond", "file", "ingroup", "addtogroup"):
                current = []  # not for Python readers
            else:
                # An unknown command: its words stay, the command goes.
                current = intro
                if rest:
                    intro.append(rest)
            continue
        if not stripped:
            # A blank line ends a section; the description goes on after it.
            if current is not intro:
                current = intro
            if intro and intro[-1] != "":
                intro.append("")
            continue
        text = _INLINE.sub(r"\1", line)
        if current is intro:
            intro.append(text)
        else:
            current.append(text.strip())

    while intro and intro[-1] == "":
        intro.pop()
    while intro and intro[0] == "":
        intro.pop(0)
    blocks = []
    if intro:
        blocks.append("\n".join(intro))

    def section(title, entries):
        body = []
        for entry in entries:
            first, *more = entry
            body.append("    " + first)
            body.extend("        " + m for m in more)
        blocks.append(title + ":\n" + "\n".join(body))

    if params:
        section("Args", params)
    if returns:
        section("Returns", returns)
    if raises:
        section("Raises", raises)
    for note in notes:
        blocks.append("\n".join(note))
    return python_exceptions("\n\n".join(blocks)).strip()


def comment_lines(comment):
    """The text lines of one comment token, markers removed, common indent removed."""
    if comment.startswith("/*"):
        body = comment[3:-2]
        lines = body.split("\n")
        out = []
        for line in lines:
            line = re.sub(r"^\s*\*(?!/)", "", line)
            out.append(line)
    else:
        out = [re.sub(r"^//[/!]<?", "", comment)]
    while out and not out[0].strip():
        out.pop(0)
    while out and not out[-1].strip():
        out.pop()
    return out


def dedent(lines):
    indents = [len(l) - len(l.lstrip()) for l in lines if l.strip()]
    cut = min(indents) if indents else 0
    return [l[cut:] for l in lines]


# --- headers -> (class, member, comment lines) ---------------------------------------------------

def strip_template_prefix(text):
    """`template <...> rest` -> rest (nested angle brackets allowed)."""
    while True:
        m = re.match(r"\s*template\s*<", text)
        if not m:
            return text
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"<": 1, ">": -1}.get(text[i], 0)
            i += 1
        text = text[i:]


def top_level_split(text, sep):
    """Splits at `sep` outside (), <>, [] and {}."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        if ch in "(<[{":
            depth += 1
        elif ch in ")>]}":
            depth -= 1
        elif ch == sep and depth == 0:
            parts.append(text[start:i])
            start = i + 1
    parts.append(text[start:])
    return parts


def declared_names(statement, class_name):
    """The member names a declaration statement (without its ; or body) declares; [] for none."""
    text = re.sub(r"\[\[.*?\]\]", " ", strip_template_prefix(statement)).strip()
    if not text or re.match(r"(using|friend|static_assert|typedef|enum|namespace)\b", text):
        return []
    # A function: the name before the first top-level parenthesis not in an initializer.
    depth = 0
    for i, ch in enumerate(text):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "=" and depth == 0:
            break  # `type name = value(...)`: a data member
        elif ch == "(" and depth == 0:
            head = text[:i].rstrip()
            if re.search(r"\boperator\b", head) or head.endswith("~" + class_name):
                return []
            m = re.search(r"(~?\w+)$", head)
            if not m or m.group(1).startswith("~"):
                return []
            name = m.group(1)
            if name in ("decltype", "alignas", "noexcept"):
                return []
            return [name]
    # Data members, possibly several in one statement.
    names = []
    for part in top_level_split(text, ","):
        part = re.split(r"[={]", part, maxsplit=1)[0].strip()
        part = re.sub(r"\[[^\]]*\]$", "", part).strip()  # arrays
        m = re.search(r"(\w+)$", part)
        if m and not re.fullmatch(r"(const|volatile|mutable|static|inline|constexpr|int|double|bool)", m.group(1)):
            names.append(m.group(1))
    return names


class Scope:
    def __init__(self, kind, name="", access="public"):
        self.kind = kind      # "namespace", "class", "enum", "body", "other"
        self.name = name      # the class's full name ("Outer::Inner") for classes
        self.access = access


_CLASS_HEAD = re.compile(r"^(?:.*\s)?(class|struct|union)\s+(?:\w+\s+)*?(\w+)\s*(?:final\s*)?(?::(.*))?$", re.S)


def parse_header(text, docs, bases, warn):
    """Adds the member comments of one header to `docs` ({key: [lines]}) and its classes' bases to `bases`."""
    scopes = [Scope("namespace")]
    statement = []          # code of the statement under way
    pending = []            # comment lines waiting for their declaration
    trailing_for_statement = []
    last_keys = []          # keys the last finished declaration gave (for ///< after it)
    i, n = 0, len(text)
    at_line_start = True

    def member_scope():
        return scopes[-1] if scopes[-1].kind == "class" else None

    def add(keys, lines):
        for key in keys:
            if lines:
                docs.setdefault(key, [])
                if docs[key]:
                    docs[key].append("")
                docs[key].extend(lines)

    def finish_declaration(stmt_text):
        nonlocal pending, trailing_for_statement, last_keys
        cls = member_scope()
        keys = []
        if cls and cls.access != "private":
            short = cls.name.split("::")[-1]
            try:
                keys = [f"{cls.name}::{name}" for name in declared_names(stmt_text, short)]
            except Exception as e:  # an odd declaration is skipped, never fatal
                warn(f"cannot read the declaration {stmt_text.strip()[:60]!r}: {e}")
        add(keys, dedent(pending))
        add(keys, dedent(trailing_for_statement))
        last_keys = keys
        pending, trailing_for_statement = [], []

    while i < n:
        ch = text[i]
        # Preprocessor lines (with continuations).
        if at_line_start and ch == "#":
            while i < n and text[i] != "\n":
                i += 2 if text[i] == "\\" else 1
            continue
        if ch == "\n":
            at_line_start = True
            statement.append(ch)
            i += 1
            continue
        if ch in " \t\r":
            statement.append(ch)
            i += 1
            continue
        at_line_start = False
        # Comments.
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            comment = text[i:end]
            i = end
            if scopes[-1].kind == "body":
                continue
            if comment.startswith("///<") or comment.startswith("//!<"):
                if "".join(statement).strip():
                    trailing_for_statement.extend(comment_lines(comment))
                elif last_keys:
                    add(last_keys, comment_lines(comment))
            elif (comment.startswith("///") and not comment.startswith("////")) or comment.startswith("//!"):
                pending.extend(comment_lines(comment))
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            comment = text[i:end]
            i = end
            if scopes[-1].kind == "body":
                continue
            if comment.startswith("/**<") or comment.startswith("/*!<"):
                lines = dedent(comment_lines("/**" + comment[4:]))
                if "".join(statement).strip():
                    trailing_for_statement.extend(lines)
                elif last_keys:
                    add(last_keys, lines)
            elif (comment.startswith("/**") or comment.startswith("/*!")) and comment != "/**/":
                pending.extend(dedent(comment_lines(comment)))
            continue
        # Literals: skipped whole, so their braces and quotes do not count.
        if ch == '"' or ch == "'":
            raw = ch == '"' and re.search(r"\bu?8?R$", "".join(statement[-3:]))
            if raw:
                m = re.match(r'"([^(\s]*)\(', text[i:])
                delim = ")" + (m.group(1) if m else "") + '"'
                end = text.find(delim, i + 1)
                end = n if end < 0 else end + len(delim)
            else:
                end = i + 1
                while end < n and text[end] != ch and text[end] != "\n":
                    end += 2 if text[end] == "\\" else 1
                end += 1
            statement.append(text[i:end] if scopes[-1].kind != "body" else ch + ch)
            i = end
            continue
        i += 1
        if scopes[-1].kind == "body":
            if ch == "{":
                scopes.append(Scope("body"))
            elif ch == "}":
                scopes.pop()
                if scopes[-1].kind != "body":
                    statement = []
            continue
        if ch == "{":
            head = "".join(statement).strip()
            statement = []
            head_no_template = strip_template_prefix(head)
            cm = _CLASS_HEAD.match(head_no_template)
            if re.match(r"(inline\s+)?namespace\b", head_no_template) or head_no_template.startswith('extern "'):
                scopes.append(Scope("namespace"))
                pending = []
            elif re.match(r"enum\b", head_no_template) or re.search(r"\benum\s+(class|struct)?\b", head_no_template):
                scopes.append(Scope("enum"))
                pending = []
            elif cm and "(" not in head_no_template.split(":")[0]:
                outer = member_scope()
                name = f"{outer.name}::{cm.group(2)}" if outer else cm.group(2)
                base_text = cm.group(3) or ""
                for base in top_level_split(base_text, ","):
                    base = re.sub(r"\b(public|protected|private|virtual)\b", " ", base)
                    base = re.sub(r"<.*", "", base).strip()
                    if base:
                        bases.setdefault(name, [])
                        short = base.split("::")[-1]
                        if short not in bases[name]:
                            bases[name].append(short)
                bases.setdefault(name, [])
                if outer is None or outer.access != "private":
                    add([name], dedent(pending))
                pending = []
                scopes.append(Scope("class", name, "private" if cm.group(1) == "class" else "public"))
            elif member_scope() and head:
                # A member with an inline body (or a braced initializer).
                finish_declaration(head)
                scopes.append(Scope("body"))
            else:
                pending = []
                scopes.append(Scope("body"))
            continue
        if ch == "}":
            if len(scopes) > 1:
                scopes.pop()
            statement, pending, trailing_for_statement = [], [], []
            last_keys = []
            continue
        if ch == ";":
            stmt_text = "".join(statement)
            statement = []
            if stmt_text.strip() and scopes[-1].kind == "class":
                finish_declaration(stmt_text)
            elif scopes[-1].kind != "class":
                pending, trailing_for_statement = [], []
            continue
        if ch == ":" and scopes[-1].kind == "class":
            word = "".join(statement).strip()
            if word in ACCESS_WORDS and not text.startswith(":", i):
                scopes[-1].access = word
                statement = []
                continue
        if ch == "," and scopes[-1].kind == "enum":
            statement = []
            continue
        statement.append(ch)


def collect(paths, warn):
    """(docs {key: text}, bases {class: [bases]}) of the headers; unreadable ones are skipped."""
    raw_docs, bases = {}, {}
    for path in sorted(set(paths)):
        try:
            text = pathlib.Path(path).read_text(encoding="utf-8", errors="replace")
            file_docs, file_bases = {}, {}
            parse_header(text, file_docs, file_bases, lambda message: warn(f"{path}: {message}"))
        except Exception as e:  # a header it cannot read adds nothing
            warn(f"{path}: skipped ({type(e).__name__}: {e})")
            continue
        for key, lines in file_docs.items():
            raw_docs.setdefault(key, [])
            if raw_docs[key]:
                raw_docs[key].append("")
            raw_docs[key].extend(lines)
        for cls, names in file_bases.items():
            bases.setdefault(cls, [])
            bases[cls].extend(b for b in names if b not in bases[cls])
    docs = {}
    for key, lines in raw_docs.items():
        try:
            text = plain_docstring(lines)
        except Exception as e:
            warn(f"{key}: comment skipped ({type(e).__name__}: {e})")
            continue
        if text:
            docs[key] = text
    return docs, bases


def lookup(docs, bases, cls, member, seen=None):
    """The text for `member` of `cls` or, depth first in declaration order, of its bases."""
    seen = set() if seen is None else seen
    if cls in seen:
        return None
    seen.add(cls)
    text = docs.get(f"{cls}::{member}")
    if text is not None:
        return text
    for base in bases.get(cls, []):
        text = lookup(docs, bases, base, member, seen)
        if text is not None:
            return text
    return None


def cpp_string(text):
    """A C++ string literal of `text` (UTF-8 bytes, escaped; split at line ends)."""
    out, piece = [], []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch == "\\":
            piece.append("\\\\")
        elif ch == '"':
            piece.append('\\"')
        elif ch == "\n":
            piece.append("\\n")
            out.append("".join(piece))
            piece = []
        elif ch == "?":
            piece.append("\\?")  # no trigraphs
        elif 32 <= byte < 127:
            piece.append(ch)
        else:
            piece.append(f"\\{byte:03o}")
    if piece or not out:
        out.append("".join(piece))
    return "\n        ".join(f'"{p}"' for p in out)


def render(docs, bases):
    lines = ["// Generated by python/make_docs.py from the comments of the headers; do not edit.",
             "// Texts by \"Class::member\" (sorted, for binary search) and each class's direct",
             "// bases in declaration order.", ""]
    keys = sorted(docs)
    lines.append(f"inline constexpr std::array<HeaderDoc, {len(keys)}> kHeaderDocs{{{{")
    for key in keys:
        lines.append(f"    {{{cpp_string(key)},\n        {cpp_string(docs[key])}}},")
    lines.append("}};")
    pairs = [(cls, base) for cls in sorted(bases) for base in bases[cls]]
    lines.append(f"inline constexpr std::array<ClassBase, {len(pairs)}> kClassBases{{{{")
    for cls, base in pairs:
        lines.append(f"    {{{cpp_string(cls)}, {cpp_string(base)}}},")
    lines.append("}};")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) < 2:
        print("usage: make_docs.py OUTPUT HEADER...", file=sys.stderr)
        return 2
    out = pathlib.Path(argv[0])
    docs, bases = collect(argv[1:], lambda message: print(f"make_docs: {message}", file=sys.stderr))
    text = render(docs, bases)
    out.parent.mkdir(parents=True, exist_ok=True)
    if not out.exists() or out.read_text() != text:
        out.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
