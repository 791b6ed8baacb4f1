"""The bridge add-on's protocol layer under plain python3, with a stand-in bpy."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

import dravik_bridge
import ops
import parity
from ops import scene_commands, scene_ops


class StubBlender:
    """What BridgeCore asks of Blender, answered without Blender."""

    def version_string(self):
        return "4.2.3"

    def features(self):
        return {"extensions": True, "online_access": True, "background": True}


class InlineMainThread:
    """Runs main-thread work at once (the tests' calling thread stands in for Blender's)."""

    def call(self, function, timeout=None, work=True):
        return function()


class RecordingLog:
    def __init__(self):
        self.lines = []

    def write(self, text):
        self.lines.append(text)


def make_core(token="t" * 64):
    log = RecordingLog()
    core = dravik_bridge.BridgeCore("worker", token, StubBlender(), log, InlineMainThread(), port=9880)
    return core, log


def exchange(core, request):
    sent = []
    core.handle_line(request if isinstance(request, str) else json.dumps(request), sent.append)
    return sent


class ProtocolTest(unittest.TestCase):
    def test_token_rules(self):
        token = "t" * 64
        cases = [
            ("right token", {"id": 1, "token": token, "type": "get_addon_info"}, "success"),
            ("wrong token", {"id": 2, "token": "x" * 64, "type": "get_addon_info"}, "error"),
            ("no token", {"id": 3, "type": "get_addon_info"}, "error"),
            ("token of another type", {"id": 4, "token": 5, "type": "get_addon_info"}, "error"),
        ]
        for name, request, status in cases:
            with self.subTest(name):
                core, _ = make_core(token)
                replies = exchange(core, request)
                self.assertEqual(len(replies), 1)
                self.assertEqual(replies[0]["status"], status)
                self.assertEqual(replies[0]["id"], request["id"])
        # A bridge that has no token refuses everyone, even a request with an empty one.
        core, _ = make_core("")
        self.assertEqual(exchange(core, {"id": 1, "token": "", "type": "shutdown"})[0]["status"], "error")
        self.assertFalse(core.stop_requested.is_set())

    def test_commands(self):
        token = "t" * 64
        cases = [
            ("get_addon_info", {}, "success", lambda r: r["result"]["blender_version"] == "4.2.3" and r["result"]["mode"] == "worker"),
            ("configure", {"env": {"KEY": "v"}, "providers": ["polyhaven"]}, "success", lambda r: r["result"] == {"configured": True}),
            ("configure", {"env": {"KEY": 5}}, "error", lambda r: "env must be an object of strings" in r["message"]),
            ("configure", {"providers": "polyhaven"}, "error", lambda r: "providers must be an array" in r["message"]),
            ("op", {}, "error", lambda r: r["message"] == "op: 'name' must be a non-empty string"),
            ("op", {"name": "decimate", "params": [1], "job_dir": "/tmp/j"}, "error", lambda r: r["message"] == "op: 'params' must be an object"),
            ("op", {"name": "decimate", "params": {}}, "error", lambda r: r["message"] == "op: 'job_dir' must be a folder path"),
            ("op", {"name": "no_such_op", "params": {}, "job_dir": "/tmp/j"}, "error", lambda r: "unknown operation 'no_such_op'" in r["message"]),
            ("execute_code", {}, "error", lambda r: "'execute_code'" in r["message"]),
            ("no_such_thing", {}, "error", lambda r: r["message"] == "unknown command: no_such_thing"),
        ]
        for command, params, status, check in cases:
            with self.subTest(command=command, params=params):
                core, _ = make_core(token)
                reply = exchange(core, {"id": 7, "token": token, "type": command, "params": params})[0]
                self.assertEqual(reply["status"], status, reply)
                self.assertTrue(check(reply), reply)

    def test_malformed_requests_are_answered_not_fatal(self):
        token = "t" * 64
        cases = [
            ("not json", "{nope", "request is not JSON"),
            ("array", "[1, 2]", "request is not a JSON object"),
            ("no type", json.dumps({"id": 1, "token": token}), "request has no command type"),
            ("params not an object", json.dumps({"id": 1, "token": token, "type": "configure", "params": [1]}), "params must be an object"),
        ]
        for name, line, message in cases:
            with self.subTest(name):
                core, _ = make_core(token)
                reply = exchange(core, line)[0]
                self.assertEqual(reply["status"], "error")
                self.assertEqual(reply["message"], message)

    def test_configure_keeps_keys_in_memory_and_out_of_the_log(self):
        token = "t" * 64
        core, log = make_core(token)
        exchange(core, {"id": 1, "token": token, "type": "configure",
                        "params": {"env": {"BLENDERMCP_SKETCHFAB_API_KEY": "sk-secret"}, "providers": ["sketchfab"]}})
        self.assertEqual(core.config_env, {"BLENDERMCP_SKETCHFAB_API_KEY": "sk-secret"})
        self.assertEqual(core.providers, ["sketchfab"])
        self.assertFalse(any("sk-secret" in line or token in line for line in log.lines), log.lines)

    def test_shutdown_replies_first_then_stops(self):
        token = "t" * 64
        core, _ = make_core(token)
        replies = exchange(core, {"id": 9, "token": token, "type": "shutdown"})
        self.assertEqual(replies[0]["status"], "success")
        self.assertTrue(core.stop_requested.is_set())

    def test_arguments_after_the_separator(self):
        options = dravik_bridge.parse_args(["blender", "-b", "--python", "x.py", "--", "--mode", "worker", "--port", "9881",
                                            "--port-max", "9890", "--parent-pid", "42", "--log-file", "/tmp/a b.log"])
        self.assertEqual(options, {"mode": "worker", "port": 9881, "port_max": 9890, "log_file": "/tmp/a b.log",
                                   "parent_pid": 42, "open": "", "project": ""})
        started = dravik_bridge.parse_args(["blender", "--python", "x.py", "--", "--mode", "gui", "--project", "/work/A B/Game.uproject"])
        self.assertEqual(started["project"], "/work/A B/Game.uproject")
        self.assertEqual(dravik_bridge.parse_args(["blender"])["mode"], "gui")
        with self.assertRaises(ValueError):
            dravik_bridge.parse_args(["blender", "--", "--mode", "server"])

    def test_token_from_environment_then_user_file(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "blender_token")
            with open(path, "w", encoding="utf-8") as handle:
                handle.write("  from-file\n")
            self.assertEqual(dravik_bridge.load_token({"DRAVIK_BLENDER_TOKEN": "from-env"}, path), "from-env")
            self.assertEqual(dravik_bridge.load_token({}, path), "from-file")
            self.assertEqual(dravik_bridge.load_token({}, os.path.join(folder, "missing")), "")
            previous = os.environ.get("LOCALAPPDATA")
            os.environ["LOCALAPPDATA"] = folder
            try:
                self.assertEqual(dravik_bridge.user_token_path(), os.path.join(folder, "Dravik", "blender_token"))
            finally:
                if previous is None:
                    del os.environ["LOCALAPPDATA"]
                else:
                    os.environ["LOCALAPPDATA"] = previous

    def test_main_thread_queue_runs_work_only_when_pumped(self):
        queue = dravik_bridge.MainThreadQueue()
        results = {}

        def caller():
            try:
                results["value"] = queue.call(lambda: threading.current_thread().name, timeout=5)
            except Exception as error:
                results["error"] = error

        thread = threading.Thread(target=caller, name="socket-thread")
        thread.start()
        while "value" not in results and thread.is_alive():
            queue.pump()
        thread.join()
        self.assertEqual(results["value"], threading.current_thread().name, "ran on the pumping thread")
        # An exception on the main thread comes back to the caller as the command's error.
        stop = threading.Event()

        def pump_loop():
            while not stop.is_set():
                queue.pump()

        pumping = threading.Thread(target=pump_loop)
        pumping.start()
        try:
            with self.assertRaises(RuntimeError) as raised:
                queue.call(lambda: 1 / 0, timeout=5)
        finally:
            stop.set()
            pumping.join()
        self.assertIn("ZeroDivisionError", str(raised.exception))


def strict_json(line):
    """A line as JSON that refuses NaN and Infinity, as the editor's reader does."""
    def refuse(constant):
        raise ValueError("not JSON: %s" % constant)
    return json.loads(line, parse_constant=refuse)


