#!/usr/bin/env python3
"""Generates the public layers of a component from its member list.

usage: lvgen.py MEMBERS.api --include-dir DIR --source-dir DIR

From one member list (src/<folder>/LvXxxU.api) it writes four files:
  DIR/lumvek/LvXxxU.h     the public C++ wrapper class
  DIR/lumvek/C_LvXxxU.h   the C declarations (plain C, extern "C")
  SRC/LvXxxU.cpp          the wrapper bodies
  SRC/dsoLvXxxU.cpp       the exported C functions
Everything a member kind needs beyond forwarding (null guards, the
LastMethodSuccess rules, the result ring, argument conversion, the event
router) lives in src/frame/LvWrapperSupport.h; the generated code only names
the helper of each kind.

Member list syntax
------------------
One declaration per line; '#' starts a comment; blank lines are ignored.

  class LvXxxU : ClsXxx folder/ClsXxx.h
      First line: the wrapper, its component class and the component's header.
  uses LvYyyU folder/ClsYyy.h
      Another component whose wrapper a member of this class returns
      (object members need it, so a failed hand-over can release it).
  above LvYyyU
      The wrapper of a component of a higher folder, taken as an argument
      (before the members that take it). The component receives it as its
      ClsBase (ClsBase&, or ClsBase* when optional) and reads it through a
      service that the higher folder registers; the wrapper bodies include
      only its public header.
  events FORM
      The class raises events of one form: base, ftp, http, zip, tar, durevoz
      or sftp. Adds put/get_EventCallbackObject, the constructor taking the
      owns-event-object flag, and the C functions Create2W,
      setupReturnedObjCb and one setFn...W per event of the form.

  property TYPE Name        get_Name and put_Name
  readonly TYPE Name        get_Name only
      TYPE: bool, int, uint (0 from C with a null handle), int64, string or
      systime. A string
      property is read into a caller's LvString (get_Name) or from the
      result ring (name), and set from UTF-16 text; a systime property fills
      a caller's SYSTEMTIME (get_Name(SYSTEMTIME&), a null-guarded pointer in
      C) and is set from one (put_Name(const SYSTEMTIME&); a null pointer
      from C changes nothing). The component has get_Name/put_Name with the same types (XString&
      for string, SYSTEMTIME& for systime).

  method RESULT Name(ARGS)  reports success: LastMethodSuccess false before,
                            the result after
      RESULT: bool; string (fills a caller's LvString, added as the last
      argument, and has a lower-case form returning a ring pointer); bytes
      (fills a caller's LvByteData, added last); uint (a number whose
      failure value has every bit set: LastMethodSuccess true for any
      other; 0 from C with a null handle; not async); int64 (a size or
      count whose failure is negative: LastMethodSuccess true for 0 or
      more; -1 from C with a null handle; not async); int (the same as
      an int; its task records the number as a status, succeeded when 0
      or more).
  object LvYyyU Name(ARGS)  returns a new wrapper; LastMethodSuccess true
                            only when one is returned
  void Name(ARGS)           LastMethodSuccess true, nothing returned
  query TYPE Name(ARGS)     counts, tests and typed values; LastMethodSuccess
                            untouched; TYPE: bool, int, uint, int64 or double
                            (uint: uint32_t in the class; the C function
                            returns the same 32 bits as its int result, 0 with
                            a null handle; double: 0.0 with a null handle);
                            also string, LvYyyU and void, which behave as a
                            string method, an object member and a void member
                            that leave LastMethodSuccess untouched. Without a
                            live component the wrapper gives what the C
                            function gives with a null handle.
  async MEMBER              any method, object, void, query or value line preceded by
                            "async" also gets NameAsync: it packs the
                            arguments into a task (text and raw copied,
                            uint carried as the int of its 32 bits, bytes
                            taken over from the caller's LvByteData,
                            wrappers held; no string, double or record;
                            query results bool, int or int64 only; value
                            results also uint, as the int result's 32 bits) and
                            returns an LvTaskU that the caller runs and
                            disposes. The task's
                            dispatcher fn_<short>_<name> calls the same
                            component method with the task's event sink as
                            progress and records the result; <short> is the
                            component's name without Cls, lower-cased.
  taskcaller                LoadTaskCaller(LvTaskU&): the wrapper adopts the
                            component that ran a task, when it is of its kind
  taskresult                LoadTaskResult(LvTaskU&): the same with a task's
                            object result
  value TYPE Name(ARGS)     a value that reports no success of its own:
                            LastMethodSuccess false before the call and left
                            so; TYPE: bool, int, uint, int64 or pointer (a
                            const unsigned char* into the component, not a
                            copy; null from C with a null handle)
  negative-fails MEMBER     an async int query whose negative result is a
                            failure: its task records the number as a status
                            (succeeded when 0 or more), so the task's outcome
                            is the method's own, not LastMethodSuccess
  cpp-only MEMBER           the member is in the wrapper class only, without
                            a C function
  windows-only MEMBER       the member (a property too) exists in the Windows
                            build only: its wrapper declarations, bodies and C
                            functions stand inside #ifdef _WIN32
  appends MEMBER            a string method that adds its text to what the
                            caller's LvString holds; every other one empties
                            the holder first and fills it
  c-void MEMBER             the C function returns nothing (the wrapper keeps
                            its result); for bool and number results
  MEMBER = ImplName         the wrapper member calls the component's ImplName
                            (a second public name for one component member)
  linux-only                the component exists in the Linux build only: every
                            generated file is empty when _WIN32 is defined,
                            so the Windows library has neither its wrapper
                            class nor its C functions
  windows-only              the component exists in the Windows build only:
                            every generated file is empty unless _WIN32 is
                            defined
  c-common MEMBER...        only these common members (LastErrorText,
                            LastErrorXml, LastErrorHtml, SaveLastError,
                            DebugLogFilePath, LastMethodSuccess,
                            VerboseLogging, Version) get C functions; the
                            wrapper class keeps them all through its base.
                            Without this line every one has its C functions.

  #: TEXT                    a comment line of this form just above a member
                            gives it a short text: the generated headers put
                            it, with what the member's kind means for the
                            caller, in the one-line comment above each of the
                            member's declarations (a member without one gets
                            the kind's line alone)

  ARGS is a comma-separated list of "TYPE name", or "secret text name" for a
  text that is a secret (a password, a passphrase): the wrapper's copy is
  wiped after the call, and an Async form keeps it encrypted in the task
  until the method runs. A text argument of an async member named like a
  secret (password, passphrase, secret, pw) must be marked so. "copied
  LvYyyU name" is a wrapper whose Async form gives the task a copy of the
  component as it is at the call (lvw::pushSnapshot, through the
  component's snapshot()), so that later changes by the caller do not
  reach the task. The kinds:
      text       UTF-16 text (const uint16_t*; null is the empty text)
      textview   the same, borrowed for the call rather than copied: the
                 component converts the caller's text where it lies (for
                 members that read a whole document; not async)
      int, int64, bool, double
      uint       an unsigned 32-bit number (uint32_t in C and in the class)
      string     a caller's LvString, read or filled (null-guarded in C)
      bytes      a caller's LvByteData, read or filled (null-guarded in C)
      raw        a byte pointer and an int length, borrowed for the call
      systime, tm, filetime
                 a caller's SYSTEMTIME, struct tm or FILETIME record, read or
                 filled (a reference in the class, a null-guarded pointer in
                 C; the records are those of lumvek/LvTimeRecords.h)
      LvYyyU     another wrapper, required (null-guarded in C)
      LvYyyU?    another wrapper, optional (null means none)
      progress   (no name) the call's event sink; only in event classes
      result     (no name) where the component takes the result holder of
                 a string or bytes method, when not last

  The component method receives the arguments in order, converted: text and
  string as XString&, textview as const Utf16View& (frame/Utf16View.h),
  bytes and raw as DataBuffer&, a wrapper as its component (ClsYyy& or
  ClsYyy*), progress as ProgressEvent*, a record as the caller's record;
  then the result holder of a string or bytes method (XString& or
  DataBuffer&).

  Lower-case names: the first letter lower-cased. A name that would clash
  with a common C function gets the prefix lv_ in the class (LOWER_CLASH);
  a string method named Get... also has an alias without Get in the class.
"""

