"""Dravik bridge: lets the Dravik editor plug-in drive this Blender over a loopback TCP connection.

Run by the editor:  blender [-b --factory-startup] --python dravik_bridge.py -- --mode worker|gui
                    --port 9880 --port-max 9895 --log-file PATH --project FILE.uproject [--parent-pid PID]
                    [--open FILE.blend]
Installed as an add-on (folder dravik_bridge), it starts in "gui" mode when Blender loads it, for no project.

Wire format: one JSON object per line each way. A request carries "id", "token", "type" and "params"; the
reply carries the same "id", "status" ("success" or "error") and "result" or "message". Long work may send
{"progress": x, "message": ...} lines first. Every request must carry the shared token; requests without it
are refused. The socket threads never touch bpy: they queue the work for Blender's main thread.
"""

bl_info = {
    "name": "Dravik bridge",
    "author": "Dravik",
    "version": (1, 0, 0),
    "blender": (3, 4, 0),
    "location": "Runs in the background; no panel",
    "description": "Connects this Blender to the Dravik editor plug-in on 127.0.0.1:9880-9895",
    "category": "System",
}

import collections
import errno
import hmac
import json
import math
import os
import queue
import socket
import sys
import tempfile
import threading
import time

try:
    from . import parity  # installed as the dravik_bridge package
    from . import ops
    from .ops import scene_commands
    from . import assetlib
except ImportError:
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import parity
    import ops
    from ops import scene_commands
    import assetlib

PROTOCOL_VERSION = 1
ADDON_VERSION = "1.0.0"
READY_MARKER = "DRAVIK_BLENDER_READY"
ERROR_MARKER = "DRAVIK_BLENDER_ERROR"
DEFAULT_PORT = 9880
DEFAULT_PORT_MAX = 9895
MAX_LINE_BYTES = 64 * 1024 * 1024
# Until a request on the connection has carried the token, a line may hold no more than this: a stranger's
# process cannot make the bridge buffer and parse megabytes. The editor's first requests are far smaller.
PREAUTH_MAX_LINE_BYTES = 8 * 1024
# Connections that have not yet shown the token: at most this many stay open, the oldest being closed to make room
# (the editor shows the token the moment it connects, so a crowd of idle strangers cannot keep it out), and each
# must show it within this time.
PREAUTH_MAX_CONNECTIONS = 32
PREAUTH_DEADLINE_S = 10.0
# A failed accept (out of file descriptors or memory) is tried again after this pause; only closing the listener
# on purpose ends the loop.
ACCEPT_RETRY_S = 0.2
# Log lines a stranger can cause (refused requests, closed connections): this many per window, the rest counted.
STRANGER_LOG_LINES = 5
STRANGER_LOG_WINDOW_S = 60.0
# How many replaced numbers a reply names.
NON_FINITE_PATHS_SHOWN = 20
MAIN_THREAD_WAIT_S = 600.0
# An op may run as long as the editor lets a job run; the editor's own timeout ends the wait first.
OP_WAIT_S = 4 * 3600.0 + 60.0


def user_token_path():
    """The token file the editor writes for Blenders the user starts: <per-user Dravik folder>/blender_token."""
    base = os.environ.get("LOCALAPPDATA", "")
    if not base:
        config = os.environ.get("XDG_CONFIG_HOME", "")
        base = config if config.startswith("/") else os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(base, "Dravik", "blender_token")


def load_token(environ=None, token_path=None):
    """The shared token: the editor's environment variable, else the per-user file; empty when neither."""
    environ = os.environ if environ is None else environ
    token = environ.get("DRAVIK_BLENDER_TOKEN", "").strip()
    if token:
        return token
    try:
        with open(token_path or user_token_path(), "r", encoding="utf-8") as handle:
            return handle.read().strip()
    except OSError:
        return ""


def default_port_range(environ=None):
    """The ports to listen on when the editor names none: DRAVIK_BLENDER_BRIDGE_PORTS ("first-last") when it
    reads as ports, else 9880-9895."""
    environ = os.environ if environ is None else environ
    text = environ.get("DRAVIK_BLENDER_BRIDGE_PORTS", "").strip()
    first, _, last = text.partition("-")
    if first.strip().isdigit() and last.strip().isdigit():
        low, high = int(first), int(last)
        if 1 <= low <= high <= 65535:
            return low, high
    return DEFAULT_PORT, DEFAULT_PORT_MAX