class HeldMainThread:
    """Blender's main thread busy with a long command: work queued for it waits until released."""

    def __init__(self):
        self.release = threading.Event()

    def busy(self):
        return not self.release.is_set()

    def call(self, function, timeout=None, work=True):
        if not self.release.wait(timeout if timeout is not None else 30):
            raise TimeoutError("Blender's main thread did not run the command")
        return function()


class IdentityTest(unittest.TestCase):
    """Whose Blender it is: the project the editor started it for, said even while its main thread is busy."""

    def test_the_project_it_was_started_for_is_said_at_once_even_while_busy(self):
        token = "t" * 64
        cases = [
            ("a window an editor started", "gui", "/work/A/Game.uproject"),
            ("a worker an editor started", "worker", "/work/B/Game.uproject"),
            ("a window the user started with the add-on", "gui", ""),
        ]
        for name, mode, project in cases:
            with self.subTest(name):
                main_thread = HeldMainThread()
                core = dravik_bridge.BridgeCore(mode, token, StubBlender(), RecordingLog(), main_thread, port=9881, project=project)
                replies = []
                info = threading.Thread(target=lambda: replies.append(exchange(core, {"id": 1, "token": token, "type": "get_addon_info"})[0]))
                info.start()
                # The identity comes while get_addon_info still waits for the main thread.
                identity = exchange(core, {"id": 2, "token": token, "type": "get_identity"})[0]
                self.assertTrue(info.is_alive(), "get_addon_info did not wait for the main thread")
                self.assertEqual(identity["status"], "success", identity)
                self.assertEqual(identity["result"]["mode"], mode)
                self.assertEqual(identity["result"]["project"], project)
                self.assertEqual(identity["result"]["pid"], os.getpid())
                self.assertEqual(identity["result"]["port"], 9881)
                self.assertTrue(identity["result"]["busy"])
                main_thread.release.set()
                info.join(30)
                self.assertEqual(replies[0]["result"]["project"], project)
                self.assertEqual(replies[0]["result"]["mode"], mode)
                self.assertFalse(exchange(core, {"id": 4, "token": token, "type": "get_identity"})[0]["result"]["busy"])

    def test_busy_while_a_commands_work_holds_the_main_thread_and_not_for_a_question(self):
        queue = dravik_bridge.MainThreadQueue()
        results = []
        question = threading.Thread(target=lambda: results.append(queue.call(lambda: "info", timeout=30, work=False)))
        question.start()
        # A question waiting for the main thread is no command's work.
        while queue.items.empty():
            threading.Event().wait(0.001)
        self.assertFalse(queue.busy())
        queue.pump()
        question.join(30)
        work = threading.Thread(target=lambda: results.append(queue.call(lambda: "done", timeout=30)))
        work.start()
        while queue.items.empty():
            threading.Event().wait(0.001)
        self.assertTrue(queue.busy(), "queued work leaves the main thread busy")
        queue.pump()
        work.join(30)
        self.assertFalse(queue.busy())
        self.assertEqual(results, ["info", "done"])
        # Work whose caller stopped waiting still holds the main thread until it has run.
        with self.assertRaises(TimeoutError):
            queue.call(lambda: None, timeout=0.01)
        self.assertTrue(queue.busy())
        queue.pump()
        self.assertFalse(queue.busy())

    def test_only_the_token_holder_learns_whose_it_is(self):
        core, _ = make_core("t" * 64)
        reply = exchange(core, {"id": 3, "token": "x" * 64, "type": "get_identity"})[0]
        self.assertEqual(reply["status"], "error")
        self.assertNotIn("result", reply)