import argparse
import os
import re
import sys

# The progress events, each with the callback that every UTF-16 event
# interface gives it, are listed once, in the sink's event list.
EVENT_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                          "src", "platform", "ProgressEventList.h")
EVENT_RE = re.compile(r"X\((pev\w+), \([^()]*\), \([^()]*\), \(([^()]*)\)\)")


def event_callbacks(path=EVENT_LIST):
    """{form: [callback, ...]} from the event list; "base" is every form's."""
    with open(path) as f:
        text = f.read()
    callbacks = {}
    for m in EVENT_RE.finditer(text):
        for pair in filter(None, (p.strip() for p in m.group(2).split(","))):
            form, name = pair.split()
            callbacks.setdefault(form, []).append(name)
    if "base" not in callbacks:
        raise SystemExit(f"lvgen: no progress events in {path}")
    return callbacks


def event_forms():
    """Forms of event interfaces: interface, callback kind, C router, and the
    events that have a C setter, in the order the routers declare them."""
    forms = {
        "base": ("LvBaseProgressU", 21, "DsoBaseProgressU"),
        "ftp": ("LvFtp2ProgressU", 22, "DsoFtp2ProgressU"),
        "http": ("LvHttpProgressU", 23, "DsoHttpProgressU"),
        "zip": ("LvZipProgressU", 24, "DsoZipProgressU"),
        "tar": ("LvTarProgressU", 25, "DsoTarProgressU"),
        "durevoz": ("LvDureVozProgressU", 26, "DsoDureVozProgressU"),
        "sftp": ("LvSFtpProgressU", 27, "DsoSFtpProgressU"),
    }
    callbacks = event_callbacks()
    return {form: (iface, kind, router, sorted(set(callbacks["base"]) | set(callbacks.get(form, []))))
            for form, (iface, kind, router) in forms.items()}


EVENT_FORMS = event_forms()

# Lower-case member names that would shadow a common C library or socket
# function in application code.
LOWER_CLASH = {"accept", "bind", "close", "connect", "from", "listen", "read", "recv",
               "select", "send", "socket", "write", "to", "delete", "remove", "rename",
               "time", "open", "signal", "abort", "exit", "free", "random", "stat"}

# Names the generated bodies use for their own variables.
RESERVED_NAMES = {"c", "s", "h", "t", "outStr", "outBytes", "events", "impl"}

PROPERTY_TYPES = ("bool", "int", "uint", "int64", "string", "systime")
QUERY_TYPES = ("bool", "int", "uint", "int64", "double")
# Results of a query that follow another kind's shape (a wrapper class too).
QUERY_SHAPES = ("string", "void")
VALUE_TYPES = ("bool", "int", "uint", "int64", "pointer")
# Argument kinds that are a caller's date record.
RECORD_ARGS = ("systime", "tm", "filetime")
# Query results that a task records, and the argument kinds it can pack.
TASK_QUERY_RESULTS = ("bool", "int", "int64")
# A uint value travels as the int result's 32 bits, as its C function gives it.
TASK_VALUE_RESULTS = ("bool", "int", "uint", "int64")
TASK_ARGS = ("text", "int", "uint", "int64", "bool", "string", "bytes", "raw", "wrapper",
             "optwrapper", "progress", "result")
# Arguments the caller does not pass: the component receives them.
HIDDEN_ARGS = ("progress", "result")
# The common members of every wrapper (LvUtf16Base) that have C functions.
COMMON_MEMBERS = ("LastErrorText", "LastErrorXml", "LastErrorHtml", "SaveLastError",
                  "DebugLogFilePath", "LastMethodSuccess", "VerboseLogging", "Version")
METHOD_RESULTS = ("bool", "string", "bytes", "uint", "int", "int64")
WRAPPER_RE = re.compile(r"^Lv[A-Za-z0-9_]*U\??$")
# The argument names that say a text is a secret.
SECRET_NAME_RE = re.compile(r"(?i:password|passphrase|secret)|^pw$|Pw$")
NAME_RE = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class ApiError(Exception):
    pass


class Arg:
    def __init__(self, kind, name, wrapper=None, secret=False, copied=False):
        self.copied = copied      # a wrapper whose task gets a snapshot of the component
        self.kind = kind          # text textview int uint int64 bool double string bytes raw
                                  # wrapper optwrapper progress systime tm filetime
        self.name = name
        self.secret = secret      # a text that is wiped and, in a task, kept encrypted
        self.wrapper = wrapper    # wrapper class for wrapper kinds
        self.impl = None          # the component class the component receives


class Member:
    def __init__(self, kind, name, result, args, line, is_async=False, cpp_only=False,
                 c_void=False, impl_name=None, negative_fails=False, windows_only=False, appends=False):
        self.kind = kind          # property readonly method object void query value
        self.name = name
        self.result = result
        self.args = args
        self.line = line
        self.is_async = is_async
        self.cpp_only = cpp_only  # no C function
        self.c_void = c_void      # the C function drops the result
        self.impl_name = impl_name or name  # the component member it calls
        self.negative_fails = negative_fails  # a task records n >= 0 as success
        self.windows_only = windows_only  # inside #ifdef _WIN32 everywhere
        self.appends = appends    # a string method that adds to the caller's holder
        self.doc = None           # the "#:" text above it, if any

    def shape(self):
        """What the member hands back: string, bytes, object, void or scalar."""
        if self.kind == "object" or (self.kind == "query" and WRAPPER_RE.match(self.result)):
            return "object"
        if self.kind in ("method", "query") and self.result in ("string", "bytes"):
            return self.result
        return "void" if self.result == "void" else "scalar"


class Api:
    def __init__(self):
        self.wrapper = None
        self.impl = None
        self.impl_header = None
        self.events = None
        self.uses = {}            # wrapper -> component header
        self.above = set()        # wrappers of higher folders' components
        self.members = []
        self.task_caller = False
        self.task_result = False
        self.c_common = COMMON_MEMBERS
        self.linux_only = False   # no wrapper class nor C functions on Windows
        self.windows_only = False  # no wrapper class nor C functions elsewhere

    def uses_tasks(self):
        return self.task_caller or self.task_result or any(m.is_async for m in self.members)

    def uses_records(self):
        return any(a.kind in RECORD_ARGS for m in self.members for a in m.args) or \
            any(m.result == "systime" for m in self.members if m.kind in ("property", "readonly"))


def parse_args(text, api, where):
    args = []
    text = text.strip()
    if not text:
        return args
    for part in text.split(","):
        words = part.split()
        if words == ["progress"]:
            if not api.events:
                raise ApiError(f"{where}: 'progress' needs an 'events' line")
            args.append(Arg("progress", "progress"))
            continue
        if words == ["result"]:
            args.append(Arg("result", "result"))
            continue
        copied = words[:1] == ["copied"]
        if copied:
            words = words[1:]
            if len(words) != 2 or not WRAPPER_RE.match(words[0]) or words[0].endswith("?"):
                raise ApiError(f"{where}: only a required wrapper argument can be copied")
        secret = words[:1] == ["secret"]
        if secret:
            words = words[1:]
            if words[:1] != ["text"]:
                raise ApiError(f"{where}: only a text argument can be a secret")
        if len(words) != 2 or not NAME_RE.match(words[1]):
            raise ApiError(f"{where}: bad argument '{part.strip()}'")
        typ, name = words
        if name in RESERVED_NAMES:
            raise ApiError(f"{where}: '{name}' is a name the generated code uses")
        if typ in ("text", "textview", "int", "uint", "int64", "bool", "double", "string", "bytes",
                   "raw") \
                or typ in RECORD_ARGS:
            args.append(Arg(typ, name, secret=secret))
        elif WRAPPER_RE.match(typ):
            if typ.endswith("?"):
                args.append(Arg("optwrapper", name, typ[:-1]))
            else:
                args.append(Arg("wrapper", name, typ, copied=copied))
            w = args[-1].wrapper
            args[-1].impl = "ClsBase" if w in api.above else impl_of_wrapper(w)
        else:
            raise ApiError(f"{where}: unknown argument type '{typ}'")
    names = [a.name for a in args]
    if len(set(names)) != len(names):
        raise ApiError(f"{where}: repeated argument name")
    return args


