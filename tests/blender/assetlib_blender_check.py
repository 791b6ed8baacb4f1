"""The add-on's asset-library commands in Debian's real Blender, headless, against the loopback fakes: the
downloads and imports land in the scene as they say, in both Hyper3D Rodin modes and both Hunyuan3D modes.

Run: blender -b --factory-startup --python-exit-code 1 --python assetlib_blender_check.py
(PYTHONPATH holds Resources/Blender; DRAVIK_FAKE_SERVICES_BIN names the fake_services program).
"""
import functools
import http.server
import os
import shutil
import sys
import tempfile
import threading
import unittest
import zipfile

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import assetlib  # noqa: E402
from assetlib_fakes import FakeServices, context  # noqa: E402

SERVICES = ["polyhaven", "sketchfab", "polypizza", "rodin", "rodin_fal", "hunyuan", "hunyuan_cloud"]


def clear_scene():
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj, do_unlink=True)


class AssetLibraryInBlender(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fakes = FakeServices(SERVICES)
        cls.root = tempfile.mkdtemp(prefix="dravik-assetlib-blender-")

    @classmethod
    def tearDownClass(cls):
        cls.fakes.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        clear_scene()

    def run_command(self, name, params, **modes):
        return assetlib.run(name, params, context(self.fakes, bpy=bpy, download_root=self.root, **modes))

    def largest_side(self, result):
        return max(result["dimensions"])

    def test_polyhaven_hdri_texture_and_preview(self):
        hdri = self.run_command("download_polyhaven_asset", {"asset_id": "sky_noon", "asset_type": "hdris"})
        world = bpy.context.scene.world
        self.assertEqual(hdri["world"], world.name)
        environment = [node for node in world.node_tree.nodes if node.type == "TEX_ENVIRONMENT"]
        self.assertEqual(len(environment), 1)
        self.assertTrue(environment[0].image.filepath.endswith("sky_noon_1k.hdr"), environment[0].image.filepath)

        texture = self.run_command("download_polyhaven_asset", {"asset_id": "red_brick_03", "asset_type": "textures"})
        self.assertEqual(texture["maps"], {"Diffuse": "Base Color", "Rough": "Roughness", "nor_gl": "Normal"})
        material = bpy.data.materials["red_brick_03"]
        shader = next(node for node in material.node_tree.nodes if node.type == "BSDF_PRINCIPLED")
        self.assertTrue(shader.inputs["Base Color"].is_linked)
        rough = shader.inputs["Roughness"].links[0].from_node
        self.assertEqual(rough.image.colorspace_settings.name, "Non-Color")

        bpy.ops.mesh.primitive_cube_add()
        cube = bpy.context.active_object
        applied = self.run_command("set_texture", {"object_name": cube.name, "texture_id": "red_brick_03"})
        self.assertEqual(applied["material"], "red_brick_03")
        self.assertEqual([slot.material.name for slot in cube.material_slots], ["red_brick_03"])
        with self.assertRaises(assetlib.AssetError) as caught:
            self.run_command("set_texture", {"object_name": cube.name, "texture_id": "rocky_ground"})
        self.assertIn("not downloaded yet", str(caught.exception))
        with self.assertRaises(assetlib.AssetError) as caught:
            self.run_command("download_polyhaven_asset", {"asset_id": "rocky_ground", "asset_type": "textures", "resolution": "8k"})
        self.assertIn("has no 8k resolution", str(caught.exception))

        found = self.run_command("search_polyhaven_assets", {"query": "brick", "asset_type": "textures"})
        self.assertEqual([asset["id"] for asset in found["assets"]], ["red_brick_03", "brick_floor_01"])
        categories = self.run_command("get_polyhaven_categories", {"asset_type": "textures"})
        self.assertEqual(categories["categories"]["brick"], 2)

        preview_path = os.path.join(self.root, "previews", "red_brick_03_preview.png")
        preview = self.run_command("get_polyhaven_asset_preview", {"asset_id": "red_brick_03", "save_to": preview_path})
        self.assertEqual(preview["filepath"], preview_path)
        with open(preview_path, "rb") as handle:
            self.assertEqual(handle.read(8), b"\x89PNG\r\n\x1a\n")

    def test_sketchfab_download_is_scaled_to_the_target_size(self):
        for model in self.run_command("search_sketchfab_models", {"query": "chair", "count": 24})["models"][:6]:
            placed = self.run_command("download_sketchfab_model", {"uid": model["uid"], "target_size": 1.5})
            # A glb when offered, else the glTF zip, unpacked after its entries were checked.
            self.assertTrue(placed["file"].endswith((".glb", "scene.gltf")), placed["file"])
            self.assertAlmostEqual(self.largest_side(placed), 1.5, places=3)

    def test_polypizza_download_keeps_the_attribution(self):
        result = self.run_command("download_polypizza_model", {"model_id": "pp-chair-01", "normalize_size": True, "target_size": 2.0})
        self.assertAlmostEqual(self.largest_side(result), 2.0, places=3)
        root = bpy.data.objects[result["root_objects"][0]]
        self.assertIn("[CC0]", root["polypizza_attribution"])
        self.assertEqual(result["polypizza_attribution"], root["polypizza_attribution"])

    def test_rodin_in_both_modes(self):
        submitted = self.run_command("generate_hyper3d_model_via_text", {"text_prompt": "a cup"})
        for _ in range(2):
            self.run_command("poll_rodin_job_status", {"subscription_key": submitted["subscription_key"]})
        placed = self.run_command("import_generated_asset", {"name": "Cup", "task_uuid": submitted["task_uuid"]})
        self.assertEqual(placed["root_objects"], ["Cup"])
        self.assertIn("Cup", bpy.data.objects)

        submitted = self.run_command("generate_hyper3d_model_via_text", {"text_prompt": "a lamp"}, hyper3d_mode="FAL_AI")
        for _ in range(3):
            self.run_command("poll_rodin_job_status", {"request_id": submitted["request_id"]}, hyper3d_mode="FAL_AI")
        placed = self.run_command("import_generated_asset", {"name": "Lamp", "request_id": submitted["request_id"]}, hyper3d_mode="FAL_AI")
        self.assertEqual(placed["root_objects"], ["Lamp"])
        mesh = bpy.data.objects["Lamp"]
        self.assertEqual(mesh.type, "MESH")
        self.assertGreater(len(mesh.data.polygons), 0)

    def test_hunyuan_in_both_modes(self):
        submitted = self.run_command("generate_hunyuan3d_model", {"text_prompt": "a teapot"})
        polls = [self.run_command("poll_hunyuan_job_status", {"job_id": submitted["job_id"]}) for _ in range(2)]
        placed = self.run_command("import_generated_asset_hunyuan", {"name": "Teapot", "zip_file_url": polls[-1]["files"][0]["url"]})
        self.assertEqual(placed["root_objects"], ["Teapot"])

        submitted = self.run_command("generate_hunyuan3d_model", {"text_prompt": "a vase"}, hunyuan_mode="OFFICIAL_API")
        polls = [self.run_command("poll_hunyuan_job_status", {"job_id": submitted["job_id"]}, hunyuan_mode="OFFICIAL_API") for _ in range(2)]
        self.assertEqual(polls[-1]["status"], "DONE")
        placed = self.run_command("import_generated_asset_hunyuan", {"name": "Vase", "zip_file_url": polls[-1]["files"][0]["url"]},
                                  hunyuan_mode="OFFICIAL_API")
        self.assertEqual(placed["root_objects"], ["Vase"])
        self.assertTrue(placed["file"].endswith("model.obj"), placed["file"])
        self.assertEqual(len(bpy.data.objects["Vase"].data.polygons), 6)

    def test_an_archive_that_climbs_out_is_not_imported(self):
        # A model link that answers with an archive whose last entry leaves the folder.
        served = os.path.join(self.root, "served")
        os.makedirs(served)
        with zipfile.ZipFile(os.path.join(served, "bad.zip"), "w") as archive:
            archive.writestr("model/model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
            archive.writestr("../../outside.obj", "v 0 0 0\n")
        handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=served)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        before = set(bpy.data.objects)
        with self.assertRaises(assetlib.AssetError) as caught:
            self.run_command("import_generated_asset_hunyuan", {"name": "Bad", "zip_file_url": "http://127.0.0.1:%d/bad.zip" % server.server_address[1]})
        self.assertIn("leaves the folder", str(caught.exception))
        self.assertEqual(set(bpy.data.objects), before)
        self.assertFalse(os.path.exists(os.path.join(self.root, "outside.obj")))


if __name__ == "__main__":
    argv = [sys.argv[0]] + (sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else [])
    outcome = unittest.main(argv=argv, exit=False, verbosity=2)
    sys.exit(0 if outcome.result.wasSuccessful() else 1)