class RepliesTest(unittest.TestCase):
    def test_non_finite_numbers_are_written_as_strings_and_named(self):
        nan, inf = float("nan"), float("inf")
        cases = [
            ("finite numbers untouched", {"result": {"a": 1.5}}, {"result": {"a": 1.5}}),
            ("nested in the result", {"id": 1, "status": "success", "result": {"a": nan, "b": [1, -inf], "c": {"d": inf}}},
             {"id": 1, "status": "success", "result": {"a": "NaN", "b": [1, "-Infinity"], "c": {"d": "Infinity"},
                                                       "non_finite_numbers": {"count": 3, "written_as": "strings: NaN, Infinity, -Infinity",
                                                                              "paths": ["a", "b[1]", "c.d"]}}}),
            ("a result that is itself a number", {"id": 2, "status": "success", "result": nan},
             {"id": 2, "status": "success", "result": "NaN",
              "non_finite_numbers": {"count": 1, "written_as": "strings: NaN, Infinity, -Infinity", "paths": ["(the result)"]}}),
        ]
        for name, body, expected in cases:
            with self.subTest(name):
                self.assertEqual(strict_json(dravik_bridge.encode_message(body)), expected)
        many = dravik_bridge.encode_message({"result": {"v": [nan] * 50}})
        note = strict_json(many)["result"]["non_finite_numbers"]
        self.assertEqual((note["count"], len(note["paths"])), (50, dravik_bridge.NON_FINITE_PATHS_SHOWN))

    def test_a_reply_json_cannot_hold_becomes_an_error_reply(self):
        cases = [
            ("a set", {"s": {1, 2}}, "Object of type set is not JSON serializable"),
            ("bytes", {"b": b"xx"}, "Object of type bytes is not JSON serializable"),
            ("a NaN key", {float("nan"): 1}, "Out of range float values are not JSON compliant"),
            ("an integer of 5000 digits", {"n": 10 ** 5000}, "integer string conversion"),
        ]
        for name, result, reason in cases:
            with self.subTest(name):
                reply = strict_json(dravik_bridge.encode_message({"status": "success", "result": result, "id": 4}))
                self.assertEqual((reply["id"], reply["status"]), (4, "error"))
                self.assertTrue(reply["message"].startswith("the reply could not be written as JSON: "), reply)
                self.assertIn(reason, reply["message"])

    def test_progress_is_always_a_finite_number(self):
        for given, sent in [(0.25, 0.25), (float("nan"), 0.0), (float("inf"), 0.0), ("half", 0.0), (None, 0.0), (2, 2.0)]:
            with self.subTest(given=given):
                self.assertEqual(dravik_bridge.finite_progress(given), sent)