MEMBER_RE = re.compile(r"^(\w+)\s+(?:(\S+)\s+)?(\w+)\s*(?:\((.*)\))?\s*(?:=\s*(\w+))?\s*$")
MODIFIERS = ("appends", "async", "cpp-only", "c-void", "negative-fails", "windows-only")


def parse(path):
    api = Api()
    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    doc = []
    for number, raw in enumerate(lines, 1):
        where = f"{path}:{number}"
        if raw.strip().startswith("#:"):
            doc.append(raw.strip()[2:].strip())
            continue
        line = raw.split("#", 1)[0].strip()
        if not line:
            doc = []
            continue
        if api.wrapper is None:
            m = re.match(r"^class\s+(Lv\w+U)\s*:\s*(\w+)\s+(\S+\.h)$", line)
            if not m:
                raise ApiError(f"{where}: expected 'class LvXxxU : ClsXxx folder/ClsXxx.h'")
            api.wrapper, api.impl, api.impl_header = m.groups()
            continue
        if line.startswith("uses"):
            m = re.match(r"^uses\s+(Lv\w+U)\s+(\S+\.h)$", line)
            if not m:
                raise ApiError(f"{where}: expected 'uses LvYyyU folder/ClsYyy.h'")
            api.uses[m.group(1)] = m.group(2)
            continue
        if line.startswith("above"):
            m = re.match(r"^above\s+(Lv\w+U)$", line)
            if not m:
                raise ApiError(f"{where}: expected 'above LvYyyU'")
            if api.members:
                raise ApiError(f"{where}: 'above' must come before the members")
            api.above.add(m.group(1))
            continue
        if line.startswith("events"):
            words = line.split()
            if len(words) != 2 or words[1] not in EVENT_FORMS:
                raise ApiError(f"{where}: events takes one of {', '.join(EVENT_FORMS)}")
            if api.members:
                raise ApiError(f"{where}: 'events' must come before the members")
            api.events = words[1]
            continue
        if line.startswith("c-common"):
            names = line.split()[1:]
            unknown = [n for n in names if n not in COMMON_MEMBERS]
            if not names or unknown:
                raise ApiError(f"{where}: c-common takes names of {', '.join(COMMON_MEMBERS)}")
            api.c_common = tuple(names)
            continue
        if line == "linux-only":
            api.linux_only = True
            continue
        if line == "windows-only":
            api.windows_only = True
            continue
        if line in ("taskcaller", "taskresult"):
            if line == "taskcaller":
                api.task_caller = True
            else:
                api.task_result = True
            continue
        modifiers = set()
        while line.split(None, 1)[0] in MODIFIERS and " " in line:
            word, line = line.split(None, 1)
            modifiers.add(word)
        is_async = "async" in modifiers
        m = MEMBER_RE.match(line)
        if not m:
            raise ApiError(f"{where}: cannot read '{line}'")
        kind, result, name, argtext, impl_name = m.groups()
        if is_async and kind not in ("method", "object", "void", "query", "value"):
            raise ApiError(f"{where}: only method, object, void, query and value members can be async")
        if kind == "void" and result is None:
            result = "void"
        if kind in ("property", "readonly"):
            if argtext is not None or result not in PROPERTY_TYPES:
                raise ApiError(f"{where}: {kind} TYPE Name, TYPE one of {PROPERTY_TYPES}")
            args = []
        else:
            if argtext is None:
                raise ApiError(f"{where}: a method needs an argument list")
            args = parse_args(argtext, api, where)
            if kind == "method" and result not in METHOD_RESULTS:
                raise ApiError(f"{where}: method RESULT one of {METHOD_RESULTS}")
            elif kind == "query" and not (result in QUERY_TYPES + QUERY_SHAPES
                                          or (result and WRAPPER_RE.match(result)
                                              and not result.endswith("?"))):
                raise ApiError(f"{where}: query TYPE one of {QUERY_TYPES + QUERY_SHAPES} "
                               "or a wrapper class")
            elif kind == "value" and result not in VALUE_TYPES:
                raise ApiError(f"{where}: value TYPE one of {VALUE_TYPES}")
            elif kind == "object" and not (result and WRAPPER_RE.match(result)
                                            and not result.endswith("?")):
                raise ApiError(f"{where}: object LvYyyU Name(...)")
            elif kind == "void" and result != "void":
                raise ApiError(f"{where}: void Name(...)")
            elif kind not in ("method", "query", "object", "void", "value"):
                raise ApiError(f"{where}: unknown member kind '{kind}'")
        if kind in ("property", "readonly") and (modifiers - {"windows-only"} or impl_name):
            raise ApiError(f"{where}: a property takes no modifier but windows-only, and no '= ImplName'")
        mem = Member(kind, name, result, args, number, is_async, "cpp-only" in modifiers,
                     "c-void" in modifiers, impl_name, "negative-fails" in modifiers,
                     "windows-only" in modifiers, "appends" in modifiers)
        if mem.appends and mem.shape() != "string":
            raise ApiError(f"{where}: appends is for string methods")
        if mem.negative_fails and not (is_async and kind == "query" and result == "int"):
            raise ApiError(f"{where}: negative-fails is for async int queries")
        if mem.shape() == "object" and result != api.wrapper and result not in api.uses:
            raise ApiError(f"{where}: {result} needs a 'uses' line")
        if mem.c_void and (mem.cpp_only or mem.shape() != "scalar" or kind == "value"
                           and result == "pointer"):
            raise ApiError(f"{where}: c-void is for C functions with a bool or number result")
        if is_async and kind == "method" and result in ("uint", "int64"):
            raise ApiError(f"{where}: a task has no {result} method result")
        if is_async and kind == "query" and result not in TASK_QUERY_RESULTS:
            raise ApiError(f"{where}: a task has no {result} result")
        if is_async and kind == "value" and result not in TASK_VALUE_RESULTS:
            raise ApiError(f"{where}: a task has no {result} result")
        if is_async and any(a.kind not in TASK_ARGS for a in args):
            raise ApiError(f"{where}: a task cannot carry a record, a double or a textview")
        if is_async and any(a.kind == "string" for a in args):
            raise ApiError(f"{where}: an async member cannot take a caller's LvString")
        unmarked = [a.name for a in args if a.kind == "text" and not a.secret and SECRET_NAME_RE.search(a.name)]
        if is_async and unmarked:
            raise ApiError(f"{where}: '{unmarked[0]}' is named as a secret: mark it 'secret text'")
        if any(mem.name == name for mem in api.members):
            raise ApiError(f"{where}: '{name}' declared twice")
        if is_async and any(mem.name == name + "Async" for mem in api.members):
            raise ApiError(f"{where}: '{name}Async' declared twice")
        if any(a.kind == "result" for a in args) and mem.shape() not in ("string", "bytes"):
            raise ApiError(f"{where}: 'result' is for string and bytes methods")
        mem.doc = " ".join(doc) or None
        doc = []
        api.members.append(mem)
    if api.wrapper is None:
        raise ApiError(f"{path}: no class line")
    return api


# ---- naming ----

def lower_name(name):
    return name[0].lower() + name[1:]


def class_lower_name(name):
    low = lower_name(name)
    return "lv_" + low if low in LOWER_CLASH else low


def get_alias(name):
    """The lower-case alias without Get, or None."""
    if name.startswith("Get") and len(name) > 3 and name[3].isupper():
        return class_lower_name(name[3:])
    return None


