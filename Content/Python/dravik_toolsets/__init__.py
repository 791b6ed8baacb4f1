"""Agent-authored editor tools, kept in the editor's interpreter between calls.

The editor reaches this package only through request files: each entry point takes the path of a UTF-8
JSON request, does its work and writes a JSON result to the request's ``result_path``.
"""

import builtins
import json
import os
import re
import stat
import traceback

__all__ = ["dravik_tool", "ToolError", "NAME_PATTERN", "RESERVED_NAMES"]

# A tool name becomes an action name and a file name. \Z, not $: $ also matches before a final newline.
NAME_PATTERN = re.compile(r"\A[A-Za-z_][A-Za-z0-9_]{0,63}\Z")
RESERVED_NAMES = frozenset({"register", "unregister", "list", "get_source", "reload"})


class ToolError(Exception):
    """Raised by tools (or by this package) for a failure the caller should read as is."""


class _Tool:
    def __init__(self, name, description, params, func):
        self.name = name
        self.description = description
        self.params = params
        self.func = func

    def record(self):
        return {"name": self.name, "description": self.description, "params": self.params}


# Lower-case name -> _Tool.
_tools = {}
# Tools declared while one register or reload runs its code; None outside those.
_collecting = None
# Tools that the latest register call replaced, by lower-case name: an undone register puts them back.
_replaced = {}


def _check_name(name):
    if not isinstance(name, str) or not NAME_PATTERN.match(name):
        raise ValueError(
            "tool name %r is not valid: use 1 to 64 letters, digits or underscores, not starting with a digit" % (name,))


def dravik_tool(name=None, description="", params=None):
    """Declares the decorated function, which takes one params dict, as a tool."""

    def decorate(func):
        tool_name = func.__name__ if name is None else name
        _check_name(tool_name)
        # A str subclass of the tool's own would run its methods (lower(), __hash__) where nothing guards them.
        tool_name = str.__str__(tool_name)
        if params is not None and not isinstance(params, dict):
            raise TypeError("params must be a dict of name -> {type, required?, description?, default?, enum?}")
        tool = _Tool(tool_name, str(description or (func.__doc__ or "").strip()), _json_params(params), func)
        if _collecting is not None:
            _collecting.append(tool)
        else:
            _tools[tool_name.lower()] = tool
        return func

    return decorate


def _json_params(params):
    """A copy of the declared params as the editor will read them, made while the declaring code runs: a value JSON
    cannot hold (a set, an object, NaN) fails that declaration, not the result that lists every tool."""
    try:
        return json.loads(_json_text(dict(params or {})))
    except (TypeError, ValueError) as error:
        raise TypeError("params must hold only JSON values (strings, numbers, booleans, null, lists, dicts): %s"
                        % error) from None


def _run_declarations(source, filename):
    """Runs tool code in a namespace of its own; returns the tools it declared."""
    global _collecting
    namespace = {"__name__": "dravik_toolsets.authored", "__file__": filename, "__builtins__": builtins,
                 "dravik_tool": dravik_tool, "ToolError": ToolError}
    declared = []
    outer, _collecting = _collecting, declared
    try:
        exec(compile(source, filename, "exec"), namespace)
    finally:
        _collecting = outer
    return declared


def _failure(error):
    message = _foreign_text(lambda: str(error), "its message could not be made")
    if isinstance(error, SystemExit):
        # argparse or sys.exit() at module level: the status alone ("2") would not say what happened.
        message = "the code called exit (status %s)" % _foreign_text(lambda: str(error.code), "?")
    return {"ok": False, "error_type": type(error).__name__, "error": message,
            "traceback": _foreign_text(traceback.format_exc, "the traceback could not be made")}


def _foreign_text(make, fallback):
    """Text made by tool code (an exception's __str__), which may itself raise: the failure it describes must still
    be reported, and the other tools still load."""
    try:
        return make()
    except BaseException:
        return "<%s>" % fallback


def _guarded(call):
    """Runs tool code: (True, its value), or (False, a failure record) for whatever it raised.

    Tool code is foreign: whatever it raises (SystemExit, KeyboardInterrupt, a BaseException of its own) must fail
    that one call or file, not every tool after it, nor reach the editor's interpreter, where an exit ends the
    process and an interrupt ends the bridge call.
    """
    try:
        return True, call()
    except BaseException as error:
        return False, _failure(error)


def _json_text(value):
    """The JSON text of a value, as the editor will read it.

    Lone surrogates (os.listdir's stand-ins for bytes that are not UTF-8) cannot be written as UTF-8, so each becomes
    U+FFFD; a surrogate pair made by hand becomes the character it stands for. NaN and Infinity are refused (the
    editor's reader refuses them too).
    """
    text = json.dumps(value, ensure_ascii=False, allow_nan=False)
    return text.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")