class LineBufferTest(unittest.TestCase):
    def test_lines_come_out_whole_whatever_the_chunks(self):
        cases = [
            ("one chunk, two lines", [b"a\nbb\n"], [b"a", b"bb"]),
            ("a line over three chunks", [b"ab", b"cd", b"e\nf"], [b"abcde"]),
            ("an empty line", [b"\n\nx\n"], [b"", b"", b"x"]),
            ("nothing complete yet", [b"abc"], []),
        ]
        for name, chunks, lines in cases:
            with self.subTest(name):
                buffer = dravik_bridge.LineBuffer()
                got = []
                for chunk in chunks:
                    buffer.feed(chunk)
                    line = buffer.next_line(100)
                    while line is not None:
                        got.append(line)
                        line = buffer.next_line(100)
                self.assertEqual(got, lines)

    def test_a_line_past_the_limit_is_refused_before_its_end_arrives(self):
        buffer = dravik_bridge.LineBuffer()
        buffer.feed(b"x" * 10)
        self.assertIsNone(buffer.next_line(10))
        buffer.feed(b"x")
        with self.assertRaises(dravik_bridge.LineTooLong):
            buffer.next_line(10)
        complete = dravik_bridge.LineBuffer()
        complete.feed(b"y" * 11 + b"\n")
        with self.assertRaises(dravik_bridge.LineTooLong):
            complete.next_line(10)