def wrappers_used(api):
    used = set()
    for mem in api.members:
        if mem.shape() == "object":
            used.add(mem.result)
        for a in mem.args:
            if a.wrapper:
                used.add(a.wrapper)
    if api.uses_tasks():
        used.add("LvTaskU")
    used.discard(api.wrapper)
    return sorted(used)


def impl_of_wrapper(wrapper):
    # LvXmlU -> ClsXml: every wrapper is named after its component.
    return "Cls" + wrapper[2:-1]


# ---- C++ wrapper declarations ----

CPP_ARG = {"text": "const uint16_t* {n}", "textview": "const uint16_t* {n}", "int": "int {n}",
           "uint": "uint32_t {n}", "int64": "int64_t {n}", "bool": "bool {n}", "double": "double {n}",
           "string": "LvString& {n}", "bytes": "LvByteData& {n}",
           "raw": "const void* {n}, int {n}Length",
           "systime": "SYSTEMTIME& {n}", "tm": "struct tm& {n}", "filetime": "FILETIME& {n}"}
CPP_VALUE = {"bool": "bool", "int": "int", "uint": "uint32_t", "int64": "int64_t",
             "double": "double", "pointer": "const unsigned char*"}


def cpp_params(args):
    out = []
    for a in args:
        if a.kind in HIDDEN_ARGS:
            continue
        if a.kind == "wrapper":
            out.append(f"{a.wrapper}& {a.name}")
        elif a.kind == "optwrapper":
            out.append(f"{a.wrapper}* {a.name}")
        else:
            out.append(CPP_ARG[a.kind].format(n=a.name))
    return out


def cpp_call_args(args):
    out = []
    for a in args:
        if a.kind in HIDDEN_ARGS:
            continue
        out.append(f"{a.name}, {a.name}Length" if a.kind == "raw" else a.name)
    return out


# ---- the one-line comment of each declaration ----

RING = "from the result ring (valid until ten more ring results of this object)"


def doc_line(mem, form):
    """What one declaration of a member does, for a caller: the member's own
    text (if its member list gives one), then what its kind means. form:
    get, put, ring (a string from the result ring), or async; None for the
    member's main call."""
    n, shape = mem.name, mem.shape()
    if form == "get":
        what = {"string": f"Copies {n} into out.", "systime": f"Copies {n} into out."}.get(
            mem.result, f"Reads {n}.")
    elif form == "put":
        what = f"Sets {n}."
    elif form == "ring" and mem.kind in ("property", "readonly"):
        what = f"{n} {RING}."
    elif form == "ring":
        what = f"The text {RING}; null on failure."
    elif form == "async":
        what = (f"A task that runs {n} in the background; the caller starts it (Run) "
                "and disposes it.")
    elif shape == "string":
        what = "Fills outStr; false on failure (LastErrorText says why)."
    elif shape == "bytes":
        what = "Fills outBytes; false on failure (LastErrorText says why)."
    elif shape == "object":
        what = f"A new {mem.result} that the caller disposes; null on failure."
    elif shape == "void":
        what = "Sets LastMethodSuccess."
    elif mem.kind == "method" and mem.result == "uint":
        what = "0xFFFFFFFF on failure (LastErrorText says why)."
    elif mem.kind == "method" and mem.result in ("int", "int64"):
        what = "Negative on failure (LastErrorText says why)."
    elif mem.kind == "method":
        what = "False on failure (LastErrorText says why)."
    elif mem.kind == "value" and mem.result == "pointer":
        what = "Points into the object, valid until its next call; no success of its own."
    elif mem.kind == "value":
        what = "Reports no success of its own (LastMethodSuccess stays false)."
    else:
        what = "Leaves LastMethodSuccess as it was."
    if mem.doc:
        return f"{mem.doc} {what}"
    return what if form in ("get", "put", "ring", "async") else f"{n}: {what[0].lower()}{what[1:]}"


def wrapper_decls(api):
    """The member declarations of the wrapper class, each after its comment."""
    d = []
    for mem in api.members:
        lines = []
        for form, decl in member_decls(api, mem):
            lines += [f"// {doc_line(mem, form)}", decl]
        d += windows_guarded(mem.windows_only, lines)
    if api.task_caller:
        d += ["// Adopts the object that ran the task, when it is of this class.",
              "bool LoadTaskCaller(LvTaskU& task);"]
    if api.task_result:
        d += ["// Adopts the object the task returned, when it is of this class.",
              "bool LoadTaskResult(LvTaskU& task);"]
    return d


def member_decls(api, mem):
    """(form, declaration) of each wrapper member that one member line makes."""
    d = []
    n = mem.name
    if mem.kind in ("property", "readonly"):
        if mem.result == "string":
            d.append(("get", f"void get_{n}(LvString& out);"))
            d.append(("ring", f"const uint16_t* {class_lower_name(n)}();"))
            if mem.kind == "property":
                d.append(("put", f"void put_{n}(const uint16_t* value);"))
        elif mem.result == "systime":
            d.append(("get", f"void get_{n}(SYSTEMTIME& out);"))
            if mem.kind == "property":
                d.append(("put", f"void put_{n}(const SYSTEMTIME& value);"))
        else:
            t = CPP_VALUE[mem.result]
            d.append(("get", f"{t} get_{n}();"))
            if mem.kind == "property":
                d.append(("put", f"void put_{n}({t} value);"))
        return d
    params = cpp_params(mem.args)
    shape = mem.shape()
    if shape == "string":
        d.append((None, f"bool {n}({', '.join(params + ['LvString& outStr'])});"))
        d.append(("ring", f"const uint16_t* {class_lower_name(n)}({', '.join(params)});"))
        alias = get_alias(n)
        if alias:
            d.append(("ring", f"const uint16_t* {alias}({', '.join(params)});"))
    elif shape == "bytes":
        d.append((None, f"bool {n}({', '.join(params + ['LvByteData& outBytes'])});"))
    elif shape == "object":
        d.append((None, f"{mem.result}* {n}({', '.join(params)});"))
    elif shape == "void":
        d.append((None, f"void {n}({', '.join(params)});"))
    elif mem.kind == "method" and mem.result == "bool":
        d.append((None, f"bool {n}({', '.join(params)});"))
    else:
        d.append((None, f"{CPP_VALUE[mem.result]} {n}({', '.join(params)});"))
    if mem.is_async:
        d.append(("async", f"LvTaskU* {n}Async({', '.join(params)});"))
    return d


def gen_wrapper_header(api):
    w, impl = api.wrapper, api.impl
    base = "LvClassWithCallbacksU" if api.events else "LvUtf16Base"
    out = [f"// {w}: the public wrapper of one component. Generated from {w}.api; do not edit.",
           "#pragma once", "", "#include <stdint.h>", "",
           f'#include "lumvek/{base}.h"']
    if api.events:
        out.append(f'#include "lumvek/{EVENT_FORMS[api.events][0]}.h"')
    if api.uses_records():
        out.append('#include "lumvek/LvTimeRecords.h"')
    out += ["", "class LvByteData;", "class LvString;", f"class {impl};"]
    if api.uses_records():
        out.append("struct tm;")
    for other in wrappers_used(api):
        out.append(f"class {other};")
    out += ["", f"class LV_EXPORT {w} : public {base} {{", "public:", f"    {w}();"]
    if api.events:
        out.append(f"    // With ownsEventObject, the registered event object is deleted with the wrapper.")
        out.append(f"    explicit {w}(bool ownsEventObject);")
    out += [f"    // Takes over the reference the caller holds on impl (used by the library).",
            f"    explicit {w}({impl}* impl);",
            f"    ~{w}() override;",
            f"    {w}(const {w}&) = delete;",
            f"    {w}& operator=(const {w}&) = delete;", "",
            f"    // Null when memory runs out.",
            f"    static {w}* createNew();"]
    if api.events:
        out.append(f"    static {w}* createNew(bool ownsEventObject);")
    out += [f"    // Releases the current component and adopts impl with its reference.",
            f"    void inject({impl}* impl);"]
    if api.events:
        iface = EVENT_FORMS[api.events][0]
        out += ["", f"    {iface}* get_EventCallbackObject() const;",
                f"    void put_EventCallbackObject({iface}* progress);"]
    decls = wrapper_decls(api)
    if decls:
        out.append("")
        out += [d if d.startswith("#") else "    " + d for d in decls]
    out += ["", "private:", f"    {impl}* impl() const;", "};", ""]
    return "\n".join(out)


