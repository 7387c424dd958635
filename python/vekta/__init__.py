"""Client of the Vekta robot-arm controller.

`VektaAPI` is the facade most programs use; `Vekta` is the robot object it
wraps (reach it as `api.arm`). Blocking calls release the interpreter lock and
end with KeyboardInterrupt on Ctrl-C. Results are tuples `(code, value)` or a
code, as each operation's docstring says; argument errors raise ValueError,
unknown keywords TypeError, and connection failures `ConnectError`.

The compiled part lives in `vekta._vekta`; this package re-exports it.
"""
from . import _vekta
from ._vekta import *  # noqa: F401,F403
from ._vekta import __version__

# Helpers of the module's own tests and tools keep their underscore names.
for _name in dir(_vekta):
    if _name.startswith("_") and not _name.startswith("__"):
        globals()[_name] = getattr(_vekta, _name)

# Classes and exceptions show as vekta.X, the name users import them by.
for _name in dir(_vekta):
    _obj = getattr(_vekta, _name)
    if isinstance(_obj, type) and getattr(_obj, "__module__", None) == _vekta.__name__:
        try:
            _obj.__module__ = __name__
        except (AttributeError, TypeError):
            pass
del _name, _obj
