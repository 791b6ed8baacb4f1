"""The bridge add-on's protocol layer under plain python3, with a stand-in bpy."""
import json
import os
import socket
import tempfile
import threading
import unittest

import dravik_bridge
import parity


class StubBlender:
    """What BridgeCore asks of Blender, answered without Blender."""

    def version_string(self):
        return "4.2.3"

    def features(self):
        return {"extensions": True, "online_access": True, "background": True}


class InlineMainThread:
    """Runs main-thread work at once (the tests' calling thread stands in for Blender's)."""

    def call(self, function, timeout=None):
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
                                   "parent_pid": 42, "open": ""})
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


if __name__ == "__main__":
    unittest.main()