# ---- C declarations ----

C_ARG = {"text": "const uint16_t* {n}", "textview": "const uint16_t* {n}", "int": "int {n}",
         "uint": "uint32_t {n}", "int64": "int64_t {n}", "bool": "int {n}", "double": "double {n}",
         "string": "LvString* {n}", "bytes": "LvByteData* {n}",
         "raw": "const void* {n}, int {n}Length",
         "systime": "SYSTEMTIME* {n}", "tm": "struct tm* {n}", "filetime": "FILETIME* {n}"}
# Argument kinds a C function takes by pointer, tests and hands on as a
# reference.
C_BY_REFERENCE = ("string", "bytes", "wrapper") + RECORD_ARGS


def c_params(args):
    out = []
    for a in args:
        if a.kind in HIDDEN_ARGS:
            continue
        if a.kind in ("wrapper", "optwrapper"):
            out.append(f"{a.wrapper}* {a.name}")
        else:
            out.append(C_ARG[a.kind].format(n=a.name))
    return out


def c_guard(args, extra=()):
    """The pointers a C function tests besides the handle."""
    names = [a.name for a in args if a.kind in C_BY_REFERENCE]
    return names + list(extra)


def c_forward_args(args):
    """Arguments as the C function hands them to the wrapper."""
    out = []
    for a in args:
        if a.kind in HIDDEN_ARGS:
            continue
        if a.kind in C_BY_REFERENCE:
            out.append(f"*{a.name}")
        elif a.kind == "bool":
            out.append(f"{a.name} != 0")
        elif a.kind == "raw":
            out.append(f"{a.name}, {a.name}Length")
        else:
            out.append(a.name)
    return out


class CFunction:
    def __init__(self, ret, name, params, guards, body, neutral, doc=None):
        self.ret, self.name, self.params = ret, name, params
        self.guards, self.body, self.neutral = guards, body, neutral
        self.doc = doc            # its one-line comment in the C header
        self.windows_only = False  # inside #ifdef _WIN32


def windows_guarded(on, lines):
    """The lines, inside #ifdef _WIN32 when on (a Windows-only member)."""
    return ["#ifdef _WIN32"] + lines + ["#endif"] if on and lines else lines


# An unsigned 32-bit result leaves the C function as the same bits in an int.
C_VALUE = {"bool": "bool", "int": "int", "uint": "int", "int64": "int64_t",
           "double": "double", "pointer": "const unsigned char*"}
NEUTRAL = {"bool": "false", "int": "-1", "uint": "0", "int64": "-1", "double": "0.0",
           "pointer": "nullptr"}


def c_result(result, call):
    return f"static_cast<int>({call})" if result == "uint" else call


def common_c_functions(api):
    """Create, dispose and the C functions of the common members (LvUtf16Base)
    that the class exports."""
    w = api.wrapper
    h = f"{w}* h"
    members = {}
    for which in ("Text", "Xml", "Html"):
        members[f"LastError{which}"] = [
            CFunction("void", f"getLastError{which}W", [h, "LvString* out"], ["out"],
                      f"h->LastError{which}(*out)", None),
            CFunction("const uint16_t*", f"lastError{which}W", [h], [],
                      f"h->lastError{which}()", "nullptr")]
    members["SaveLastError"] = [
        CFunction("bool", "SaveLastErrorW", [h, "const uint16_t* path"], [],
                  "h->SaveLastError(path)", "false")]
    members["DebugLogFilePath"] = [
        CFunction("void", "getDebugLogFilePathW", [h, "LvString* out"], ["out"],
                  "h->get_DebugLogFilePath(*out)", None),
        CFunction("void", "putDebugLogFilePathW", [h, "const uint16_t* path"], [],
                  "h->put_DebugLogFilePath(path)", None),
        CFunction("const uint16_t*", "debugLogFilePathW", [h], [], "h->debugLogFilePath()",
                  "nullptr")]
    members["LastMethodSuccess"] = [
        CFunction("bool", "getLastMethodSuccessW", [h], [], "h->get_LastMethodSuccess()",
                  "false"),
        CFunction("void", "putLastMethodSuccessW", [h, "int value"], [],
                  "h->put_LastMethodSuccess(value != 0)", None)]
    members["VerboseLogging"] = [
        CFunction("bool", "getVerboseLoggingW", [h], [], "h->get_VerboseLogging()", "false"),
        CFunction("void", "putVerboseLoggingW", [h, "int value"], [],
                  "h->put_VerboseLogging(value != 0)", None)]
    members["Version"] = [
        CFunction("void", "getVersionW", [h, "LvString* out"], ["out"],
                  "h->get_Version(*out)", None),
        CFunction("const uint16_t*", "versionW", [h], [], "h->version()", "nullptr")]
    f = [CFunction(f"{w}*", "CreateW", ["void"], None, f"{w}::createNew()", None),
         CFunction("void", "DisposeW", [h], [], "delete h", None)]
    for name in COMMON_MEMBERS:
        if name in api.c_common:
            f += members[name]
    for fn in f:
        fn.doc = COMMON_DOCS[fn.name].format(w=w)
    return f


COMMON_DOCS = {
    "CreateW": "A new object, or null when memory runs out; {w}_DisposeW frees it.",
    "DisposeW": "Frees the object and what it holds; a null handle is a no-op.",
    "getLastErrorTextW": "Copies the log of the last call into out.",
    "lastErrorTextW": f"The log of the last call {RING}.",
    "getLastErrorXmlW": "Copies the log of the last call, as XML, into out.",
    "lastErrorXmlW": f"The log of the last call as XML {RING}.",
    "getLastErrorHtmlW": "Copies the log of the last call, as HTML, into out.",
    "lastErrorHtmlW": f"The log of the last call as HTML {RING}.",
    "SaveLastErrorW": "Writes the log of the last call to a file as XML; false on failure.",
    "getDebugLogFilePathW": "Copies into out the file every later log entry is appended to.",
    "putDebugLogFilePathW": "Appends every later log entry to this file; empty stops it.",
    "debugLogFilePathW": f"The debug log file's path {RING}.",
    "getLastMethodSuccessW": "Whether the last call that reports success succeeded.",
    "putLastMethodSuccessW": "Sets LastMethodSuccess.",
    "getVerboseLoggingW": "Whether calls log in detail.",
    "putVerboseLoggingW": "Makes calls log in detail (or not).",
    "getVersionW": "Copies the library's version into out.",
    "versionW": f"The library's version {RING}.",
}


def event_c_functions(api):
    if not api.events:
        return []
    w = api.wrapper
    iface, kind, router, setters = EVENT_FORMS[api.events]
    f = [CFunction(f"{w}*", "Create2W", ["int ownsRouter"], None,
                   f"lvw::createWithCRouter<{w}, {router}>(ownsRouter != 0)", None,
                   "A new object that reports its events to the C callbacks set with "
                   f"{w}_setFn...W; null when memory runs out."),
         CFunction("void", "setupReturnedObjCb", [f"{w}* h"], [],
                   f"lvw::installCRouter<{router}>(*h)", None,
                   "Lets an object that another call returned report events to C callbacks.")]
    for ev in setters:
        f.append(CFunction("void", f"setFn{ev}W", [f"{w}* h", f"LvFn{ev}W fn"], [],
                           f"lvw::setCallback<{router}>(*h, &{router}::m_fn{ev}, fn)", None,
                           f"Sets the C callback of the {ev} event; null removes it."))
    return f