class AgentCodeTest(unittest.TestCase):
    """run_script (headless worker) and execute_blender_code (interactive Blender) report an agent's code the
    same way, with python.execute_script's keys, and neither ends the bridge."""

    def run_both(self, code):
        job = tempfile.mkdtemp(prefix="dravik-run-script-")
        by_script = scene_ops.run_script(None, {"code": code, "clear_scene": False}, job, lambda *a: None)
        by_code = scene_commands.execute_blender_code(None, {"code": code}, {})
        return by_script, by_code

    def test_one_report_for_both(self):
        report_keys = ("had_python_error", "error_type", "error_message", "error_line", "error_frame")
        cases = [
            ("prints", "print('hi')\nimport sys\nsys.stderr.write('warn\\n')\n",
             {"had_python_error": False}, "hi\nwarn\n"),
            ("raises in a function", "def f():\n    raise ValueError('bad input')\n\nf()\n",
             {"had_python_error": True, "error_type": "ValueError", "error_message": "bad input", "error_line": 2, "error_frame": "f"}, ""),
            ("raises at module level", "x = 1\nraise KeyError('missing')\n",
             {"had_python_error": True, "error_type": "KeyError", "error_message": "'missing'", "error_line": 2}, ""),
            ("sys.exit() without a code", "print('before')\nimport sys\nsys.exit()\n",
             {"had_python_error": True, "error_type": "SystemExit", "error_line": 3}, "before\n"),
            ("sys.exit(3)", "import sys\nsys.exit(3)\n",
             {"had_python_error": True, "error_type": "SystemExit", "error_message": "3", "error_line": 2}, ""),
            ("a syntax error", "x = (\n",
             {"had_python_error": True, "error_type": "SyntaxError", "error_message": "'(' was never closed (<string>, line 1)", "error_line": 1}, ""),
        ]
        for name, code, expected, output in cases:
            with self.subTest(name):
                by_script, by_code = self.run_both(code)
                for report in (by_script, by_code):
                    self.assertEqual({k: report[k] for k in report_keys if k in report}, expected, report)
                    self.assertEqual(report["output"], output)
                    self.assertEqual("traceback" in report, expected["had_python_error"])
                    self.assertNotIn("stdout", report)

    def test_values_the_script_leaves_in_outputs_come_back_whole(self):
        code = ("outputs['mesh'] = output_dir + '/a.fbx'\n"
                "outputs['stats'] = {'verts': 8, 'bbox': (1, 2), 'names': {'a': [1, {'b': 2}]}}\n"
                "outputs['list'] = [{'k': 1}]\n"
                "outputs['count'] = 3\n")
        job = tempfile.mkdtemp(prefix="dravik-run-script-")
        report = scene_ops.run_script(None, {"code": code, "clear_scene": False}, job, lambda *a: None)
        self.assertFalse(report["had_python_error"], report)
        self.assertEqual(report["values"], {"stats": {"verts": 8, "bbox": [1, 2], "names": {"a": [1, {"b": 2}]}},
                                            "list": [{"k": 1}], "count": 3})
        self.assertEqual(report["outputs"], [{"name": "mesh", "output": job + "/a.fbx"}])

    def test_a_command_that_raises_system_exit_leaves_the_main_thread_pumping(self):
        queue = dravik_bridge.MainThreadQueue()
        results = {}

        def caller():
            try:
                queue.call(lambda: sys.exit(4), timeout=5)
            except RuntimeError as error:
                results["error"] = str(error)

        thread = threading.Thread(target=caller)
        thread.start()
        while thread.is_alive():
            queue.pump()
        thread.join()
        self.assertEqual(results["error"], "SystemExit: 4")


class ParityTest(unittest.TestCase):
    def test_the_lists_say_what_the_bridge_runs(self):
        self.assertFalse(parity.BUILT_COMMANDS & parity.PENDING_COMMANDS)
        runnable = set(ops.OPERATIONS) | set(scene_commands.COMMANDS)
        self.assertFalse(parity.PENDING_COMMANDS & runnable, "a command listed as not built is built")
        self.assertTrue(parity.BUILT_COMMANDS <= set(ops.OPERATIONS), "a command listed as built has no op")
        token = "t" * 64
        for command in sorted(parity.BUILT_COMMANDS):
            with self.subTest(command):
                core, _ = make_core(token)
                # Bad params reach the op itself, which answers; nothing says "not built".
                reply = exchange(core, {"id": 1, "token": token, "type": command, "params": {"object_names": 5, "files": 5}})[0]
                self.assertNotIn("not built", reply.get("message", ""), reply)
                self.assertNotIn("unknown command", reply.get("message", ""), reply)


