"""The bridge's operations in Debian's real Blender, headless, on small generated meshes.

Run: blender -b --factory-startup --python-exit-code 1 --python blender_ops_check.py
(PYTHONPATH holds Resources/Blender). Each case measures what the op did, not that it ran.
"""
import json
import os
import struct
import sys
import tempfile
import unittest

import bpy

import dravik_bridge
import ops
from ops import common


def progress_sink(lines):
    return lambda value, message="": lines.append((value, message))


def write_obj(path, positions, faces):
    with open(path, "w", encoding="utf-8") as handle:
        for x, y, z in positions:
            handle.write("v %f %f %f\n" % (x, y, z))
        for face in faces:
            handle.write("f %s\n" % " ".join(str(i + 1) for i in face))
    return path


def cube_positions_and_faces(split):
    corners = [(x, y, z) for x in (-1, 1) for y in (-1, 1) for z in (-1, 1)]
    quads = [(0, 1, 3, 2), (4, 6, 7, 5), (0, 4, 5, 1), (2, 3, 7, 6), (0, 2, 6, 4), (1, 5, 7, 3)]
    if not split:
        return corners, quads
    # Every face has its own four vertices: 24 positions where 8 would do.
    positions, faces = [], []
    for quad in quads:
        faces.append(tuple(range(len(positions), len(positions) + 4)))
        positions.extend(corners[i] for i in quad)
    return positions, faces


def icosphere_obj(path, subdivisions=3):
    common.clear_scene(bpy)
    bpy.ops.mesh.primitive_ico_sphere_add(subdivisions=subdivisions, radius=1.0)
    obj = bpy.context.view_layer.objects.active
    common.export_objects(bpy, [obj], path, "obj")
    common.clear_scene(bpy)
    return path


def triangles_in_obj(path):
    count = 0
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            if line.startswith("f "):
                count += len(line.split()) - 3
    return count


def triangles_in_glb(path):
    """Counts indexed triangles of every primitive, read straight from the file."""
    with open(path, "rb") as handle:
        data = handle.read()
    magic, version, length = struct.unpack_from("<III", data, 0)
    assert magic == 0x46546C67 and version == 2 and length == len(data), "not a valid glb"
    json_length, json_type = struct.unpack_from("<II", data, 12)
    assert json_type == 0x4E4F534A
    document = json.loads(data[20:20 + json_length])
    total = 0
    for mesh in document["meshes"]:
        for primitive in mesh["primitives"]:
            accessor = document["accessors"][primitive["indices"]] if "indices" in primitive else document["accessors"][primitive["attributes"]["POSITION"]]
            total += accessor["count"] // 3
    return total


