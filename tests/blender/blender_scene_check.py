"""The bridge's scene and code commands in Debian's real Blender, headless, through the bridge's own dispatch.

Run: blender -b --factory-startup --python-exit-code 1 --python blender_scene_check.py
(PYTHONPATH holds Resources/Blender). The viewport screenshot needs a window: the MCP SDK test takes one.
"""
import os
import sys
import tempfile
import unittest

import bpy

import dravik_bridge


class Inline:
    def call(self, function, timeout=None, work=True):
        return function()


class Quiet:
    def write(self, text):
        pass


def make_core():
    return dravik_bridge.BridgeCore("gui", "t" * 64, dravik_bridge.BlenderAccess(bpy), Quiet(), Inline())


def send(core, command, params=None):
    return core.dispatch(command, params or {}, lambda *a: None)


class SceneCommandsTest(unittest.TestCase):
    def setUp(self):
        bpy.ops.wm.read_factory_settings(use_empty=True)
        self.core = make_core()
        self.folder = tempfile.mkdtemp(prefix="dravik-scene-")

    def add_cube(self, name, location=(0.0, 0.0, 0.0)):
        bpy.ops.mesh.primitive_cube_add(size=2.0, location=location)
        bpy.context.active_object.name = name
        return bpy.context.active_object

    def test_scene_object_and_snapshot(self):
        self.add_cube("Crate", (1.0, 2.0, 3.0))
        self.add_cube("Rock")
        info = send(self.core, "get_scene_info")
        self.assertEqual(info["object_count"], 2)
        self.assertEqual([o["name"] for o in info["objects"]], ["Crate", "Rock"])
        self.assertEqual(info["objects"][0]["location"], [1.0, 2.0, 3.0])
        crate = send(self.core, "get_object_info", {"object_name": "Crate"})
        self.assertEqual(crate["mesh"], {"vertices": 8, "edges": 12, "polygons": 6})
        self.assertEqual(crate["world_bounding_box"], {"min": [0.0, 1.0, 2.0], "max": [2.0, 3.0, 4.0]})
        with self.assertRaisesRegex(Exception, "no object named 'Nothing'"):
            send(self.core, "get_object_info", {"object_name": "Nothing"})
        snapshot = send(self.core, "get_world_state_snapshot")
        self.assertEqual(snapshot["selection"], ["Rock"])
        self.assertEqual(snapshot["active"], "Rock")
        self.assertEqual(snapshot["fps"], 24.0)
        self.assertEqual(len(snapshot["objects"]), 2)

    def test_export_scene_writes_only_the_named_objects(self):
        self.add_cube("Crate")
        self.add_cube("Rock", (5.0, 0.0, 0.0))
        whole = os.path.join(self.folder, "whole.glb")
        one = os.path.join(self.folder, "one.glb")
        send(self.core, "export_scene", {"filepath": whole})
        send(self.core, "export_scene", {"filepath": one, "object_names": ["Crate"]})
        with open(one, "rb") as handle:
            self.assertEqual(handle.read(4), b"glTF")
        self.assertGreater(os.path.getsize(whole), os.path.getsize(one))
        self.assertEqual([o.name for o in bpy.context.scene.objects if o.select_get()], ["Rock"], "the selection is kept")
        fbx = send(self.core, "export_scene", {"filepath": os.path.join(self.folder, "a.fbx"), "format": "fbx"})
        self.assertGreater(fbx["bytes"], 0)
        with self.assertRaisesRegex(Exception, "no object named Ghost"):
            send(self.core, "export_scene", {"filepath": one, "object_names": ["Ghost"]})

    def test_code_with_outputs_and_errors(self):
        cases = [
            ("import bpy\nbpy.ops.mesh.primitive_cube_add()\nprint('made')\noutputs = {'n': len(bpy.data.objects)}\n",
             {"had_python_error": False, "output": "made\n", "outputs": {"n": 1}}),
            ("a = 1\nb = zz\n", {"had_python_error": True, "error_type": "NameError", "error_line": 2}),
            ("def f():\n    raise ValueError('bad input')\n\nf()\n",
             {"had_python_error": True, "error_type": "ValueError", "error_message": "bad input", "error_line": 2, "error_frame": "f"}),
            ("x = (\n", {"had_python_error": True, "error_type": "SyntaxError", "error_line": 1}),
            ("import sys\nsys.stderr.write('warn\\n')\n", {"had_python_error": False, "output": "warn\n"}),
            ("import sys\nsys.exit(3)\n", {"had_python_error": True, "error_type": "SystemExit", "error_line": 2}),
        ]
        for code, expected in cases:
            with self.subTest(code=code):
                result = send(self.core, "execute_blender_code", {"code": code})
                for key, value in expected.items():
                    self.assertEqual(result.get(key), value, result)
                if result["had_python_error"]:
                    self.assertIn('File "<string>"', result["traceback"])
                    if "error_frame" not in expected:
                        self.assertNotIn("error_frame", result, "module-level code has no frame name")

    def test_round_trip_commands_of_other_bridges_run_as_ops(self):
        mesh = os.path.join(self.folder, "tri.obj")
        with open(mesh, "w", encoding="utf-8") as handle:
            handle.write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
        sent = send(self.core, "import_files", {"files": [mesh], "collection": "Unreal"})
        self.assertEqual((sent["collection"], sent["object_count"]), ("Unreal", 1))
        into = os.path.join(self.folder, "out")
        pulled = send(self.core, "export_objects", {"object_names": sent["imported"][0]["objects"], "format": "glb", "job_dir": into})
        self.assertEqual(os.path.dirname(pulled["output"]), into)
        with open(pulled["output"], "rb") as handle:
            self.assertEqual(handle.read(4), b"glTF")
        # Without a folder of its own the export goes to a new temporary one.
        elsewhere = send(self.core, "export_objects", {"object_names": sent["imported"][0]["objects"], "format": "glb"})
        self.assertTrue(os.path.isfile(elsewhere["output"]))

    def test_node_and_rna_lookups(self):
        principled = send(self.core, "describe_node_type", {"bl_idname": "ShaderNodeBsdfPrincipled"})
        self.assertIn("Base Color", [s["name"] for s in principled["inputs"]])
        self.assertIn("BSDF", [s["name"] for s in principled["outputs"]])
        distribution = next(p for p in principled["properties"] if p["identifier"] == "distribution")
        self.assertIn("GGX", [item["identifier"] for item in distribution["enum_items"]])
        math_node = send(self.core, "describe_node_type", {"bl_idname": "ShaderNodeMath", "property_overrides": {"operation": "SINE"}})
        self.assertEqual(sum(1 for s in math_node["inputs"] if s["enabled"]), 1, "sine takes one input")
        with self.assertRaisesRegex(Exception, "no node type 'ShaderNodeNope'"):
            send(self.core, "describe_node_type", {"bl_idname": "ShaderNodeNope"})
        self.assertEqual(len(bpy.data.node_groups), 0, "the scratch tree is removed")

        obj = send(self.core, "bpy_api_lookup", {"query": "bpy.types.Object"})
        self.assertIn("location", [p["identifier"] for p in obj["properties"]])
        self.assertIn("select_get", [f["identifier"] for f in obj["functions"]])
        location = send(self.core, "bpy_api_lookup", {"query": "bpy.types.Object.location"})
        self.assertEqual((location["kind"], location["type"], location["array_length"]), ("property", "FLOAT", 3))
        cube = send(self.core, "bpy_api_lookup", {"query": "bpy.ops.mesh.primitive_cube_add"})
        self.assertIn("size", [p["identifier"] for p in cube["properties"]])
        for query in ("bpy.types.Nope", "bpy.ops.mesh.nope", "bpy.types.Object.nope"):
            with self.subTest(query=query), self.assertRaises(Exception):
                send(self.core, "bpy_api_lookup", {"query": query})

    def test_save_then_open(self):
        self.add_cube("Kept")
        with self.assertRaisesRegex(Exception, "never saved"):
            send(self.core, "save_blend")
        path = os.path.join(self.folder, "sub", "scene.blend")
        self.assertEqual(send(self.core, "save_blend", {"filepath": path})["filepath"], path)
        bpy.ops.wm.read_factory_settings(use_empty=True)
        opened = send(self.core, "open_blend", {"filepath": path})
        self.assertEqual(opened["objects"], 1)
        self.assertIn("Kept", bpy.data.objects)
        with self.assertRaisesRegex(Exception, "no .blend file"):
            send(self.core, "open_blend", {"filepath": os.path.join(self.folder, "missing.blend")})

    def test_screenshot_refused_without_a_window(self):
        with self.assertRaisesRegex(Exception, "needs Blender's window"):
            send(self.core, "get_viewport_screenshot", {"filepath": os.path.join(self.folder, "s.png")})


if __name__ == "__main__":
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(SceneCommandsTest))
    sys.exit(0 if result.wasSuccessful() else 1)