class PortsTest(unittest.TestCase):
    def test_the_range_from_the_environment(self):
        cases = [
            ({}, (9880, 9895)),
            ({"DRAVIK_BLENDER_BRIDGE_PORTS": "21000-21007"}, (21000, 21007)),
            ({"DRAVIK_BLENDER_BRIDGE_PORTS": " 21000 - 21000 "}, (21000, 21000)),
            ({"DRAVIK_BLENDER_BRIDGE_PORTS": "21007-21000"}, (9880, 9895)),
            ({"DRAVIK_BLENDER_BRIDGE_PORTS": "0-10"}, (9880, 9895)),
            ({"DRAVIK_BLENDER_BRIDGE_PORTS": "21000-70000"}, (9880, 9895)),
            ({"DRAVIK_BLENDER_BRIDGE_PORTS": "many"}, (9880, 9895)),
        ]
        for environ, expected in cases:
            with self.subTest(environ=environ):
                self.assertEqual(dravik_bridge.default_port_range(environ), expected)


class ServerTest(unittest.TestCase):
    def test_binds_loopback_on_the_first_free_port_and_serves_lines(self):
        token = "t" * 64
        core, _ = make_core(token)
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        first = taken.getsockname()[1]
        probe = socket.socket()
        try:
            probe.bind(("127.0.0.1", first + 1))
        except OSError:
            taken.close()
            self.skipTest("the port after the taken one is in use too")
        probe.close()
        try:
            # Only the taken port in the range: nothing to listen on.
            with self.assertRaises(OSError):
                dravik_bridge.BridgeServer(core, first, first).bind()
            server = dravik_bridge.BridgeServer(core, first, first + 1)
            port = server.bind()
            self.assertEqual(port, first + 1, "the taken port is passed over")
            self.assertEqual(server.listener.getsockname()[0], "127.0.0.1")
            server.start()
            with socket.create_connection(("127.0.0.1", port), timeout=5) as client:
                client.sendall((json.dumps({"id": 1, "token": token, "type": "get_addon_info"}) + "\n\n").encode())
                reply = json.loads(client.makefile("rb").readline())
            self.assertEqual(reply["id"], 1)
            self.assertEqual(reply["result"]["port"], port)
        finally:
            core.stop_requested.set()
            if "server" in locals():
                server.close()
            taken.close()


