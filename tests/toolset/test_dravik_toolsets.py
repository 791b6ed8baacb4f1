"""The dravik_toolsets package on its own: the decorator, the entry points and their request files."""

import importlib
import json
import os
import tempfile
import unittest

import dravik_toolsets


class PackageTest(unittest.TestCase):
    def setUp(self):
        importlib.reload(dravik_toolsets)
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.calls = 0

    def call(self, entry, **request):
        """Runs one entry point through a request file, as the editor's boot script does."""
        self.calls += 1
        request_path = os.path.join(self.folder.name, "%d_req.json" % self.calls)
        result_path = os.path.join(self.folder.name, "%d_out.json" % self.calls)
        request["result_path"] = result_path
        with open(request_path, "w", encoding="utf-8") as f:
            json.dump(request, f)
        getattr(dravik_toolsets, entry)(request_path)
        if not os.path.exists(result_path):
            return None
        with open(result_path, encoding="utf-8") as f:
            return json.load(f)

    def register(self, code):
        return self.call("_register_from_file", code=code)

    def invoke(self, name, **params):
        return self.call("_invoke_from_file", name=name, params=params)

    def test_decorator_reports_name_description_and_params(self):
        reply = self.register(
            "import math\n"
            "def _helper(x):\n    return math.floor(x)\n"
            "@dravik_tool(name='floor_it', description='Floors.', params={'x': {'type': 'number', 'required': True}})\n"
            "def run(params):\n    return {'value': _helper(params['x'])}\n")
        self.assertEqual(reply, {"ok": True, "registered": [
            {"name": "floor_it", "description": "Floors.", "params": {"x": {"type": "number", "required": True}}}]})
        self.assertEqual(self.invoke("floor_it", x=2.7), {"ok": True, "result": {"value": 2}})
        self.assertEqual(self.invoke("FLOOR_IT", x=1.2)["result"], {"value": 1}, "names ignore case")

    def test_name_defaults_to_the_function_and_description_to_its_doc(self):
        reply = self.register("@dravik_tool()\ndef tidy(params):\n    '''Tidies up.'''\n    return 1\n")
        self.assertEqual(reply["registered"], [{"name": "tidy", "description": "Tidies up.", "params": {}}])

    def test_every_declared_tool_is_reported(self):
        reply = self.register("@dravik_tool(name='a')\ndef a(p): return 1\n@dravik_tool(name='b')\ndef b(p): return 2\n")
        self.assertEqual([tool["name"] for tool in reply["registered"]], ["a", "b"])

    def test_bad_names_are_refused(self):
        for name in ["", "9lives", "has-dash", "has space", "../evil", "a.b", "x" * 65, "caf\u00e9", "trailing\n", None]:
            with self.subTest(name=name):
                code = "@dravik_tool(name=%r)\ndef t(p): return 1\n" % (name,)
                if name is None:
                    code = "@dravik_tool(name=123)\ndef t(p): return 1\n"
                reply = self.register(code)
                self.assertFalse(reply["ok"])
                self.assertEqual(reply["error_type"], "ValueError")
                self.assertIn("is not valid", reply["error"])
        self.assertTrue(self.register("@dravik_tool(name='%s')\ndef t(p): return 1\n" % ("x" * 64))["ok"])

    def test_code_errors_are_reported_with_the_traceback(self):
        reply = self.register("def broken(:\n")
        self.assertEqual((reply["ok"], reply["error_type"]), (False, "SyntaxError"))
        reply = self.register("raise KeyError('k')\n")
        self.assertEqual((reply["error_type"], reply["error"]), ("KeyError", "'k'"))
        self.assertIn("Traceback", reply["traceback"])
        reply = self.register("@dravik_tool(name='p', params=['x'])\ndef t(p): return 1\n")
        self.assertEqual(reply["error_type"], "TypeError")

    def test_invoke_errors(self):
        self.register("@dravik_tool(name='boom')\ndef t(p):\n    raise dravik_toolsets_error('bad')\n"
                      "def dravik_toolsets_error(m):\n    return ToolError(m)\n")
        self.register("@dravik_tool(name='opaque')\ndef t(p):\n    return {1, 2}\n")
        # The editor's JSON reader refuses NaN and Infinity, so they must not reach the result file.
        self.register("@dravik_tool(name='not_a_number')\ndef t(p):\n    return {'v': float('nan')}\n")
        cases = [
            ("boom", "ToolError", "bad"),
            ("opaque", "TypeError", "Object of type set is not JSON serializable"),
            ("not_a_number", "ValueError", "Out of range float values are not JSON compliant"),
            ("missing", "UnknownTool", "no tool named 'missing' is registered"),
        ]
        for name, error_type, error in cases:
            with self.subTest(name=name):
                reply = self.invoke(name)
                self.assertEqual((reply["ok"], reply["error_type"], reply["error"]), (False, error_type, error))

    def test_reserved_names_are_never_invoked_or_reloaded(self):
        self.register("@dravik_tool(name='Reload')\ndef t(p): return 1\n")
        self.assertEqual(self.invoke("Reload")["error_type"], "UnknownTool")
        folder = os.path.join(self.folder.name, "tools")
        os.makedirs(folder)
        with open(os.path.join(folder, "list.py"), "w", encoding="utf-8") as f:
            f.write("@dravik_tool(name='list')\ndef t(p): return 1\n")
        reply = self.call("_reload_from_file", dir=folder)
        self.assertEqual(reply["reloaded"], [])
        self.assertEqual(reply["errors"][0]["file"], "list.py")
        self.assertIn("reserved management verb", reply["errors"][0]["error"])

    def test_unregister_forgets_and_undo_restores_the_replaced_tool(self):
        self.register("@dravik_tool(name='t')\ndef t(p): return 'v1'\n")
        self.register("@dravik_tool(name='t')\ndef t(p): return 'v2'\n")
        self.assertEqual(self.invoke("t")["result"], "v2")
        self.assertEqual(self.call("_unregister_from_file", name="t", undo=True), {"ok": True, "outcome": "restored"})
        self.assertEqual(self.invoke("t")["result"], "v1")
        self.assertEqual(self.call("_unregister_from_file", name="t"), {"ok": True, "outcome": "removed"})
        self.assertEqual(self.invoke("t")["error_type"], "UnknownTool")
        self.assertEqual(self.call("_unregister_from_file", name="t", undo=True), {"ok": True, "outcome": "unknown"})

    def test_undo_of_a_new_name_forgets_it(self):
        self.register("@dravik_tool(name='fresh')\ndef t(p): return 1\n")
        self.assertEqual(self.call("_unregister_from_file", name="fresh", undo=True)["outcome"], "removed")

    def test_reload_with_a_broken_file_loads_the_others(self):
        folder = os.path.join(self.folder.name, "tools")
        os.makedirs(folder)
        files = {
            "good.py": "@dravik_tool(name='good', params={'n': {'type': 'integer'}})\ndef t(p): return p.get('n', 0) * 2\n",
            "broken.py": "def (:\n",
            "empty.py": "x = 1\n",
            "two.py": "@dravik_tool(name='x1')\ndef a(p): return 1\n@dravik_tool(name='x2')\ndef b(p): return 2\n",
            "bom.py": "\ufeff@dravik_tool(name='bom')\ndef t(p): return 'ok'\n",
            "readme.txt": "not a tool\n",
        }
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        reply = self.call("_reload_from_file", dir=folder)
        self.assertEqual([(tool["name"], tool["file"]) for tool in reply["reloaded"]], [("bom", "bom.py"), ("good", "good.py")])
        self.assertEqual(reply["reloaded"][1]["params"], {"n": {"type": "integer"}})
        self.assertEqual([(error["file"], error["error_type"]) for error in reply["errors"]],
                         [("broken.py", "SyntaxError"), ("empty.py", "ToolError"), ("two.py", "ToolError")])
        self.assertEqual(self.invoke("good", n=4)["result"], 8)
        self.assertEqual(self.invoke("x1")["error_type"], "UnknownTool")

    def test_reload_reads_only_regular_tool_files_of_a_bounded_size(self):
        folder = os.path.join(self.folder.name, "bounded")
        os.makedirs(folder)
        with open(os.path.join(folder, "a_good.py"), "w", encoding="utf-8") as f:
            f.write("@dravik_tool(name='good')\ndef t(p): return 'loaded'\n")
        os.mkfifo(os.path.join(folder, "b_fifo.py"))
        os.symlink("/dev/zero", os.path.join(folder, "c_zero.py"))
        with open(os.path.join(folder, "d_huge.py"), "wb") as f:
            f.truncate(5 * 1024 * 1024 * 1024)
        reply = self.call("_reload_from_file", dir=folder)
        self.assertEqual([tool["name"] for tool in reply["reloaded"]], ["good"])
        self.assertEqual([(error["file"], error["error_type"], error["error"]) for error in reply["errors"]],
                         [("b_fifo.py", "ToolError", "not a regular file (a folder, pipe or device is never read)"),
                          ("c_zero.py", "ToolError", "not a regular file (a folder, pipe or device is never read)"),
                          ("d_huge.py", "ToolError", "larger than 4 MiB, more than a tool file may be")])

    def test_reload_survives_files_that_exit_at_import(self):
        folder = os.path.join(self.folder.name, "tools")
        os.makedirs(folder)
        files = {
            "a_cli.py": "import argparse\nargparse.ArgumentParser().parse_args(['--nope'])\n",
            "b_quit.py": "raise SystemExit(3)\n",
            "c_good.py": "@dravik_tool(name='good')\ndef t(p): return 'still loaded'\n",
            # An exception that cannot say what it is, raised at import: the file fails, the others still load.
            "d_mute.py": "class Mute(BaseException):\n    def __str__(self): raise Mute()\nraise Mute()\n",
            "e_mute_exit.py": "class Code:\n    def __str__(self): raise ValueError()\nraise SystemExit(Code())\n",
        }
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        reply = self.call("_reload_from_file", dir=folder)
        self.assertEqual([tool["name"] for tool in reply["reloaded"]], ["good"])
        self.assertEqual([(error["file"], error["error_type"], error["error"]) for error in reply["errors"]],
                         [("a_cli.py", "SystemExit", "the code called exit (status 2)"),
                          ("b_quit.py", "SystemExit", "the code called exit (status 3)"),
                          ("d_mute.py", "Mute", "<its message could not be made>"),
                          ("e_mute_exit.py", "SystemExit", "the code called exit (status <?>)")])
        self.assertEqual(self.invoke("good")["result"], "still loaded")

    def test_exits_in_register_and_invoke_are_failures(self):
        reply = self.register("import sys\nsys.exit(4)\n")
        self.assertEqual((reply["ok"], reply["error_type"]), (False, "SystemExit"))
        self.register("@dravik_tool(name='quits')\ndef t(p):\n    raise SystemExit(0)\n")
        reply = self.invoke("quits")
        self.assertEqual((reply["ok"], reply["error_type"], reply["error"]), (False, "SystemExit", "the code called exit (status 0)"))

    def test_an_exception_whose_text_fails_is_still_a_failure(self):
        cases = [
            ("class Mute(Exception):\n    def __str__(self): raise ValueError('no text')\n", "Mute"),
            ("class Mute(BaseException):\n    def __str__(self): raise Mute()\n", "Mute"),
        ]
        for declaration, error_type in cases:
            with self.subTest(error_type=error_type, declaration=declaration):
                self.register(declaration + "@dravik_tool(name='mute')\ndef t(p):\n    raise Mute()\n")
                reply = self.invoke("mute")
                self.assertEqual((reply["ok"], reply["error_type"], reply["error"]),
                                 (False, error_type, "<its message could not be made>"))
                self.assertIn("File \"<dravik_tool>\", line 5, in t", reply["traceback"])

    def test_an_interrupt_raised_by_tool_code_fails_that_call_or_file_alone(self):
        self.register("@dravik_tool(name='interrupted')\ndef t(p):\n    raise KeyboardInterrupt\n")
        reply = self.invoke("interrupted")
        self.assertEqual((reply["ok"], reply["error_type"]), (False, "KeyboardInterrupt"))
        self.assertIn("line 3, in t", reply["traceback"])
        reply = self.register("raise KeyboardInterrupt('at import')\n")
        self.assertEqual((reply["ok"], reply["error_type"], reply["error"]), (False, "KeyboardInterrupt", "at import"))

        folder = os.path.join(self.folder.name, "interrupting")
        os.makedirs(folder)
        files = {"a_interrupt.py": "raise KeyboardInterrupt\n",
                 "b_good.py": "@dravik_tool(name='good')\ndef t(p): return 'loaded'\n",
                 "c_mute.py": "class Mute:\n    def __str__(self): raise KeyboardInterrupt\nraise SystemExit(Mute())\n"}
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        reply = self.call("_reload_from_file", dir=folder)
        self.assertEqual([tool["name"] for tool in reply["reloaded"]], ["good"])
        self.assertEqual([(error["file"], error["error_type"]) for error in reply["errors"]],
                         [("a_interrupt.py", "KeyboardInterrupt"), ("c_mute.py", "SystemExit")])
        self.assertEqual(self.invoke("good")["result"], "loaded")

    def test_params_json_cannot_hold_fail_that_declaration_alone(self):
        # The params are written in the result that lists every tool: one the JSON writer refuses must fail its own
        # file or register call, not the whole reload or a register that has already replaced a tool.
        cases = [("{'x': object()}", "Object of type object"), ("{'x': {1, 2}}", "Object of type set"),
                 ("{'x': {'default': float('nan')}}", "Out of range float")]
        folder = os.path.join(self.folder.name, "params")
        os.makedirs(folder)
        with open(os.path.join(folder, "z_good.py"), "w", encoding="utf-8") as f:
            f.write("@dravik_tool(name='good', params={'n': {'type': 'integer', 'default': (1, 2)}})\ndef t(p): return 1\n")
        for index, (params, cause) in enumerate(cases):
            with self.subTest(params=params):
                code = "@dravik_tool(name='odd', params=%s)\ndef t(p): return 1\n" % params
                reply = self.register(code)
                self.assertEqual((reply["ok"], reply["error_type"]), (False, "TypeError"))
                self.assertIn(cause, reply["error"])
                self.assertEqual(self.invoke("odd")["error_type"], "UnknownTool")
                with open(os.path.join(folder, "a_odd_%d.py" % index), "w", encoding="utf-8") as f:
                    f.write(code)
        reply = self.call("_reload_from_file", dir=folder)
        self.assertEqual(reply["reloaded"], [{"name": "good", "description": "",
                                              "params": {"n": {"type": "integer", "default": [1, 2]}}, "file": "z_good.py"}])
        self.assertEqual([(error["file"], error["error_type"]) for error in reply["errors"]],
                         [("a_odd_%d.py" % index, "TypeError") for index in range(len(cases))])

    def test_a_name_of_a_str_subclass_runs_none_of_its_methods_unguarded(self):
        code = ("class Name(str):\n    def lower(self): raise KeyboardInterrupt('lower')\n"
                "    def __hash__(self): raise KeyboardInterrupt('hash')\n"
                "@dravik_tool(name=Name('odd_name'))\ndef t(p): return 'ran'\n")
        self.assertEqual(self.register(code), {"ok": True, "registered": [{"name": "odd_name", "description": "", "params": {}}]})
        self.assertEqual(self.invoke("ODD_NAME")["result"], "ran")
        folder = os.path.join(self.folder.name, "named")
        os.makedirs(folder)
        with open(os.path.join(folder, "odd.py"), "w", encoding="utf-8") as f:
            f.write(code)
        reply = self.call("_reload_from_file", dir=folder)
        self.assertEqual(([tool["name"] for tool in reply["reloaded"]], reply["errors"]), (["odd_name"], []))

    def test_a_result_of_the_tools_own_types_is_read_once_under_the_guard(self):
        self.register("class Once(dict):\n    reads = 0\n    def items(self):\n        Once.reads += 1\n"
                      "        if Once.reads > 1: raise KeyboardInterrupt('read again')\n        return super().items()\n"
                      "@dravik_tool(name='once')\ndef t(p): return [Once(a=1)]\n")
        self.assertEqual(self.invoke("once"), {"ok": True, "result": [{"a": 1}]})

    def test_lone_surrogates_are_written_as_replacement_characters(self):
        # os.listdir's stand-in for a file name byte that is not UTF-8 is a lone surrogate.
        cases = [
            (["caf\udce9.txt"], ["caf\ufffd.txt"]),
            ({"\udcff": "\ud800x"}, {"\ufffd": "\ufffdx"}),
            ("\ud83d\ude00", "\U0001F600"),
        ]
        for index, (value, expected) in enumerate(cases):
            with self.subTest(value=value):
                dravik_toolsets._tools.pop("surrogate", None)

                @dravik_toolsets.dravik_tool(name="surrogate")
                def surrogate(params, value=value):
                    return value
                self.assertEqual(self.invoke("surrogate"), {"ok": True, "result": expected})
        folder = os.path.join(self.folder.name, "odd")
        os.makedirs(folder)
        odd = os.path.join(os.fsencode(folder), b"caf\xe9.py")
        with open(odd, "w", encoding="utf-8") as f:
            f.write("raise ValueError('no')\n")
        reply = self.call("_reload_from_file", dir=folder)
        self.assertEqual(reply["errors"][0]["file"], "caf\ufffd.py")
        self.assertEqual([name for name in os.listdir(self.folder.name) if name.endswith(".tmp")], [])

    def test_reload_of_a_missing_folder_is_empty(self):
        self.assertEqual(self.call("_reload_from_file", dir=os.path.join(self.folder.name, "none")), {"reloaded": [], "errors": []})

    def test_results_are_whole_files(self):
        self.register("@dravik_tool(name='t')\ndef t(p): return 1\n")
        self.invoke("t")
        self.assertEqual([name for name in os.listdir(self.folder.name) if name.endswith(".tmp")], [])

    def test_decorator_outside_register_declares_directly(self):
        @dravik_toolsets.dravik_tool(name="direct")
        def direct(params):
            return "here"
        self.assertEqual(self.invoke("direct")["result"], "here")


if __name__ == "__main__":
    unittest.main()