class OpsInBlender(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.TemporaryDirectory()
        self.dir = self.temp.name
        self.job = os.path.join(self.dir, "job")
        self.lines = []
        common.clear_scene(bpy)

    def tearDown(self):
        self.temp.cleanup()

    def run_op(self, name, params):
        return ops.run(bpy, name, params, self.job, progress_sink(self.lines))

    def test_analyze_counts_and_issues(self):
        positions, faces = cube_positions_and_faces(split=False)
        closed = write_obj(os.path.join(self.dir, "closed.obj"), positions, faces)
        open_box = write_obj(os.path.join(self.dir, "open.obj"), positions, faces[:5])
        cases = [
            ("closed cube", closed, 12, 8, True, []),
            ("cube missing a side", open_box, 10, 8, False, ["non-manifold"]),
        ]
        for label, path, tris, verts, watertight, issue_words in cases:
            with self.subTest(label):
                result = self.run_op("analyze_mesh", {"input": path})
                self.assertEqual(result["triangles"], tris)
                self.assertEqual(result["vertices"], verts)
                self.assertEqual(result["watertight"], watertight)
                self.assertEqual(result["boundary_edges"], 0 if watertight else 4)
                for word in issue_words:
                    self.assertTrue(any(word in issue for issue in result["issues"]), result["issues"])
                self.assertIn("no UV layer", result["issues"])

    def test_cleanup_merges_duplicate_vertices(self):
        positions, faces = cube_positions_and_faces(split=True)
        split = write_obj(os.path.join(self.dir, "split.obj"), positions, faces)
        result = self.run_op("cleanup_mesh", {"input": split, "format": "obj"})
        self.assertEqual(result["before"]["vertices"], 24)
        self.assertEqual(result["after"]["vertices"], 8)
        self.assertEqual(result["merged_vertices"], 16)
        self.assertTrue(os.path.isfile(result["output"]))
        self.assertEqual(triangles_in_obj(result["output"]), 12)

    def test_decimate_halves_triangles(self):
        rock = icosphere_obj(os.path.join(self.dir, "rock.obj"))
        self.assertEqual(triangles_in_obj(rock), 320)
        cases = [("ratio", {"ratio": 0.5}, 150, 170), ("target_tris", {"target_tris": 80}, 70, 90)]
        for label, extra, low, high in cases:
            with self.subTest(label):
                result = self.run_op("decimate", dict({"input": rock, "format": "obj", "name": label}, **extra))
                written = triangles_in_obj(result["output"])
                self.assertGreaterEqual(written, low)
                self.assertLessEqual(written, high)
                self.assertEqual(result["after"]["triangles"], written)
        self.assertTrue(all(0.0 <= value <= 1.0 for value, _ in self.lines))

    def test_remesh_lands_near_its_target(self):
        rock = icosphere_obj(os.path.join(self.dir, "rock.obj"), subdivisions=4)
        result = self.run_op("remesh", {"input": rock, "target_faces": 500, "format": "obj", "uv_unwrap": "none"})
        self.assertGreater(result["after"]["faces"], 250)
        self.assertLess(result["after"]["faces"], 1000)

    def test_uv_unwrap_adds_the_channel(self):
        rock = icosphere_obj(os.path.join(self.dir, "rock.obj"), subdivisions=2)
        result = self.run_op("uv_unwrap", {"input": rock, "uv_channel": 1, "uv_channel_name": "Lightmap", "method": "lightmap", "format": "glb"})
        self.assertEqual(len(result["uv_layers"]), 2)
        self.assertEqual(result["uv_layers"][1], "Lightmap")
        self.assertGreater(result["uv_islands"], 0)
        common.clear_scene(bpy)
        objects = common.import_file(bpy, result["output"])
        self.assertEqual(len(objects[0].data.uv_layers), 2)

    def test_convert_writes_a_valid_glb_per_input(self):
        positions, faces = cube_positions_and_faces(split=False)
        first = write_obj(os.path.join(self.dir, "a.obj"), positions, faces)
        second = icosphere_obj(os.path.join(self.dir, "b.obj"), subdivisions=1)
        result = self.run_op("convert", {"input": [first, second], "format": "glb"})
        self.assertEqual([os.path.basename(o["output"]) for o in result["outputs"]], ["a.glb", "b.glb"])
        self.assertEqual(triangles_in_glb(result["outputs"][0]["output"]), 12)
        self.assertEqual(triangles_in_glb(result["outputs"][1]["output"]), 20)

    def test_split_blend_writes_one_file_per_object(self):
        common.clear_scene(bpy)
        for index in range(3):
            bpy.ops.mesh.primitive_cube_add(location=(index * 3.0, 0.0, 0.0))
            bpy.context.view_layer.objects.active.name = "Part%d" % index
        kitbash = os.path.join(self.dir, "kit.glb")
        common.export_objects(bpy, list(bpy.context.scene.objects), kitbash, "glb")
        result = self.run_op("split_blend", {"input": kitbash, "format": "obj", "filter": "Part"})
        names = sorted(os.path.basename(o["output"]) for o in result["outputs"])
        self.assertEqual(names, ["Part0.obj", "Part1.obj", "Part2.obj"])
        for output in result["outputs"]:
            self.assertEqual(triangles_in_obj(output["output"]), 12)

    def test_bake_maps_writes_the_maps_asked(self):
        rock = icosphere_obj(os.path.join(self.dir, "rock.obj"), subdivisions=2)
        result = self.run_op("bake_maps", {"input": rock, "maps": ["ao", "roughness"], "resolution": 32, "samples": 1, "format": "obj"})
        self.assertEqual(sorted(result["maps"]), ["ao", "roughness"])
        for path in result["maps"].values():
            with open(path, "rb") as handle:
                header = handle.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", header[16:24]), (32, 32))
        self.assertTrue(result["output"].endswith("_low.obj"))

    def test_auto_rig_chain_gives_an_armature(self):
        common.clear_scene(bpy)
        bpy.ops.mesh.primitive_cylinder_add(depth=4.0, radius=0.3)
        pole = os.path.join(self.dir, "pole.obj")
        common.export_objects(bpy, [bpy.context.view_layer.objects.active], pole, "obj")
        result = self.run_op("auto_rig", {"input": pole, "rig_type": "chain", "bones": 3})
        self.assertTrue(result["has_armature"])
        self.assertEqual(result["bones"], 3)
        common.clear_scene(bpy)
        imported = common.import_file(bpy, result["output"])
        self.assertEqual(sorted(o.type for o in imported), ["ARMATURE", "MESH"])

    def test_geometry_nodes_lists_inputs(self):
        common.clear_scene(bpy)
        group = bpy.data.node_groups.new("Scatter", "GeometryNodeTree")
        if hasattr(group, "interface"):
            group.interface.new_socket("Geometry", in_out="INPUT", socket_type="NodeSocketGeometry")
            group.interface.new_socket("Count", in_out="INPUT", socket_type="NodeSocketInt")
            group.interface.new_socket("Geometry", in_out="OUTPUT", socket_type="NodeSocketGeometry")
        else:
            group.inputs.new("NodeSocketGeometry", "Geometry")
            group.inputs.new("NodeSocketInt", "Count")
            group.outputs.new("NodeSocketGeometry", "Geometry")
        library = os.path.join(self.dir, "lib.blend")
        bpy.data.libraries.write(library, {group}, fake_user=True)
        bpy.data.node_groups.remove(group)
        result = self.run_op("geometry_nodes", {"library": library, "node_group": "Scatter", "list_inputs": True})
        self.assertEqual([entry["name"] for entry in result["inputs"]], ["Geometry", "Count"])
        self.assertIn("Int", result["inputs"][1]["type"])

    def test_render_preview_writes_pngs(self):
        rock = icosphere_obj(os.path.join(self.dir, "rock.obj"), subdivisions=1)
        result = self.run_op("render_preview", {"input": rock, "views": 2, "resolution": 24, "engine": "cycles", "samples": 1})
        self.assertEqual(result["engine"], "CYCLES")
        self.assertEqual(len(result["outputs"]), 2)
        for entry in result["outputs"]:
            with open(entry["output"], "rb") as handle:
                self.assertEqual(handle.read(8), b"\x89PNG\r\n\x1a\n")

    def test_run_script_outputs_and_errors(self):
        code = ("import os\nprint('hello', inputs['n'])\npath = os.path.join(output_dir, 'note.txt')\n"
                "with open(path, 'w') as f:\n    f.write('x')\noutputs['note'] = path\noutputs['count'] = inputs['n'] * 2\nprogress(0.5, 'half')\n")
        result = self.run_op("run_script", {"code": code, "inputs": {"n": 21}})
        self.assertFalse(result["had_python_error"])
        self.assertEqual(result["output"], "hello 21\n")
        self.assertEqual(result["outputs"], [{"name": "note", "output": os.path.join(self.job, "note.txt")}])
        self.assertEqual(result["values"], {"count": 42})
        self.assertIn((0.5, "half"), self.lines)
        failed = self.run_op("run_script", {"code": "x = 1\nraise KeyError('missing')\n"})
        self.assertTrue(failed["had_python_error"])
        self.assertEqual((failed["error_type"], failed["error_line"]), ("KeyError", 2))
        self.assertNotIn("error_frame", failed, "module-level code has no frame name")
        # sys.exit() is the script's result; Blender goes on with the next op.
        exited = self.run_op("run_script", {"code": "import sys\nsys.exit()\n"})
        self.assertEqual((exited["had_python_error"], exited["error_type"], exited["error_line"]), (True, "SystemExit", 2))
        self.assertFalse(self.run_op("run_script", {"code": "pass\n"})["had_python_error"])

    def test_analyze_of_a_mesh_out_of_float_range_replies_in_json(self):
        # 1e39 is beyond a 32-bit float: Blender reads it as infinity, and the sizes it measures are not finite.
        huge = write_obj(os.path.join(self.dir, "huge.obj"), [(0, 0, 0), (1e39, 0, 0), (0, 1, 0)], [(0, 1, 2)])
        result = self.run_op("analyze_mesh", {"input": huge})
        line = dravik_bridge.encode_message({"id": 1, "status": "success", "result": result})

        def refuse(constant):
            raise ValueError("not JSON: %s" % constant)

        decoded = json.loads(line, parse_constant=refuse)
        self.assertEqual(decoded["result"]["objects"][0]["dimensions_cm"][0], "Infinity")
        self.assertIn("objects[0].dimensions_cm[0]", decoded["result"]["non_finite_numbers"]["paths"])

    def test_import_files_and_export_objects(self):
        positions, faces = cube_positions_and_faces(split=False)
        box = write_obj(os.path.join(self.dir, "box.obj"), positions, faces)
        sent = self.run_op("import_files", {"files": [box], "collection": "Unreal", "clear_scene": True})
        self.assertEqual(sent["collection"], "Unreal")
        self.assertEqual(sent["object_count"], 1)
        box_object = bpy.data.objects[sent["imported"][0]["objects"][0]]
        box_object.scale = (2.0, 2.0, 2.0)
        pulled = self.run_op("export_objects", {"object_names": [box_object.name], "format": "glb", "name": "Box"})
        self.assertFalse(pulled["has_armature"])
        self.assertEqual(triangles_in_glb(pulled["output"]), 12)
        self.assertEqual(tuple(box_object.scale), (2.0, 2.0, 2.0), "the user's object keeps its transform")
        self.assertEqual(len([o for o in bpy.data.objects if o.type == "MESH"]), 1, "the copies are gone")
        # An armature that deforms the chosen mesh goes with it.
        rigged = self.run_op("auto_rig", {"input": box, "rig_type": "chain", "bones": 2})
        self.run_op("import_files", {"files": [rigged["output"]], "collection": "", "clear_scene": True})
        mesh = next(o for o in bpy.data.objects if o.type == "MESH")
        pulled = self.run_op("export_objects", {"object_names": [mesh.name]})
        self.assertTrue(pulled["has_armature"])
        self.assertTrue(pulled["output"].endswith(".fbx"))


if __name__ == "__main__":
    argv = [sys.argv[0]] + (sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else [])
    outcome = unittest.main(argv=argv, exit=False, verbosity=2)
    sys.exit(0 if outcome.result.wasSuccessful() else 1)