class ConnectionTest(unittest.TestCase):
    """A bridge on an ephemeral loopback port, spoken to over a real socket."""

    def setUp(self):
        self.token = "t" * 64
        self.core, _ = make_core(self.token)
        self.server = dravik_bridge.BridgeServer(self.core, 0, 0)
        self.server.bind()
        self.port = self.server.listener.getsockname()[1]
        self.server.start()

    def tearDown(self):
        self.core.stop_requested.set()
        self.server.close()

    def connect(self):
        client = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        self.addCleanup(client.close)
        return client, client.makefile("rb")

    def request(self, request_id, **extra):
        return (json.dumps(dict({"id": request_id, "token": self.token, "type": "get_addon_info"}, **extra)) + "\n").encode()

    def test_replies_holding_nan_are_strict_json(self):
        self.core.dispatch = lambda command, params, progress: {"mean": float("nan"), "max": float("inf")}
        client, replies = self.connect()
        client.sendall(self.request(1))
        reply = strict_json(replies.readline())
        self.assertEqual((reply["id"], reply["status"]), (1, "success"))
        self.assertEqual(reply["result"]["mean"], "NaN")
        self.assertEqual(reply["result"]["non_finite_numbers"]["paths"], ["mean", "max"])

    def test_a_long_line_is_refused_until_the_token_is_accepted(self):
        limit = dravik_bridge.PREAUTH_MAX_LINE_BYTES
        padding = "p" * (limit + 1000)
        cases = [
            # (what is sent first, then the long line; whether the long line is served)
            ("before any request", [], False),
            ("after a request without the token", [json.dumps({"id": 1, "type": "get_addon_info"}).encode() + b"\n"], False),
            ("after a request with the token", [self.request(1)], True),
        ]
        for name, first, served in cases:
            with self.subTest(name):
                client, replies = self.connect()
                for line in first:
                    client.sendall(line)
                    strict_json(replies.readline())
                client.sendall(self.request(2, padding=padding))
                reply = strict_json(replies.readline())
                if served:
                    self.assertEqual((reply["id"], reply["status"]), (2, "success"))
                else:
                    self.assertEqual(reply["message"], "request line too long (at most %d bytes before the bridge token is accepted)" % limit)
                    self.assertEqual(replies.readline(), b"", "the connection is closed")

    def test_a_result_json_cannot_hold_is_answered_and_the_connection_kept(self):
        self.core.dispatch = lambda command, params, progress: {"objects": {"Cube", "Light"}}
        client, replies = self.connect()
        client.sendall(self.request(1))
        reply = strict_json(replies.readline())
        self.assertEqual((reply["id"], reply["status"]), (1, "error"))
        self.assertIn("Object of type set is not JSON serializable", reply["message"])
        self.core.dispatch = lambda command, params, progress: {"ok": True}
        client.sendall(self.request(2))
        self.assertEqual(strict_json(replies.readline()), {"id": 2, "status": "success", "result": {"ok": True}})

    def test_odd_lines_from_a_stranger_are_refused_and_answered(self):
        cases = [
            ("nesting deeper than the recursion limit", b"[" * 8000, "request is not JSON"),
            ("a token with a lone surrogate", b'{"id":1,"token":"\\ud800","type":"shutdown"}', "unauthorized: missing or wrong bridge token"),
            ("a token that is not UTF-8", b'{"id":1,"token":"\xff\xfe","type":"shutdown"}', "unauthorized: missing or wrong bridge token"),
        ]
        for name, line, message in cases:
            with self.subTest(name):
                client, replies = self.connect()
                client.sendall(line + b"\n")
                self.assertEqual(strict_json(replies.readline())["message"], message)
                # The connection still serves the editor's requests.
                client.sendall(self.request(2))
                self.assertEqual(strict_json(replies.readline())["status"], "success")
        self.assertFalse(self.core.stop_requested.is_set())

    def test_a_stranger_cannot_make_the_bridge_buffer_a_line_without_end(self):
        client, replies = self.connect()
        client.sendall(b"x" * (dravik_bridge.PREAUTH_MAX_LINE_BYTES + 1))
        self.assertIn(b"request line too long", replies.readline())
        self.assertEqual(replies.readline(), b"")


# A bridge in a process of its own with few file descriptors, so that running out of them is cheap to reach.
SMALL_BRIDGE = r"""
import resource, sys, time
import dravik_bridge
nofile, cap, token, log_path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, nofile))
dravik_bridge.PREAUTH_MAX_CONNECTIONS = cap
dravik_bridge.PREAUTH_DEADLINE_S = 600.0
class Blender:
    def version_string(self): return "4.2.3"
    def features(self): return {}
class Inline:
    def call(self, function, timeout=None, work=True): return function()
core = dravik_bridge.BridgeCore("worker", token, Blender(), dravik_bridge.Log(log_path), Inline())
server = dravik_bridge.BridgeServer(core, 0, 0)
server.bind()
print(server.listener.getsockname()[1], flush=True)
server.start()
sys.stdin.read()
"""