def member_c_functions(api):
    w = api.wrapper
    h = f"{w}* h"
    f = []
    for mem in api.members:
        first = len(f)
        member_c_function(api, mem, f)
        for fn in f[first:]:
            fn.doc = doc_line(mem, c_form(mem, fn.name))
            fn.windows_only = mem.windows_only
    for member, flag in (("LoadTaskCaller", api.task_caller), ("LoadTaskResult", api.task_result)):
        if flag:
            f.append(CFunction("bool", f"{member}W", [h, "LvTaskU* task"], ["task"],
                               f"h->{member}(*task)", "false",
                               "Adopts the object that ran the task, when it is of this class."
                               if member == "LoadTaskCaller" else
                               "Adopts the object the task returned, when it is of this class."))
    return f


def c_form(mem, c_name):
    """Which declaration of a member a C function is (see doc_line)."""
    n = mem.name
    if c_name == f"{n}AsyncW":
        return "async"
    if c_name == f"{lower_name(n)}W" and c_name != f"{n}W":
        return "ring"
    if mem.kind in ("property", "readonly"):
        return "put" if c_name == f"put{n}W" else "get"
    return None


def member_c_function(api, mem, f):
    """Appends to f the C functions of one member."""
    w = api.wrapper
    h = f"{w}* h"
    n = mem.name
    if mem.kind in ("property", "readonly"):
        if mem.result == "string":
            f.append(CFunction("void", f"get{n}W", [h, "LvString* out"], ["out"],
                               f"h->get_{n}(*out)", None))
            f.append(CFunction("const uint16_t*", f"{lower_name(n)}W", [h], [],
                               f"h->{class_lower_name(n)}()", "nullptr"))
            if mem.kind == "property":
                f.append(CFunction("void", f"put{n}W", [h, "const uint16_t* value"], [],
                                   f"h->put_{n}(value)", None))
        elif mem.result == "systime":
            f.append(CFunction("void", f"get{n}W", [h, "SYSTEMTIME* out"], ["out"],
                               f"h->get_{n}(*out)", None))
            if mem.kind == "property":
                f.append(CFunction("void", f"put{n}W", [h, "const SYSTEMTIME* value"], ["value"],
                                   f"h->put_{n}(*value)", None))
        else:
            t = C_VALUE[mem.result]
            f.append(CFunction(t, f"get{n}W", [h], [], f"h->get_{n}()",
                               NEUTRAL[mem.result]))
            if mem.kind == "property":
                arg = "int value" if mem.result == "bool" else f"{t} value"
                val = "value != 0" if mem.result == "bool" else "value"
                f.append(CFunction("void", f"put{n}W", [h, arg], [],
                                   f"h->put_{n}({val})", None))
        return
    if mem.cpp_only:
        return
    params = [h] + c_params(mem.args)
    guards = c_guard(mem.args)
    fwd = c_forward_args(mem.args)
    shape = mem.shape()
    if shape == "string":
        f.append(CFunction("bool", f"{n}W", params + ["LvString* outStr"], guards + ["outStr"],
                           f"h->{n}({', '.join(fwd + ['*outStr'])})", "false"))
        f.append(CFunction("const uint16_t*", f"{lower_name(n)}W", params, guards,
                           f"h->{class_lower_name(n)}({', '.join(fwd)})", "nullptr"))
    elif shape == "bytes":
        f.append(CFunction("bool", f"{n}W", params + ["LvByteData* outBytes"],
                           guards + ["outBytes"],
                           f"h->{n}({', '.join(fwd + ['*outBytes'])})", "false"))
    elif shape == "object":
        f.append(CFunction(f"{mem.result}*", f"{n}W", params, guards,
                           f"h->{n}({', '.join(fwd)})", "nullptr"))
    elif shape == "void" or mem.c_void:
        f.append(CFunction("void", f"{n}W", params, guards, f"h->{n}({', '.join(fwd)})",
                           None))
    elif mem.kind == "method" and mem.result == "bool":
        f.append(CFunction("bool", f"{n}W", params, guards, f"h->{n}({', '.join(fwd)})",
                           "false"))
    else:
        f.append(CFunction(C_VALUE[mem.result], f"{n}W", params, guards,
                           c_result(mem.result, f"h->{n}({', '.join(fwd)})"),
                           NEUTRAL[mem.result]))
    if mem.is_async:
        f.append(CFunction("LvTaskU*", f"{n}AsyncW", params, guards,
                           f"h->{n}Async({', '.join(fwd)})", "nullptr"))


def all_c_functions(api):
    return common_c_functions(api) + event_c_functions(api) + member_c_functions(api)


def handle_decl(name):
    return [f"#ifndef LV_HANDLE_{name}", f"#define LV_HANDLE_{name}",
            f"LV_DECLARE_HANDLE({name});", "#endif"]


def gen_c_header(api):
    w = api.wrapper
    out = [f"/* The C functions of {w}. Generated from {w}.api; do not edit. */",
           "#pragma once", "", "#include <stdbool.h>", "#include <stdint.h>"]
    if api.uses_records():
        out.append("#include <time.h>")
    out += ["", '#include "lumvek/C_LvBase.h"']
    if api.uses_records():
        out.append('#include "lumvek/LvTimeRecords.h"')
    out.append("")
    for name in [w] + wrappers_used(api):
        out += handle_decl(name)
    out += ["", "#ifdef __cplusplus", 'extern "C" {', "#endif", ""]
    for fn in all_c_functions(api):
        # A "/*" inside the comment is a warning in every caller's build.
        if "/*" in fn.doc or "*/" in fn.doc:
            raise SystemExit(f"lvgen: {w}_{fn.name}: a comment may not hold /* or */")
        out += windows_guarded(fn.windows_only, [
            f"/* {fn.doc} */", f"LV_EXPORT {fn.ret} {w}_{fn.name}({', '.join(fn.params)});"])
    out += ["", "#ifdef __cplusplus", "}", "#endif", ""]
    return "\n".join(out)


def gen_dso_source(api):
    w = api.wrapper
    out = [f"// The C functions of {w}: null guards in front of the wrapper.",
           f"// Generated from {w}.api; do not edit.",
           f'#include "lumvek/C_{w}.h"', "",
           f'#include "lumvek/{w}.h"', '#include "frame/LvWrapperSupport.h"']
    if api.events:
        out.append('#include "frame/DsoProgressU.h"')
    out += ["", 'extern "C" {', ""]
    for fn in all_c_functions(api):
        out += windows_guarded(fn.windows_only, dso_function(w, fn))
    out += ["", '}  // extern "C"', ""]
    return "\n".join(out)


def dso_function(w, fn):
    """The lines of one C function: its null guards, then the wrapper call."""
    sig = f"LV_EXPORT {fn.ret} {w}_{fn.name}({', '.join(fn.params)})"
    if fn.guards is None:
        return [f"{sig} {{ return {fn.body}; }}"]
    test = " || ".join(["!h"] + [f"!{g}" for g in fn.guards])
    out = [f"{sig} {{"]
    if fn.ret == "void":
        if fn.name != "DisposeW":
            out.append(f"    if ({test}) return;")
        out.append(f"    {fn.body};")
    else:
        out.append(f"    if ({test}) return {fn.neutral};")
        out.append(f"    return {fn.body};")
    out.append("}")
    return out


# ---- wrapper bodies ----

def impl_call_args(mem, holder=None):
    """Converted arguments as the component receives them; the result holder
    goes where a result argument stands, else last."""
    out = []
    for a in mem.args:
        if a.kind == "result":
            out.append(holder)
        elif a.kind == "text":
            out.append(f"lvw::{'SecretText' if a.secret else 'Text'}({a.name})")
        elif a.kind == "textview":
            out.append(f"Utf16View({a.name})")
        elif a.kind == "string":
            out.append(f"lvw::textOf({a.name})")
        elif a.kind == "bytes":
            out.append(f"lvw::bytesOf({a.name})")
        elif a.kind == "raw":
            out.append(f"lvw::Raw({a.name}, {a.name}Length)")
        elif a.kind == "wrapper":
            out.append(f"*lvw::implOf<{a.impl}>({a.name})")
        elif a.kind == "optwrapper":
            out.append(f"lvw::optImplOf<{a.impl}>({a.name})")
        elif a.kind == "progress":
            out.append("events.sink()")
        else:
            out.append(a.name)
    if holder and not any(a.kind == "result" for a in mem.args):
        out.append(holder)
    return out