def parse_args(argv):
    """Options after Blender's "--" separator."""
    args = argv[argv.index("--") + 1:] if "--" in argv else []
    low, high = default_port_range()
    options = {"mode": "gui", "port": low, "port_max": high, "log_file": "",
               "parent_pid": 0, "open": "", "project": ""}
    names = {"--mode": "mode", "--port": "port", "--port-max": "port_max", "--log-file": "log_file",
             "--parent-pid": "parent_pid", "--open": "open", "--project": "project"}
    index = 0
    while index < len(args):
        key = names.get(args[index])
        if key and index + 1 < len(args):
            value = args[index + 1]
            options[key] = int(value) if key in ("port", "port_max", "parent_pid") else value
            index += 2
        else:
            index += 1
    if options["mode"] not in ("gui", "worker"):
        raise ValueError("unknown --mode %r" % options["mode"])
    return options


def process_alive(pid):
    """Whether the process pid still runs (the editor that started a worker)."""
    if pid <= 0:
        return True
    if sys.platform == "win32":
        import ctypes
        kernel32 = ctypes.windll.kernel32
        handle = kernel32.OpenProcess(0x1000, False, pid)  # PROCESS_QUERY_LIMITED_INFORMATION
        if not handle:
            return False
        code = ctypes.c_ulong()
        ok = kernel32.GetExitCodeProcess(handle, ctypes.byref(code))
        kernel32.CloseHandle(handle)
        return bool(ok) and code.value == 259  # STILL_ACTIVE
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


class Log:
    """Append-only log file; provider keys and the token never reach it."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, text):
        if not self.path:
            return
        line = "%s %s\n" % (time.strftime("%Y-%m-%d %H:%M:%S"), text)
        with self.lock:
            try:
                with open(self.path, "a", encoding="utf-8") as handle:
                    handle.write(line)
            except OSError:
                pass


class LogThrottle:
    """Log lines that anyone able to connect can cause. The first few of each window are written; the rest are
    only counted, and the count is written when the next window opens, so a stranger cannot fill the disk."""

    def __init__(self, log, lines_per_window=None, window_s=None, clock=time.monotonic):
        self.log = log
        self.lines_per_window = STRANGER_LOG_LINES if lines_per_window is None else lines_per_window
        self.window_s = STRANGER_LOG_WINDOW_S if window_s is None else window_s
        self.clock = clock
        self.lock = threading.Lock()
        self.window_start = None
        self.written = 0
        self.suppressed = 0

    def write(self, text):
        with self.lock:
            now = self.clock()
            if self.window_start is None or now - self.window_start >= self.window_s:
                if self.suppressed:
                    self.log.write("%d more lines like the above were not logged in %d s" % (self.suppressed, self.window_s))
                self.window_start, self.written, self.suppressed = now, 0, 0
            if self.written >= self.lines_per_window:
                self.suppressed += 1
                return
            self.written += 1
            self.log.write(text)
            if self.written == self.lines_per_window:
                self.log.write("further refused requests and closed connections are counted, not logged, for %d s" % self.window_s)


class MainThreadQueue:
    """Work that must run on Blender's main thread, queued by socket threads and run by pump()."""

    def __init__(self):
        self.items = queue.Queue()
        # Commands' work queued for or running on the main thread; a question (work=False) is not counted.
        self.work = 0
        self.work_lock = threading.Lock()

    def busy(self):
        """Whether a command's work holds or waits for the main thread, so a question for it would wait too."""
        with self.work_lock:
            return self.work > 0

    def call(self, function, timeout=MAIN_THREAD_WAIT_S, work=True):
        done = threading.Event()
        box = {}
        if work:
            with self.work_lock:
                self.work += 1

        def run():
            try:
                box["value"] = function()
            # Reported to the caller as the command's error; a SystemExit from a command must not end Blender.
            except BaseException as error:
                box["error"] = "%s: %s" % (type(error).__name__, error)
            finally:
                # Counted until the work itself ends, also when its caller stopped waiting for it.
                if work:
                    with self.work_lock:
                        self.work -= 1
            done.set()

        self.items.put(run)
        if not done.wait(timeout):
            raise TimeoutError("Blender's main thread did not run the command within %d s" % timeout)
        if "error" in box:
            raise RuntimeError(box["error"])
        return box.get("value")

    def pump(self, limit=64):
        for _ in range(limit):
            try:
                run = self.items.get_nowait()
            except queue.Empty:
                return
            run()