class StrangersTest(unittest.TestCase):
    """Connections that never show the token must not lock the editor out."""

    def start_bridge(self, nofile, cap):
        folder = tempfile.mkdtemp(prefix="dravik_strangers_")
        log_path = os.path.join(folder, "bridge.log")
        process = subprocess.Popen([sys.executable, "-B", "-c", SMALL_BRIDGE, str(nofile), str(cap), "t" * 64, log_path],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        port = int(process.stdout.readline())
        return port, log_path

    def test_idle_strangers_neither_end_the_accept_loop_nor_keep_the_editor_out(self):
        cases = [
            # (name, descriptors of the bridge process, cap on strangers, what the log shows)
            ("the cap closes the oldest stranger", 40, 8, "closed the oldest connection that had not shown the token"),
            # 60 strangers with 40 descriptors: accept fails with EMFILE (the log file cannot be opened then either).
            ("descriptors run out before the cap", 40, 1000, None),
        ]
        for name, nofile, cap, logged in cases:
            with self.subTest(name):
                port, log_path = self.start_bridge(nofile, cap)
                strangers = []
                try:
                    for _ in range(60):
                        stranger = socket.socket()
                        stranger.settimeout(10)
                        stranger.connect(("127.0.0.1", port))
                        strangers.append(stranger)
                    with socket.create_connection(("127.0.0.1", port), timeout=20) as editor:
                        editor.sendall((json.dumps({"id": 7, "token": "t" * 64, "type": "get_addon_info"}) + "\n").encode())
                        reply = strict_json(editor.makefile("rb").readline())
                    self.assertEqual((reply["id"], reply["status"]), (7, "success"))
                finally:
                    for stranger in strangers:
                        stranger.close()
                if logged:
                    with open(log_path, encoding="utf-8") as handle:
                        self.assertIn(logged, handle.read())

    def test_a_connection_that_shows_no_token_in_time_is_closed(self):
        token = "t" * 64
        core, _ = make_core(token)
        server = dravik_bridge.BridgeServer(core, 0, 0)
        server.bind()
        port = server.listener.getsockname()[1]
        server.start()
        saved = dravik_bridge.PREAUTH_DEADLINE_S
        dravik_bridge.PREAUTH_DEADLINE_S = 0.3
        try:
            silent = socket.create_connection(("127.0.0.1", port), timeout=20)
            editor = socket.create_connection(("127.0.0.1", port), timeout=20)
            with silent, editor:
                editor.sendall((json.dumps({"id": 1, "token": token, "type": "get_addon_info"}) + "\n").encode())
                replies = editor.makefile("rb")
                self.assertEqual(strict_json(replies.readline())["status"], "success")
                self.assertEqual(silent.recv(10), b"", "the stranger is closed at the deadline")
                # The editor's connection has no deadline once the token was shown.
                editor.sendall((json.dumps({"id": 2, "token": token, "type": "get_addon_info"}) + "\n").encode())
                self.assertEqual(strict_json(replies.readline())["id"], 2)
        finally:
            dravik_bridge.PREAUTH_DEADLINE_S = saved
            core.stop_requested.set()
            server.close()


class StrangerLogTest(unittest.TestCase):
    def test_refused_requests_are_logged_a_few_at_a_time_and_counted(self):
        core, log = make_core()
        now = [100.0]
        core.stranger_log = dravik_bridge.LogThrottle(log, clock=lambda: now[0])
        for _ in range(10000):
            self.assertEqual(exchange(core, "{}")[0]["message"], "unauthorized: missing or wrong bridge token")
        refused = [line for line in log.lines if line == "refused a request without a valid token"]
        self.assertEqual(len(refused), dravik_bridge.STRANGER_LOG_LINES)
        self.assertLessEqual(len(log.lines), dravik_bridge.STRANGER_LOG_LINES + 1)
        now[0] += dravik_bridge.STRANGER_LOG_WINDOW_S
        exchange(core, "{}")
        self.assertIn("%d more lines like the above were not logged in %d s"
                      % (10000 - dravik_bridge.STRANGER_LOG_LINES, dravik_bridge.STRANGER_LOG_WINDOW_S), log.lines)
        self.assertEqual(log.lines[-1], "refused a request without a valid token")

    def test_a_stranger_flooding_one_connection_leaves_the_log_file_small(self):
        folder = tempfile.mkdtemp(prefix="dravik_flood_")
        log_path = os.path.join(folder, "bridge.log")
        token = "t" * 64
        core = dravik_bridge.BridgeCore("worker", token, StubBlender(), dravik_bridge.Log(log_path), InlineMainThread())
        server = dravik_bridge.BridgeServer(core, 0, 0)
        server.bind()
        port = server.listener.getsockname()[1]
        server.start()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=20) as client:
                client.sendall(b"{}\n" * 20000 + (json.dumps({"id": 1, "token": token, "type": "get_addon_info"}) + "\n").encode())
                replies = client.makefile("rb")
                while strict_json(replies.readline()).get("id") != 1:
                    pass
        finally:
            core.stop_requested.set()
            server.close()
        with open(log_path, encoding="utf-8") as handle:
            self.assertLess(len(handle.read().splitlines()), 10)


if __name__ == "__main__":
    unittest.main()