def gen_wrapper_source(api):
    w, impl = api.wrapper, api.impl
    out = [f"// The wrapper bodies of {w}. Generated from {w}.api; do not edit.",
           f'#include "lumvek/{w}.h"', "",
           f'#include "{api.impl_header}"', '#include "frame/LvWrapperSupport.h"']
    if api.events:
        out.append('#include "frame/PevCallbackRouter.h"')
    if api.uses_tasks():
        out.append('#include "frame/LvAsyncSupport.h"')
    for other in wrappers_used(api):
        out.append(f'#include "lumvek/{other}.h"')
        if other in api.uses:
            out.append(f'#include "{api.uses[other]}"')
    dispatchers = [d for mem in api.members if mem.is_async
                   for d in windows_guarded(mem.windows_only, dispatcher_body(api, mem))]
    if dispatchers:
        out += ["", "namespace {", ""] + dispatchers + ["}  // namespace"]
    out += ["", f"{w}::{w}() {{ lvw::attach(*this, {impl}::createNewCls()); }}"]
    if api.events:
        out.append(f"{w}::{w}(bool ownsEventObject) {{")
        out.append(f"    lvw::attach(*this, {impl}::createNewCls());")
        out.append(f"    lvw::setOwnsEventObject(*this, ownsEventObject);")
        out.append("}")
    out += [f"{w}::{w}({impl}* impl) {{ lvw::attach(*this, impl); }}",
            f"{w}::~{w}() {{}}", "",
            f"{w}* {w}::createNew() {{ return lvw::createWrapper<{w}>(); }}"]
    if api.events:
        out.append(f"{w}* {w}::createNew(bool ownsEventObject) "
                   f"{{ return lvw::createWrapper<{w}>(ownsEventObject); }}")
    out += [f"void {w}::inject({impl}* impl) {{ lvw::inject(*this, impl); }}",
            f"{impl}* {w}::impl() const {{ return static_cast<{impl}*>(getImpl()); }}"]
    if api.events:
        iface, kind = EVENT_FORMS[api.events][0], EVENT_FORMS[api.events][1]
        out += ["",
                f"{iface}* {w}::get_EventCallbackObject() const {{",
                f"    return static_cast<{iface}*>(eventCallbackObject());", "}",
                f"void {w}::put_EventCallbackObject({iface}* progress) "
                f"{{ registerEventObject(progress, {kind}); }}"]
    for mem in api.members:
        out.append("")
        body = member_body(api, mem) + (async_body(api, mem) if mem.is_async else [])
        out += windows_guarded(mem.windows_only, body)
    for member, flag, caller in (("LoadTaskCaller", api.task_caller, "true"),
                                 ("LoadTaskResult", api.task_result, "false")):
        if flag:
            out += ["", f"bool {w}::{member}(LvTaskU& task) {{",
                    f"    return lvw::loadFromTask(*this, impl(), task, {caller});", "}"]
    out.append("")
    return "\n".join(out)


# ---- asynchronous members ----

def dispatcher_name(api, mem):
    return f"fn_{api.impl[3:].lower()}_{mem.name.lower()}"


# How the Async method packs each argument kind into the task.
PUSH_ARG = {"text": "t.pushStringArgU({n})", "int": "t.pushIntArg({n})",
            "uint": "t.pushIntArg(static_cast<int>({n}))",
            "int64": "t.pushInt64Arg({n})", "bool": "t.pushBoolArg({n})",
            "bytes": "t.pushBinaryArg(lvw::bytesOf({n}))",
            "raw": "t.pushBinaryArg_copy(lvw::Raw({n}, {n}Length))"}


def async_body(api, mem):
    w, impl = api.wrapper, api.impl
    params = cpp_params(mem.args)
    pushes = []
    for a in mem.args:
        if a.kind in HIDDEN_ARGS:
            continue
        if a.kind == "wrapper" and a.copied:
            pushes.append(f"lvw::pushSnapshot(t, *lvw::implOf<{a.impl}>({a.name}))")
        elif a.kind == "wrapper":
            pushes.append(f"t.pushObjectArg(lvw::implOf<{a.impl}>({a.name}))")
        elif a.kind == "optwrapper":
            pushes.append(f"t.pushObjectArg(lvw::optImplOf<{a.impl}>({a.name}))")
        elif a.secret:
            pushes.append(f"t.pushSecretArgU({a.name})")
        else:
            pushes.append(PUSH_ARG[a.kind].format(n=a.name))
    pack = " && ".join(pushes) if pushes else "true"
    used = "ClsTask& t" if pushes else "ClsTask&"
    return ["", f"LvTaskU* {w}::{mem.name}Async({', '.join(params)}) {{",
            f'    return lvw::callAsync(*this, impl(), "{mem.name}Async", {dispatcher_name(api, mem)},',
            f"                          [&]({used}) {{ return {pack}; }});",
            "}"]


# How the dispatcher reads each argument kind back, as the component takes it.
READ_ARG = {"text": ["XString a{i};", "task->getStringArg({i}, a{i});"],
            "int": ["const int a{i} = task->getIntArg({i});"],
            "uint": ["const uint32_t a{i} = static_cast<uint32_t>(task->getIntArg({i}));"],
            "int64": ["const int64_t a{i} = task->getInt64Arg({i});"],
            "bool": ["const bool a{i} = task->getBoolArg({i});"],
            "bytes": ["DataBuffer a{i};", "task->getBinaryArg({i}, a{i});"],
            "raw": ["DataBuffer a{i};", "task->getBinaryArg({i}, a{i});"]}
READ_SECRET = ["XString a{i};", "task->getSecretArg({i}, a{i});"]


def dispatcher_body(api, mem):
    impl = api.impl
    lines = [f"// {mem.name}Async: the task's arguments back into {impl}::{mem.name}.",
             f"bool {dispatcher_name(api, mem)}(ClsBase* caller, ClsTask* task) {{",
             "    if (!lvw::dispatchable(caller, task)) return false;",
             f"    {impl}& c = *static_cast<{impl}*>(caller);"]
    call_args = []
    index = 0
    for a in mem.args:
        if a.kind == "progress":
            call_args.append("task->getTaskProgressEvent()")
            continue
        if a.kind == "result":
            call_args.append("out")
            continue
        if a.kind in ("wrapper", "optwrapper"):
            other = a.impl
            lines.append(f"    {other}* a{index} = static_cast<{other}*>(task->getObjectArg({index}));")
            if a.kind == "wrapper":
                lines.append(f"    if (!a{index}) return false;")
                call_args.append(f"*a{index}")
            else:
                call_args.append(f"a{index}")
        else:
            read = READ_SECRET if a.secret else READ_ARG[a.kind]
            lines += ["    " + l.format(i=index) for l in read]
            call_args.append(f"a{index}")
        index += 1
    n = mem.impl_name
    has_result = any(a.kind == "result" for a in mem.args)
    if mem.kind == "method" and mem.result in ("string", "bytes"):
        holder = "XString" if mem.result == "string" else "DataBuffer"
        setter = "setStringResult" if mem.result == "string" else "setBinaryResult"
        lines += [f"    {holder} out;",
                  "    c.put_LastMethodSuccess(false);",
                  f"    const bool ok = c.{n}({', '.join(call_args if has_result else call_args + ['out'])});",
                  "    c.put_LastMethodSuccess(ok);",
                  f"    task->{setter}(ok, out);"]
    elif mem.kind == "method" and mem.result == "int":
        lines += ["    c.put_LastMethodSuccess(false);",
                  f"    const int n = c.{n}({', '.join(call_args)});",
                  "    c.put_LastMethodSuccess(n >= 0);",
                  "    task->setIntStatusResult(n);"]
    elif mem.kind == "method":
        lines += ["    c.put_LastMethodSuccess(false);",
                  f"    const bool ok = c.{n}({', '.join(call_args)});",
                  "    c.put_LastMethodSuccess(ok);",
                  "    task->setBoolStatusResult(ok);"]
    elif mem.kind == "object":
        lines += ["    c.put_LastMethodSuccess(false);",
                  f"    auto* result = c.{n}({', '.join(call_args)});",
                  "    c.put_LastMethodSuccess(result != nullptr);",
                  "    task->setObjectResult(result);"]
    elif mem.kind == "void":
        lines += ["    c.put_LastMethodSuccess(true);",
                  f"    c.{n}({', '.join(call_args)});"]
    else:
        setter = {"bool": "setBoolResult", "int": "setIntResult", "int64": "setInt64Result"}
        call = f"c.{n}({', '.join(call_args)})"
        if mem.result == "uint":
            lines.append(f"    task->setIntResult(static_cast<int>({call}));")
        elif mem.negative_fails:
            lines.append(f"    task->setIntStatusResult({call});")
        else:
            lines.append(f"    task->{setter[mem.result]}({call});")
    lines += ["    return true;", "}", ""]
    return lines


