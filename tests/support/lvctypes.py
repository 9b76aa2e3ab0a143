"""UTF-16 text across the C interface, for the ctypes tests."""
import ctypes as C
import time

U16 = C.POINTER(C.c_uint16)


class SYSTEMTIME(C.Structure):
    """The date-time record of the C interface."""
    _fields_ = [(n, C.c_uint16) for n in ("wYear", "wMonth", "wDayOfWeek", "wDay", "wHour", "wMinute", "wSecond",
                                          "wMilliseconds")] + [("dst", C.c_int32)]


def u16(text):
    """A NUL-terminated UTF-16 buffer of text (the pointer keeps it alive)."""
    raw = text.encode("utf-16-le") + b"\0\0"
    return C.cast(C.create_string_buffer(raw, len(raw)), U16)


def text(p):
    """The text at a returned UTF-16 pointer; None for a null one."""
    if not p:
        return None
    n = 0
    while p[n]:
        n += 1
    return bytes(C.string_at(p, 2 * n)).decode("utf-16-le")


def bind(lib, name, restype, *argtypes):
    """The library's function name with its result and argument types set."""
    f = getattr(lib, name)
    f.restype, f.argtypes = restype, list(argtypes)
    return f


def family(lib, prefix, table):
    """A component's functions by name: each (name, restype, argtypes) row
    bound as prefix + name."""
    return {name: bind(lib, prefix + name, restype, *argtypes) for name, restype, argtypes in table}


class Checks:
    """Collects failed comparisons; finish() prints them and exits."""

    def __init__(self):
        self.failures = []

    def __call__(self, what, got, want):
        if got != want:
            self.failures.append(f"{what}: got {got!r}, want {want!r}")

    def finish(self):
        for f in self.failures:
            print("FAIL", f)
        print("ok" if not self.failures else f"{len(self.failures)} failures")
        raise SystemExit(1 if self.failures else 0)


def run_task(lib, task, seconds=60):
    """Runs a task handle (LvTaskU) to its end and disposes of it: its bool
    result, or None when it could not start or did not finish in time."""
    t = family(lib, "LvTaskU_", [
        ("RunW", C.c_bool, (C.c_void_p,)), ("getFinishedW", C.c_bool, (C.c_void_p,)),
        ("GetResultBoolW", C.c_bool, (C.c_void_p,)), ("DisposeW", None, (C.c_void_p,)),
    ])
    result = None
    if t["RunW"](task):
        end = time.time() + seconds
        while not t["getFinishedW"](task) and time.time() < end:
            time.sleep(0.01)
        if t["getFinishedW"](task):
            result = t["GetResultBoolW"](task)
    t["DisposeW"](task)
    return result


class ByteData:
    """The LvByteData functions of the ctypes tests (a handle is a c_void_p)."""

    def __init__(self, lib):
        h = C.c_void_p
        self.create = bind(lib, "LvByteData_CreateA", h)
        self.dispose = bind(lib, "LvByteData_DisposeA", None, h)
        self.size = bind(lib, "LvByteData_getSize", C.c_int, h)
        self.append = bind(lib, "LvByteData_appendStr", C.c_int, h, C.c_char_p)
        self._data = bind(lib, "LvByteData_getData", h, h)

    def contents(self, b):
        """The bytes the handle holds."""
        n = self.size(b)
        return C.string_at(self._data(b), n) if n else b""