def _read_request(path):
    with open(path, "r", encoding="utf-8") as f:
        request = json.load(f)
    if not isinstance(request, dict):
        raise ValueError("toolset request is not a JSON object")
    return request


def _write_result(request, result):
    target = request["result_path"]
    # Serialised before anything is written: a value the editor cannot read leaves no file behind.
    text = _json_text(result)
    temporary = target + ".tmp"
    try:
        with open(temporary, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(temporary, target)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise


def _register_from_file(path):
    global _replaced
    request = _read_request(path)
    ok, declared = _guarded(lambda: _run_declarations(request.get("code", ""), "<dravik_tool>"))
    if not ok:
        _write_result(request, declared)
        return
    _replaced = {}
    for tool in declared:
        key = tool.name.lower()
        if key in _tools and key not in _replaced:
            _replaced[key] = _tools[key]
        _tools[key] = tool
    _write_result(request, {"ok": True, "registered": [tool.record() for tool in declared]})


def _unregister_from_file(path):
    """Forgets a tool; with ``undo`` true, puts back what the latest register replaced under that name."""
    request = _read_request(path)
    key = str(request.get("name", "")).lower()
    previous = _replaced.pop(key, None) if request.get("undo") else None
    if previous is not None:
        _tools[key] = previous
        outcome = "restored"
    else:
        outcome = "removed" if _tools.pop(key, None) is not None else "unknown"
    if "result_path" in request:
        _write_result(request, {"ok": True, "outcome": outcome})


def _invoke_from_file(path):
    request = _read_request(path)
    name = str(request.get("name", ""))
    params = request.get("params")
    tool = _tools.get(name.lower())
    if tool is None or name.lower() in RESERVED_NAMES:
        _write_result(request, {"ok": False, "error_type": "UnknownTool", "error": "no tool named '%s' is registered" % name,
                                "traceback": ""})
        return
    # Checked as it will be written, so a result that passes here is never refused after the tool ran.
    ok, outcome = _guarded(lambda: _checked_result(tool.func(params if isinstance(params, dict) else {})))
    _write_result(request, {"ok": True, "result": outcome} if ok else outcome)


def _checked_result(result):
    # The plain copy is what gets written: a container of the tool's own (a dict subclass's items()) would
    # otherwise run its code again where nothing guards it.
    return json.loads(_json_text(result))


# A tool file is a short script: anything larger is not one, and is not read whole into the editor.
MAX_TOOL_FILE_BYTES = 4 * 1024 * 1024


def _read_tool_file(file_path):
    """The text of a persisted tool file, opened without waiting on a FIFO and read only when it is a regular file of
    at most MAX_TOOL_FILE_BYTES (checked on the opened descriptor, so a name swapped after a look cannot pass)."""
    descriptor = os.open(file_path, os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_BINARY", 0))
    with os.fdopen(descriptor, "rb") as f:
        status = os.fstat(f.fileno())
        if not stat.S_ISREG(status.st_mode):
            raise ToolError("not a regular file (a folder, pipe or device is never read)")
        if status.st_size > MAX_TOOL_FILE_BYTES:
            raise ToolError("larger than %d MiB, more than a tool file may be" % (MAX_TOOL_FILE_BYTES // (1024 * 1024)))
        data = f.read(MAX_TOOL_FILE_BYTES + 1)
    if len(data) > MAX_TOOL_FILE_BYTES:
        raise ToolError("larger than %d MiB, more than a tool file may be" % (MAX_TOOL_FILE_BYTES // (1024 * 1024)))
    return data.decode("utf-8-sig")


def _load_persisted(file_path):
    declared = _run_declarations(_read_tool_file(file_path), file_path)
    if len(declared) != 1:
        raise ToolError("a persisted tool file must declare exactly one tool (found %d)" % len(declared))
    tool = declared[0]
    if tool.name.lower() in RESERVED_NAMES:
        raise ToolError("tool name '%s' collides with a reserved management verb." % tool.name)
    return tool


def _reload_from_file(path):
    request = _read_request(path)
    folder = request.get("dir", "")
    reloaded = []
    errors = []
    names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    for file_name in names:
        file_path = os.path.join(folder, file_name)
        if not file_name.endswith(".py") or os.path.isdir(file_path):
            continue
        ok, tool = _guarded(lambda: _load_persisted(file_path))
        if not ok:
            entry = tool
            del entry["ok"]
            entry["file"] = file_name
            errors.append(entry)
            continue
        _tools[tool.name.lower()] = tool
        record = tool.record()
        record["file"] = file_name
        reloaded.append(record)
    _write_result(request, {"reloaded": reloaded, "errors": errors})