def member_body(api, mem):
    w, impl = api.wrapper, api.impl
    n = mem.name
    if mem.kind in ("property", "readonly"):
        lines = []
        if mem.result == "string":
            lines += [f"void {w}::get_{n}(LvString& out) {{",
                      f"    lvw::getText(impl(), out, [&]({impl}& c, XString& x) {{ c.get_{n}(x); }});",
                      "}",
                      f"const uint16_t* {w}::{class_lower_name(n)}() {{",
                      f"    return lvw::ringText(*this, [&](LvString& s) {{ get_{n}(s); }});",
                      "}"]
            if mem.kind == "property":
                lines += [f"void {w}::put_{n}(const uint16_t* value) {{",
                          f"    lvw::put(impl(), [&]({impl}& c) {{ c.put_{n}(lvw::Text(value)); }});",
                          "}"]
        elif mem.result == "systime":
            lines += [f"void {w}::get_{n}(SYSTEMTIME& out) {{",
                      f"    lvw::put(impl(), [&]({impl}& c) {{ c.get_{n}(out); }});",
                      "}"]
            if mem.kind == "property":
                lines += [f"void {w}::put_{n}(const SYSTEMTIME& value) {{",
                          f"    lvw::put(impl(), [&]({impl}& c) {{ c.put_{n}(value); }});",
                          "}"]
        else:
            t = CPP_VALUE[mem.result]
            lines += [f"{t} {w}::get_{n}() {{",
                      f"    return lvw::get<{t}>(impl(), [&]({impl}& c) {{ return c.get_{n}(); }});",
                      "}"]
            if mem.kind == "property":
                lines += [f"void {w}::put_{n}({t} value) {{",
                          f"    lvw::put(impl(), [&]({impl}& c) {{ c.put_{n}(value); }});",
                          "}"]
        return lines

    params = cpp_params(mem.args)
    call_args = impl_call_args(mem)
    pre = []
    if any(a.kind == "progress" for a in mem.args):
        pre.append("    lvw::EventSink events(*this);")
    wrappers = [a.name for a in mem.args if a.kind == "wrapper"]
    shape = mem.shape()
    quiet = mem.kind == "query"
    called = mem.impl_name
    if shape == "string":
        sig = f"bool {w}::{n}({', '.join(params + ['LvString& outStr'])})"
        holder = "lvw::textOf(outStr)" if mem.appends else "lvw::filledText(outStr)"
        call = f"c.{called}({', '.join(impl_call_args(mem, holder))})"
    elif shape == "bytes":
        sig = f"bool {w}::{n}({', '.join(params + ['LvByteData& outBytes'])})"
        call = f"c.{called}({', '.join(impl_call_args(mem, 'lvw::bytesOf(outBytes)'))})"
    else:
        sig_result = {"object": f"{mem.result}*", "void": "void"}.get(shape)
        if sig_result is None:
            sig_result = CPP_VALUE[mem.result]
        sig = f"{sig_result} {w}::{n}({', '.join(params)})"
        call = f"c.{called}({', '.join(call_args)})"
    if shape == "object":
        helper = f"lvw::{'callQueryObject' if quiet else 'callObject'}<{mem.result}>"
    elif shape == "void":
        helper = "lvw::callQueryVoid" if quiet else "lvw::callVoid"
    elif mem.kind == "method" and mem.result == "uint":
        helper = "lvw::callUnsigned"
    elif mem.kind == "method" and mem.result in ("int", "int64"):
        helper = "lvw::callNonNegative"
    elif mem.kind == "method":
        helper = "lvw::callSuccess"
    elif shape == "string":
        helper = "lvw::callQuery<bool>"
    else:  # query or value
        t = CPP_VALUE[mem.result]
        helper = f"lvw::{'callQuery' if quiet else 'callValue'}<{t}>"
    ret = "" if shape == "void" else "return "
    lam_ret = ret
    wrapper_check = f"lvw::haveImpls({', '.join(wrappers)}), " if wrappers else ""
    lines = [f"{sig} {{"] + pre
    body = f"{helper}(impl(), {wrapper_check}[&]({impl}& c) {{ {lam_ret}{call}; }})"
    if mem.kind == "method" and mem.result == "int":
        body = f"static_cast<int>({body})"  # the int the component gave
    lines.append(f"    {ret}{body};")
    lines.append("}")
    if shape == "string":
        fwd = cpp_call_args(mem.args)
        lower = class_lower_name(n)
        names = [lower] + ([get_alias(n)] if get_alias(n) else [])
        for low in names:
            lines += [f"const uint16_t* {w}::{low}({', '.join(params)}) {{",
                      f"    return lvw::ringResult(*this, [&](LvString& s) "
                      f"{{ return {n}({', '.join(fwd + ['s'])}); }});",
                      "}"]
    return lines


def guarded(text, condition, why):
    """The generated text made empty unless the condition holds: the guard
    goes after the file's leading comment and #pragma once."""
    lines = text.split("\n")
    at = 0
    while at < len(lines) and (lines[at].startswith(("//", "/*", " *")) or lines[at] == "#pragma once"):
        at += 1
    body = lines[at:]
    while body and body[-1] == "":
        body.pop()
    return "\n".join(lines[:at] + [f"#if {condition}  // {why}"] + body + ["#endif", ""])


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    ap = argparse.ArgumentParser(description="Generate a component's public layers.")
    ap.add_argument("api")
    ap.add_argument("--include-dir", required=True)
    ap.add_argument("--source-dir", required=True)
    opts = ap.parse_args(argv)
    try:
        api = parse(opts.api)
    except (ApiError, OSError) as e:
        print(f"lvgen: {e}", file=sys.stderr)
        return 1
    stem = os.path.splitext(os.path.basename(opts.api))[0]
    if stem != api.wrapper:
        print(f"lvgen: {opts.api} declares {api.wrapper}; the file must be named after it",
              file=sys.stderr)
        return 1
    inc = os.path.join(opts.include_dir, "lumvek")
    if api.linux_only and api.windows_only:
        print(f"lvgen: {opts.api} is both linux-only and windows-only", file=sys.stderr)
        return 1
    if api.linux_only:
        guard = lambda text: guarded(text, "!defined(_WIN32)", "a component of the Linux build only")
    elif api.windows_only:
        guard = lambda text: guarded(text, "defined(_WIN32)", "a component of the Windows build only")
    else:
        guard = lambda text: text
    write(os.path.join(inc, f"{api.wrapper}.h"), guard(gen_wrapper_header(api)))
    write(os.path.join(inc, f"C_{api.wrapper}.h"), guard(gen_c_header(api)))
    write(os.path.join(opts.source_dir, f"{api.wrapper}.cpp"), guard(gen_wrapper_source(api)))
    write(os.path.join(opts.source_dir, f"dso{api.wrapper}.cpp"), guard(gen_dso_source(api)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