class BridgeCore:
    """The protocol: token check, dispatch, replies. Blender itself is reached only through `blender`."""

    def __init__(self, mode, token, blender, log, main_thread, port=0, project=""):
        self.mode = mode
        # The project file of the editor that started this Blender; empty in a Blender the user started.
        self.project = project
        self.token = token
        self.blender = blender
        self.log = log
        self.main_thread = main_thread
        self.port = port
        self.config_env = {}
        self.providers = []
        self.stop_requested = threading.Event()
        self.stranger_log = LogThrottle(log)

    def authorised(self, request):
        given = request.get("token")
        if not self.token or not isinstance(given, str):
            return False
        # A \ud800 escape decodes to a lone surrogate, which plain UTF-8 cannot encode.
        return hmac.compare_digest(given.encode("utf-8", "surrogatepass"), self.token.encode("utf-8"))

    def handle_line(self, line, send, on_token=None):
        """One request line; every reply and progress line goes through send(dict). True when the request
        carried the token. on_token() runs as soon as the token is found good, before the command: when it
        returns False the command is not run."""
        try:
            request = json.loads(line)
        # Nesting deeper than Python's recursion limit fits in a short line: it is no request either.
        except (ValueError, RecursionError):
            send({"status": "error", "message": "request is not JSON"})
            return False
        if not isinstance(request, dict):
            send({"status": "error", "message": "request is not a JSON object"})
            return False
        request_id = request.get("id")

        def reply(body):
            if isinstance(request_id, (int, float)) and not isinstance(request_id, bool):
                body = dict(body, id=request_id)
            send(body)

        if not self.authorised(request):
            self.stranger_log.write("refused a request without a valid token")
            reply({"status": "error", "message": "unauthorized: missing or wrong bridge token"})
            return False
        if on_token is not None and not on_token():
            return True
        command = request.get("type")
        params = request.get("params")
        if not isinstance(command, str) or not command:
            reply({"status": "error", "message": "request has no command type"})
            return True
        if params is None:
            params = {}
        if not isinstance(params, dict):
            reply({"status": "error", "message": "params must be an object"})
            return True
        try:
            result = self.dispatch(command, params, lambda value, message="": send({"progress": finite_progress(value), "message": message}))
        except Exception as error:
            self.log.write("command %s failed: %s" % (command, error))
            reply({"status": "error", "message": str(error) or type(error).__name__})
            return True
        reply({"status": "success", "result": result})
        if command == "shutdown":
            self.stop_requested.set()
        return True

    def identity(self):
        """Who this Blender is, from what it was started with, and whether a command holds its main thread:
        answered on the connection's own thread, so a Blender busy with a long command still says whose it is, and
        an idle one that is slow to answer (a loaded machine) is not taken for a busy one."""
        busy = getattr(self.main_thread, "busy", None)
        return {
            "mode": self.mode,
            "project": self.project,
            "busy": bool(busy()) if busy else False,
            "protocol_version": PROTOCOL_VERSION,
            "addon_version": ADDON_VERSION,
            "port": self.port,
            "pid": os.getpid(),
        }

    def dispatch(self, command, params, progress):
        if command == "get_identity":
            return self.identity()
        if command == "get_addon_info":
            return {
                "mode": self.mode,
                "project": self.project,
                "protocol_version": PROTOCOL_VERSION,
                "addon_version": ADDON_VERSION,
                "blender_version": self.main_thread.call(self.blender.version_string, work=False),
                "port": self.port,
                "pid": os.getpid(),
                "features": self.main_thread.call(self.blender.features, work=False),
                "providers": list(self.providers),
            }
        if command == "configure":
            env = params.get("env", {})
            providers = params.get("providers", [])
            if not isinstance(env, dict) or not all(isinstance(v, str) for v in env.values()):
                raise ValueError("configure: env must be an object of strings")
            if not isinstance(providers, list) or not all(isinstance(p, str) for p in providers):
                raise ValueError("configure: providers must be an array of strings")
            # Kept in memory only; the log names how many keys came, never their values.
            self.config_env = dict(env)
            self.providers = list(providers)
            self.log.write("configured: %d settings, providers %s" % (len(env), ",".join(providers) or "none"))
            return {"configured": True}
        if command == "shutdown":
            self.log.write("shutdown requested")
            return {"shutting_down": True}
        if command == "op":
            return self.run_op(params, progress)
        if command in parity.BUILT_COMMANDS:
            # Another bridge's command that this one runs as the op of the same name.
            job_dir = params.get("job_dir")
            if not isinstance(job_dir, str) or not job_dir:
                job_dir = tempfile.mkdtemp(prefix="dravik_%s_" % command)
            op_params = {key: value for key, value in params.items() if key != "job_dir"}
            return self.run_op({"name": command, "params": op_params, "job_dir": job_dir}, progress)
        if command in scene_commands.COMMANDS:
            return self.run_scene_command(command, params)
        if command in assetlib.COMMANDS:
            return self.run_asset_command(command, params, progress)
        if command in parity.PENDING_COMMANDS:
            raise NotImplementedError(parity.pending_message(command))
        raise ValueError("unknown command: %s" % command)

    def run_asset_command(self, command, params, progress):
        """An asset-library command with the keys and modes `configure` sent; network work stays on this thread."""
        context = assetlib.AssetContext(self.config_env, self.providers, self.main_thread,
                                        getattr(self.blender, "bpy", None), progress)
        self.log.write("asset command %s" % command)
        return assetlib.run(command, params, context)

    def run_scene_command(self, command, params):
        """A scene or code command on Blender's main thread; the editor's timeout ends the wait first."""
        self.log.write("scene command %s" % command)
        bpy_module = getattr(self.blender, "bpy", None)
        info = {"mode": self.mode, "protocol_version": PROTOCOL_VERSION, "addon_version": ADDON_VERSION,
                "providers": list(self.providers)}
        return self.main_thread.call(lambda: scene_commands.COMMANDS[command](bpy_module, params, info), timeout=OP_WAIT_S)

    def run_op(self, params, progress):
        name = params.get("name")
        op_params = params.get("params")
        job_dir = params.get("job_dir")
        if not isinstance(name, str) or not name:
            raise ValueError("op: 'name' must be a non-empty string")
        if op_params is None:
            op_params = {}
        if not isinstance(op_params, dict):
            raise ValueError("op: 'params' must be an object")
        if not isinstance(job_dir, str) or not job_dir:
            raise ValueError("op: 'job_dir' must be a folder path")
        if name not in ops.OPERATIONS:
            raise ValueError("op: unknown operation '%s' (known: %s)" % (name, ", ".join(sorted(ops.OPERATIONS))))
        self.log.write("op %s in %s" % (name, job_dir))
        bpy_module = getattr(self.blender, "bpy", None)
        return self.main_thread.call(lambda: ops.run(bpy_module, name, op_params, job_dir, progress), timeout=OP_WAIT_S)


class LineTooLong(Exception):
    pass


class LineBuffer:
    """Received bytes cut into lines. Each byte is searched for the line end once and removing a line from the
    front costs no copy of the rest, so a long line costs time in proportion to its length."""

    def __init__(self):
        self.data = bytearray()
        self.searched = 0  # bytes from the front known to hold no line end

    def feed(self, chunk):
        self.data += chunk

    def next_line(self, limit):
        """The next complete line without its line end, or None; LineTooLong once a line passes limit bytes."""
        end = self.data.find(b"\n", self.searched)
        if end < 0:
            self.searched = len(self.data)
            if len(self.data) > limit:
                raise LineTooLong()
            return None
        if end > limit:
            raise LineTooLong()
        line = bytes(self.data[:end])
        del self.data[:end + 1]
        self.searched = 0
        return line


def finite_progress(value):
    """A progress fraction the editor can read: non-numbers and NaN/infinity become 0."""
    try:
        value = float(value)
    except (TypeError, ValueError):
        return 0.0
    return value if math.isfinite(value) else 0.0


def _finite_copy(value, path, found):
    """value with every NaN/infinity replaced by the string Python prints for it; their paths go to found."""
    if isinstance(value, float) and not math.isfinite(value):
        found.append(path or "(the result)")
        return "NaN" if math.isnan(value) else ("Infinity" if value > 0 else "-Infinity")
    if isinstance(value, dict):
        return {key: _finite_copy(item, "%s.%s" % (path, key) if path else str(key), found) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [_finite_copy(item, "%s[%d]" % (path, index), found) for index, item in enumerate(value)]
    return value


def encode_message(body):
    """One message as strict JSON. NaN and infinity are not JSON, and an editor cannot read a line that holds
    them: they are written as the strings "NaN", "Infinity" and "-Infinity", and the reply says where under
    "non_finite_numbers" (in the result when it is an object). A reply that cannot be written at all (a value
    JSON has no form for) becomes an error reply that says why, with the same id."""
    try:
        return _encode_finite(body)
    except (TypeError, ValueError, RecursionError) as error:
        if "status" not in body:
            raise
        reason = str(error) or type(error).__name__
        failed = {"status": "error", "message": "the reply could not be written as JSON: %s" % reason}
        if "id" in body:
            failed["id"] = body["id"]
        return _encode_finite(failed)


def _encode_finite(body):
    try:
        return json.dumps(body, separators=(",", ":"), allow_nan=False)
    except ValueError:
        pass
    found = []
    body = dict(body)
    if "result" in body:
        body["result"] = _finite_copy(body["result"], "", found)
    rest = _finite_copy({key: item for key, item in body.items() if key != "result"}, "", found)
    body.update(rest)
    note = {"count": len(found), "written_as": "strings: NaN, Infinity, -Infinity",
            "paths": found[:NON_FINITE_PATHS_SHOWN]}
    if isinstance(body.get("result"), dict):
        body["result"] = dict(body["result"], non_finite_numbers=note)
    else:
        body["non_finite_numbers"] = note
    return json.dumps(body, separators=(",", ":"), allow_nan=False)


class BridgeServer:
    """Listens on 127.0.0.1 at the first free port of the range; one thread per connection."""

    def __init__(self, core, port_min, port_max):
        self.core = core
        self.port_min = port_min
        self.port_max = port_max
        self.listener = None
        self.threads = []
        # Connections that have not shown the token yet, oldest first.
        self.strangers = collections.OrderedDict()
        self.strangers_lock = threading.Lock()

    def bind(self):
        for port in range(self.port_min, self.port_max + 1):
            candidate = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            if sys.platform == "win32":
                # Windows lets a second socket take a port that allows reuse: claim it alone instead.
                candidate.setsockopt(socket.SOL_SOCKET, socket.SO_EXCLUSIVEADDRUSE, 1)
            else:
                # A port the previous Blender just left (TIME_WAIT) is free to listen on again.
                candidate.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                candidate.bind(("127.0.0.1", port))
                candidate.listen(8)
            except OSError:
                candidate.close()
                continue
            self.listener = candidate
            self.core.port = port
            return port
        raise OSError("every port of 127.0.0.1:%d-%d is taken" % (self.port_min, self.port_max))

    def start(self):
        thread = threading.Thread(target=self.accept_loop, name="dravik-bridge-accept", daemon=True)
        thread.start()
        self.threads.append(thread)

    def close(self):
        if self.listener is not None:
            try:
                self.listener.close()
            except OSError:
                pass
            self.listener = None

    def closed_on_purpose(self, listener):
        return self.core.stop_requested.is_set() or self.listener is not listener or listener.fileno() == -1

    def accept_loop(self):
        listener = self.listener
        if listener is None:
            return
        listener.settimeout(0.5)
        while not self.closed_on_purpose(listener):
            try:
                connection, _ = listener.accept()
            except socket.timeout:
                continue
            except OSError as error:
                if self.closed_on_purpose(listener):
                    return
                self.core.stranger_log.write("accept failed (%s); trying again" % error)
                # Out of descriptors: a stranger's idle connection makes room for the next caller, as soon as its
                # thread has closed it.
                made_room = error.errno in (errno.EMFILE, errno.ENFILE, errno.ENOBUFS, errno.ENOMEM) and self.close_oldest_stranger()
                time.sleep(ACCEPT_RETRY_S / 10 if made_room else ACCEPT_RETRY_S)
                continue
            self.admit(connection)

    def admit(self, connection):
        with self.strangers_lock:
            self.strangers[connection] = True
            over = len(self.strangers) > PREAUTH_MAX_CONNECTIONS
        if over:
            self.close_oldest_stranger()
        thread = threading.Thread(target=self.serve, args=(connection,), name="dravik-bridge-conn", daemon=True)
        try:
            thread.start()
        except RuntimeError as error:  # no thread to be had: refuse this caller, keep listening
            self.forget_stranger(connection)
            close_quietly(connection)
            self.core.stranger_log.write("could not serve a connection (%s)" % error)
            time.sleep(ACCEPT_RETRY_S)

    def close_oldest_stranger(self):
        """False when there was none to close."""
        with self.strangers_lock:
            if not self.strangers:
                return False
            oldest, _ = self.strangers.popitem(last=False)
        self.core.stranger_log.write("closed the oldest connection that had not shown the token (too many open)")
        # Its thread is woken from recv by the shutdown and closes the socket itself.
        try:
            oldest.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        return True

    def forget_stranger(self, connection):
        """False when the connection had already been picked to be closed."""
        with self.strangers_lock:
            return self.strangers.pop(connection, None) is not None

    def serve(self, connection):
        send_lock = threading.Lock()

        def send(body):
            data = (encode_message(body) + "\n").encode("utf-8")
            with send_lock:
                connection.sendall(data)

        state = {"authenticated": False, "closed": False}

        def on_token():
            # From here the connection is the editor's: neither the cap nor the deadline applies to it any more.
            if not state["authenticated"]:
                if not self.forget_stranger(connection):
                    state["closed"] = True  # picked to make room just before the token came
                    return False
                state["authenticated"] = True
            return True

        lines = LineBuffer()
        authenticated = False
        deadline = time.monotonic() + PREAUTH_DEADLINE_S
        try:
            while not self.core.stop_requested.is_set():
                if authenticated:
                    connection.settimeout(None)
                else:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        raise socket.timeout()
                    connection.settimeout(left)
                chunk = connection.recv(65536)
                if not chunk:
                    return
                lines.feed(chunk)
                while True:
                    limit = MAX_LINE_BYTES if authenticated else PREAUTH_MAX_LINE_BYTES
                    try:
                        line = lines.next_line(limit)
                    except LineTooLong:
                        self.core.stranger_log.write("closed a connection whose request line passed %d bytes" % limit)
                        send({"status": "error", "message": "request line too long (at most %d bytes%s)"
                              % (limit, "" if authenticated else " before the bridge token is accepted")})
                        return
                    if line is None:
                        break
                    if line.strip():
                        self.core.handle_line(line.decode("utf-8", "replace"), send, on_token)
                        if state["closed"]:
                            return
                        authenticated = state["authenticated"]
        except socket.timeout:
            self.core.stranger_log.write("closed a connection that showed no token within %d s" % PREAUTH_DEADLINE_S)
            return
        except OSError:
            return
        finally:
            self.forget_stranger(connection)
            close_quietly(connection)


def close_quietly(connection):
    try:
        connection.close()
    except OSError:
        pass


class BlenderAccess:
    """What the core asks of Blender; runs on the main thread only."""

    def __init__(self, bpy_module):
        self.bpy = bpy_module

    def version_string(self):
        major, minor, patch = tuple(self.bpy.app.version)[:3]
        return "%d.%d.%d" % (major, minor, patch)

    def features(self):
        app = self.bpy.app
        version = tuple(app.version)[:2]
        return {
            # 4.2 brought extensions and the "Allow Online Access" preference.
            "extensions": version >= (4, 2),
            "online_access": bool(getattr(app, "online_access", True)),
            "background": bool(app.background),
        }

    def open_blend(self, path):
        self.bpy.ops.wm.open_mainfile(filepath=path)

    def quit(self):
        self.bpy.ops.wm.quit_blender()


_addon_state = {}


def _start(options, bpy_module, announce=True):
    log = Log(options["log_file"])
    token = load_token()
    main_thread = MainThreadQueue()
    core = BridgeCore(options["mode"], token, BlenderAccess(bpy_module), log, main_thread, project=options.get("project", ""))
    server = BridgeServer(core, options["port"], options["port_max"])
    try:
        port = server.bind()
    except OSError as error:
        log.write("could not listen: %s" % error)
        if announce:
            tell_editor("%s %s" % (ERROR_MARKER, error))
        return None
    if not token:
        log.write("no bridge token (DRAVIK_BLENDER_TOKEN or %s): every request will be refused" % user_token_path())
    server.start()
    log.write("listening on 127.0.0.1:%d in %s mode (Blender pid %d, project %s)"
              % (port, options["mode"], os.getpid(), options.get("project") or "none"))
    if announce:
        tell_editor("%s %d" % (READY_MARKER, port))
        quiet_after_ready(options["log_file"])
    return core, server, main_thread, log


def tell_editor(line):
    """One line for the editor, in a single write with its line end: the editor stops reading once it has the line
    and closes the pipe, so a line end written apart (print does so when Python runs unbuffered) could meet a
    closed pipe. A closed pipe must not end Blender either."""
    try:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()
    except (OSError, ValueError):
        pass


def quiet_after_ready(log_file):
    """The editor stops reading Blender's output once it has the ready line; a print after that (Blender's own
    importers print) would fail with a broken pipe, so Python's output goes to the log from here on."""
    try:
        stream = open(log_file, "a", encoding="utf-8", buffering=1) if log_file else open(os.devnull, "w", encoding="utf-8")
    except OSError:
        stream = open(os.devnull, "w", encoding="utf-8")
    sys.stdout = stream
    sys.stderr = stream


def run_worker(options, bpy_module):
    """Headless (-b): Blender's timers never run once the script returns, so the script loops here."""
    started = _start(options, bpy_module)
    if started is None:
        sys.exit(1)
    core, server, main_thread, log = started
    last_parent_check = 0.0
    while not core.stop_requested.is_set():
        main_thread.pump()
        now = time.monotonic()
        if now - last_parent_check >= 1.0:
            last_parent_check = now
            if not process_alive(options["parent_pid"]):
                log.write("editor process %d is gone; exiting" % options["parent_pid"])
                break
        time.sleep(0.02)
    main_thread.pump()
    time.sleep(0.1)  # lets the shutdown reply leave before the process ends
    server.close()
    log.write("worker exiting")
    sys.stdout.flush()
    os._exit(0)


def run_gui(options, bpy_module, announce=True):
    """With a window: a timer on Blender's main thread runs the queued work."""
    started = _start(options, bpy_module, announce)
    if started is None:
        return None
    core, server, main_thread, log = started

    def pump():
        main_thread.pump()
        if core.stop_requested.is_set():
            server.close()
            log.write("quitting Blender")
            _addon_state.clear()
            bpy_module.app.timers.register(lambda: BlenderAccess(bpy_module).quit(), first_interval=0.2)
            return None
        return 0.05

    bpy_module.app.timers.register(pump, first_interval=0.05, persistent=True)
    if options["open"]:
        def open_file():
            try:
                BlenderAccess(bpy_module).open_blend(options["open"])
            except Exception as error:
                log.write("could not open %s: %s" % (options["open"], error))
            return None
        bpy_module.app.timers.register(open_file, first_interval=0.1)
    _addon_state.update(core=core, server=server)
    return core


def register():
    """Add-on entry: a Blender the user started listens for the editor."""
    import bpy
    if _addon_state or "--mode" in sys.argv:
        return  # already serving, or the editor started this Blender with the script
    log_dir = os.path.dirname(user_token_path())
    low, high = default_port_range()
    options = {"mode": "gui", "port": low, "port_max": high,
               "log_file": os.path.join(log_dir, "blender_bridge.log") if os.path.isdir(log_dir) else "",
               "parent_pid": 0, "open": "", "project": ""}
    if not bpy.app.background:
        run_gui(options, bpy, announce=False)


def unregister():
    server = _addon_state.get("server")
    if server is not None:
        server.core.stop_requested.set()
        server.close()
    _addon_state.clear()


def main(argv):
    try:
        options = parse_args(argv)
    except ValueError as error:
        tell_editor("%s %s" % (ERROR_MARKER, error))
        sys.exit(2)
    import bpy
    if options["mode"] == "worker" or bpy.app.background:
        run_worker(options, bpy)
    else:
        run_gui(options, bpy)


if __name__ == "__main__":
    main(sys.argv)
