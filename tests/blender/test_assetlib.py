"""The add-on's asset-library commands under plain python3: archives, key hiding, status, and the commands that
need no scene, against the loopback fakes of the services."""
import json
import os
import shutil
import stat
import tempfile
import unittest
import urllib.parse
from unittest import mock
import zipfile

import assetlib
from assetlib import archive, hunyuan, web

from assetlib_fakes import (ALL_PROVIDERS, HUNYUAN_SECRET_KEY, POLYPIZZA_KEY, RODIN_KEY, SKETCHFAB_KEY, FakeServices, context, settings)
from test_dravik_bridge import exchange, make_core


def make_zip(entries):
    """entries: [(name, bytes)] or [(ZipInfo, bytes)]; returns the archive's path."""
    handle, path = tempfile.mkstemp(suffix=".zip")
    os.close(handle)
    with zipfile.ZipFile(path, "w") as out:
        for name, data in entries:
            out.writestr(name, data)
    return path


def link_entry(name, target):
    info = zipfile.ZipInfo(name)
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    return info, target


class ArchiveTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="dravik-archive-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def test_refused_archives_write_nothing(self):
        # The bad entry comes last: checking while extracting would already have written the good ones.
        good = [("model/scene.gltf", b"{}"), ("model/textures/a.png", b"png")]
        cases = [
            ("parent folder", good + [("../escaped.txt", b"x")], {}, "leaves the folder"),
            ("parent folder deep", good + [("model/../../escaped.txt", b"x")], {}, "leaves the folder"),
            ("backslashes", good + [("model\\..\\..\\escaped.txt", b"x")], {}, "leaves the folder"),
            ("absolute", good + [("/tmp/escaped.txt", b"x")], {}, "absolute"),
            ("drive letter", good + [("C:/Windows/escaped.txt", b"x")], {}, "absolute"),
            ("link", good + [link_entry("model/link", b"/etc/passwd")], {}, "link"),
            ("too many entries", good + [("c.txt", b"c"), ("d.txt", b"d")], {"max_entries": 3}, "entries"),
            ("too many bytes", good + [("big.bin", b"z" * 5000)], {"max_total_bytes": 4096}, "more than 4096 bytes"),
            ("same file twice", good + [("model/scene.gltf", b"again")], {}, "same file twice"),
        ]
        for name, entries, limits, message in cases:
            with self.subTest(name):
                source = make_zip(entries)
                self.addCleanup(os.remove, source)
                dest = os.path.join(self.root, name.replace(" ", "_"))
                # Refused before anything is written: not even the folder is made.
                with mock.patch.object(archive.os, "makedirs", wraps=os.makedirs) as makedirs:
                    with self.assertRaises(archive.ArchiveError) as caught:
                        archive.extract_zip(source, dest, **limits)
                self.assertEqual(makedirs.call_count, 0)
                self.assertIn(message, str(caught.exception))
                self.assertFalse(os.path.exists(dest), "nothing may stay behind")
                self.assertFalse(os.path.exists(os.path.join(self.root, "escaped.txt")))

    def test_good_archive_unpacks_in_place(self):
        source = make_zip([("model/scene.gltf", b"{}"), ("model/textures/a.png", b"png"), ("model/", b"")])
        self.addCleanup(os.remove, source)
        dest = os.path.join(self.root, "out")
        written = archive.extract_zip(source, dest)
        self.assertEqual(sorted(os.path.relpath(path, dest) for path in written), ["model/scene.gltf", "model/textures/a.png"])
        with open(os.path.join(dest, "model", "textures", "a.png"), "rb") as handle:
            self.assertEqual(handle.read(), b"png")

    def test_not_a_zip(self):
        handle, path = tempfile.mkstemp()
        os.write(handle, b"PK\x03\x04 but nothing more")
        os.close(handle)
        self.addCleanup(os.remove, path)
        with self.assertRaises(archive.ArchiveError):
            archive.extract_zip(path, os.path.join(self.root, "out"))
        self.assertFalse(os.path.exists(os.path.join(self.root, "out")))


class BaseUrlTest(unittest.TestCase):
    def test_defaults_and_overrides(self):
        cases = [
            ("POLYHAVEN", {}, "https://api.polyhaven.com"),
            ("SKETCHFAB", {}, "https://api.sketchfab.com"),
            ("POLYPIZZA", {}, "https://api.poly.pizza"),
            ("RODIN", {}, "https://hyperhuman.deemos.com"),
            ("FAL", {}, "https://queue.fal.run"),
            ("HUNYUAN_CLOUD", {}, "https://ai3d.tencentcloudapi.com"),
            ("POLYHAVEN", {"DRAVIK_BLENDER_POLYHAVEN_URL": "http://127.0.0.1:9/polyhaven/"}, "http://127.0.0.1:9/polyhaven"),
            ("FAL", {"DRAVIK_BLENDER_FAL_URL": "  "}, "https://queue.fal.run"),
            ("FAL", {"DRAVIK_BLENDER_RODIN_URL": "http://127.0.0.1:9/x"}, "https://queue.fal.run"),
        ]
        for name, environ, expected in cases:
            with self.subTest(name=name, environ=environ):
                self.assertEqual(web.base_url(name, environ), expected)

    def test_only_http_addresses_are_fetched(self):
        for url in ("file:///etc/passwd", "ftp://example.com/x", "/relative/path"):
            with self.subTest(url):
                with self.assertRaises(web.ServiceError):
                    web.download("Test", url, os.path.join(tempfile.gettempdir(), "never-written"))


class FakeServicesCase(unittest.TestCase):
    SERVICES = ["sketchfab", "polypizza", "rodin", "rodin_fal", "hunyuan", "hunyuan_cloud"]

    @classmethod
    def setUpClass(cls):
        cls.fakes = FakeServices(cls.SERVICES)

    @classmethod
    def tearDownClass(cls):
        cls.fakes.stop()

    def setUp(self):
        self.fakes.control("reset", {})

    def run_command(self, name, params=None, **options):
        return assetlib.run(name, params or {}, context(self.fakes, **options))


class StatusTest(FakeServicesCase):
    def test_status_with_and_without_keys(self):
        cases = [
            ("get_polyhaven_status", {}, {"enabled": True}),
            ("get_polypizza_status", {}, {"enabled": True, "key_configured": True}),
            ("get_polypizza_status", {"keys": False}, {"enabled": True, "key_configured": False}),
            ("get_hyper3d_status", {}, {"enabled": True, "mode": "MAIN_SITE", "key_configured": True}),
            ("get_hyper3d_status", {"hyper3d_mode": "FAL_AI", "keys": False}, {"mode": "FAL_AI", "key_configured": False}),
            ("get_hunyuan3d_status", {}, {"mode": "LOCAL_API", "api_url": self.fakes.urls["hunyuan"]}),
            ("get_hunyuan3d_status", {"hunyuan_mode": "OFFICIAL_API"}, {"mode": "OFFICIAL_API", "credentials_configured": True}),
            ("get_hunyuan3d_status", {"hunyuan_mode": "OFFICIAL_API", "keys": False}, {"credentials_configured": False}),
            ("get_sketchfab_status", {"keys": False}, {"enabled": True, "key_configured": False}),
            ("get_polypizza_status", {"providers": []}, {"enabled": False, "key_configured": True}),
        ]
        for name, options, expected in cases:
            with self.subTest(name=name, options=options):
                result = self.run_command(name, **options)
                for key, value in expected.items():
                    self.assertEqual(result[key], value, result)
                text = json.dumps(result)
                for secret in (POLYPIZZA_KEY, RODIN_KEY, HUNYUAN_SECRET_KEY):
                    self.assertNotIn(secret, text)

    def test_disabled_provider_sends_nothing(self):
        for name, params in [("search_polypizza_models", {"query": "chair"}), ("generate_hyper3d_model_via_text", {"text_prompt": "a cup"}),
                             ("generate_hunyuan3d_model", {"text_prompt": "a cup"})]:
            with self.subTest(name):
                with self.assertRaises(assetlib.AssetError) as caught:
                    self.run_command(name, params, providers=[])
                self.assertIn("switched off", str(caught.exception))
        self.assertEqual(self.fakes.requests("/"), [])


class PolyPizzaTest(FakeServicesCase):
    def test_search(self):
        cases = [
            ({"query": "chair"}, ["pp-chair-01"], {}),
            ({"category": "Animals"}, ["pp-fox-03"], {"Category": "7"}),
            ({"category": "6"}, ["pp-tree-02"], {"Category": "6"}),
            ({"licence": "CC0", "limit": 1}, ["pp-chair-01"], {"License": "1", "Limit": "1"}),
            ({"animated": True}, ["pp-fox-03"], {"Animated": "true"}),
        ]
        for params, ids, query in cases:
            with self.subTest(params):
                self.fakes.control("reset", {})
                result = self.run_command("search_polypizza_models", params)
                self.assertEqual([model["id"] for model in result["models"]], ids)
                sent = self.fakes.requests("/polypizza/v1.1/search")
                self.assertEqual(len(sent), 1)
                self.assertEqual(header(sent[0], "x-auth-token"), POLYPIZZA_KEY)
                for key, value in query.items():
                    self.assertEqual(sent[0]["query"].get(key), value)
        self.assertIn("[CC0]", self.run_command("search_polypizza_models", {"query": "chair"})["models"][0]["attribution"])

    def test_refusals(self):
        cases = [
            ({}, {}, "needs a query or a filter"),
            ({"category": "Spaceships"}, {}, "unknown Poly Pizza category"),
            ({"licence": "GPL", "query": "x"}, {}, "CC0 or CC-BY"),
            ({"query": "chair"}, {"keys": False}, "needs an API key"),
        ]
        for params, options, message in cases:
            with self.subTest(params=params, options=options):
                with self.assertRaises(assetlib.AssetError) as caught:
                    self.run_command("search_polypizza_models", params, **options)
                self.assertIn(message, str(caught.exception))
        self.assertEqual(self.fakes.requests("/polypizza"), [])


class SketchfabTest(FakeServicesCase):
    def test_search_sends_the_token(self):
        found = self.run_command("search_sketchfab_models", {"query": "chair", "count": 5})
        self.assertEqual(found["count"], 5)
        self.assertTrue(all(len(model["uid"]) == 32 for model in found["models"]))
        sent = self.fakes.requests("GET /sketchfab/v3/search")[0]
        self.assertEqual(header(sent, "Authorization"), "Token " + SKETCHFAB_KEY)
        self.assertEqual((sent["query"]["q"], sent["query"]["count"], sent["query"]["downloadable"]), ("chair", "5", "true"))

    def test_download_without_a_token_asks_nothing(self):
        with self.assertRaises(assetlib.AssetError) as caught:
            self.run_command("download_sketchfab_model", {"uid": "a" * 32, "target_size": 1}, keys=False)
        self.assertIn("needs an API token", str(caught.exception))
        self.assertEqual(self.fakes.requests("/sketchfab"), [])

    def test_a_refused_download_names_the_reason(self):
        with self.assertRaises(assetlib.AssetError) as caught:
            self.run_command("download_sketchfab_model", {"uid": "5e" * 16, "target_size": 1})
        self.assertIn("HTTP 403", str(caught.exception))


class KeyHidingTest(FakeServicesCase):
    def test_a_service_echoing_the_key_does_not_reach_the_reply_or_the_log(self):
        # Services do quote the credential back ("invalid token ..."); the bridge must not pass it on.
        self.fakes.control("fault", {"match": "/polypizza/v1.1/search", "status": 401,
                                     "body": {"error": "invalid token %s" % POLYPIZZA_KEY}})
        core, log = make_core()
        core.blender.bpy = None
        token = "t" * 64
        original = os.environ.get("DRAVIK_BLENDER_POLYPIZZA_URL")
        os.environ["DRAVIK_BLENDER_POLYPIZZA_URL"] = self.fakes.urls["polypizza"]
        try:
            exchange(core, {"id": 1, "token": token, "type": "configure",
                            "params": {"env": settings(self.fakes), "providers": ALL_PROVIDERS}})
            replies = exchange(core, {"id": 2, "token": token, "type": "search_polypizza_models", "params": {"query": "chair"}})
        finally:
            if original is None:
                os.environ.pop("DRAVIK_BLENDER_POLYPIZZA_URL")
            else:
                os.environ["DRAVIK_BLENDER_POLYPIZZA_URL"] = original
        self.assertEqual(replies[-1]["status"], "error")
        self.assertIn("HTTP 401", replies[-1]["message"])
        self.assertIn("invalid token [redacted]", replies[-1]["message"])
        everything = json.dumps(replies) + "\n".join(log.lines)
        self.assertNotIn(POLYPIZZA_KEY, everything)
        self.assertTrue(any("search_polypizza_models failed" in line for line in log.lines))

    def test_redact_walks_results(self):
        value = {"a": ["x-secret-1-y", {"b": "secret-1"}], "secret-1": 3, "n": 4}
        self.assertEqual(assetlib.redact(value, ["secret-1"]),
                         {"a": ["x-[redacted]-y", {"b": "[redacted]"}], "[redacted]": 3, "n": 4})


def header(recorded, name):
    """A recorded request header, whatever letter case the client sent it in."""
    return next((value for key, value in recorded["headers"].items() if key.lower() == name.lower()), None)


class RodinTest(FakeServicesCase):
    def test_main_site_text_then_poll(self):
        submitted = self.run_command("generate_hyper3d_model_via_text", {"text_prompt": "a wooden cup", "bbox_condition": [1, 1, 2]})
        self.assertTrue(submitted["task_uuid"].startswith("task-"))
        sent = self.fakes.requests("POST /rodin/api/v2/rodin")[0]
        self.assertEqual(header(sent, "Authorization"), "Bearer " + RODIN_KEY)
        self.assertTrue(header(sent, "Content-Type").startswith("multipart/form-data; boundary="))
        polls = [self.run_command("poll_rodin_job_status", {"subscription_key": submitted["subscription_key"]}) for _ in range(2)]
        self.assertEqual([poll["done"] for poll in polls], [False, True])
        self.assertEqual({job["status"] for job in polls[1]["jobs"]}, {"Done"})

    def test_main_site_images_are_uploaded(self):
        folder = tempfile.mkdtemp(prefix="dravik-rodin-")
        self.addCleanup(shutil.rmtree, folder, True)
        image = os.path.join(folder, "front.png")
        with open(image, "wb") as handle:
            handle.write(b"\x89PNG\r\n\x1a\nfake")
        # The site refuses a job with neither prompt nor images: an accepted one had the file.
        submitted = self.run_command("generate_hyper3d_model_via_images", {"input_image_paths": [image]})
        self.assertIn("subscription_key", submitted)

    def test_fal_text_then_poll(self):
        submitted = self.run_command("generate_hyper3d_model_via_text", {"text_prompt": "a lamp"}, hyper3d_mode="FAL_AI")
        self.assertTrue(submitted["request_id"].startswith("fal-req-"))
        sent = self.fakes.requests("POST /rodin_fal/fal-ai/hyper3d/rodin")[0]
        self.assertEqual(header(sent, "Authorization"), "Key " + RODIN_KEY)
        self.assertEqual(json.loads(sent["body"])["prompt"], "a lamp")
        states = [self.run_command("poll_rodin_job_status", {"request_id": submitted["request_id"]}, hyper3d_mode="FAL_AI")["status"]
                  for _ in range(3)]
        self.assertEqual(states, ["IN_QUEUE", "IN_PROGRESS", "COMPLETED"])

    def test_refusals(self):
        cases = [
            ("generate_hyper3d_model_via_images", {"input_image_urls": ["http://x/a.png"]}, {}, "input_image_paths"),
            ("generate_hyper3d_model_via_images", {"input_image_paths": ["/nonexistent/a.png"]}, {}, "image not found"),
            ("generate_hyper3d_model_via_images", {"input_image_paths": ["/a.png"]}, {"hyper3d_mode": "FAL_AI"}, "input_image_urls"),
            ("generate_hyper3d_model_via_text", {"text_prompt": "x", "bbox_condition": [1, 2]}, {}, "three numbers"),
            ("poll_rodin_job_status", {"request_id": "r"}, {}, "subscription_key"),
            ("poll_rodin_job_status", {"subscription_key": "s"}, {"hyper3d_mode": "FAL_AI"}, "request_id"),
            ("generate_hyper3d_model_via_text", {"text_prompt": "x"}, {"keys": False}, "needs an API key"),
            ("generate_hyper3d_model_via_text", {"text_prompt": "x"}, {"hyper3d_mode": "BOTH"}, "MAIN_SITE or FAL_AI"),
        ]
        for name, params, options, message in cases:
            with self.subTest(name=name, params=params, options=options):
                with self.assertRaises(assetlib.AssetError) as caught:
                    self.run_command(name, params, **options)
                self.assertIn(message, str(caught.exception))
        self.assertEqual(self.fakes.requests("/rodin"), [])


class HunyuanTest(FakeServicesCase):
    def test_local_server(self):
        download_root = tempfile.mkdtemp(prefix="dravik-hunyuan-")
        self.addCleanup(shutil.rmtree, download_root, True)
        submitted = self.run_command("generate_hunyuan3d_model", {"text_prompt": "a teapot"}, download_root=download_root)
        self.assertTrue(submitted["job_id"].startswith("job_local-"))
        self.assertEqual(json.loads(self.fakes.requests("POST /hunyuan/send")[0]["body"])["text"], "a teapot")
        first = self.run_command("poll_hunyuan_job_status", {"job_id": submitted["job_id"]}, download_root=download_root)
        second = self.run_command("poll_hunyuan_job_status", {"job_id": submitted["job_id"]}, download_root=download_root)
        self.assertEqual((first["status"], second["status"]), ("RUN", "DONE"))
        path = urllib.parse.unquote(urllib.parse.urlsplit(second["files"][0]["url"]).path)
        self.assertTrue(path.startswith(os.path.realpath(download_root)))
        with open(path, "rb") as handle:
            self.assertEqual(handle.read(4), b"glTF")

    def test_cloud_signed_requests(self):
        submitted = self.run_command("generate_hunyuan3d_model", {"text_prompt": "a teapot"}, hunyuan_mode="OFFICIAL_API")
        self.assertRegex(submitted["job_id"], r"^job_\d+$")
        sent = self.fakes.requests("POST /hunyuan_cloud/")[0]
        self.assertEqual(header(sent, "X-TC-Action"), "SubmitHunyuanTo3DJob")
        self.assertEqual(json.loads(sent["body"]), {"Prompt": "a teapot"})
        states = [self.run_command("poll_hunyuan_job_status", {"job_id": submitted["job_id"]}, hunyuan_mode="OFFICIAL_API")
                  for _ in range(2)]
        self.assertEqual([state["status"] for state in states], ["RUN", "DONE"])
        self.assertEqual(states[1]["files"][0]["type"], "OBJ")
        self.assertTrue(states[1]["files"][0]["url"].endswith(".zip"))

    def test_cloud_refuses_a_wrong_signature(self):
        ctx = context(self.fakes, hunyuan_mode="OFFICIAL_API")
        ctx.env["BLENDERMCP_HUNYUAN3D_SECRET_KEY"] = "not-the-secret-key"
        with self.assertRaises(assetlib.AssetError) as caught:
            assetlib.run("generate_hunyuan3d_model", {"text_prompt": "x"}, ctx)
        self.assertIn("AuthFailure.SignatureFailure", str(caught.exception))
        self.assertNotIn("not-the-secret-key", str(caught.exception))

    def test_signature_matches_the_published_example_shape(self):
        headers = hunyuan.sign_cloud_request("AKIDz", "secret", "ai3d.tencentcloudapi.com", "SubmitHunyuanTo3DJob", b'{"Prompt":"x"}', 1700000000)
        self.assertRegex(headers["Authorization"],
                         r"^TC3-HMAC-SHA256 Credential=AKIDz/2023-11-14/ai3d/tc3_request, SignedHeaders=content-type;host, Signature=[0-9a-f]{64}$")
        self.assertEqual(headers["X-TC-Timestamp"], "1700000000")
        # Another body signs differently.
        other = hunyuan.sign_cloud_request("AKIDz", "secret", "ai3d.tencentcloudapi.com", "SubmitHunyuanTo3DJob", b'{"Prompt":"y"}', 1700000000)
        self.assertNotEqual(headers["Authorization"], other["Authorization"])

    def test_refusals(self):
        cases = [
            ("generate_hunyuan3d_model", {}, {}, "text_prompt"),
            ("poll_hunyuan_job_status", {"job_id": "1234"}, {}, "job_..."),
            ("import_generated_asset_hunyuan", {"name": "x", "zip_file_url": "file:///etc/passwd"}, {}, "may name only"),
            ("generate_hunyuan3d_model", {"text_prompt": "x"}, {"hunyuan_mode": "OFFICIAL_API", "keys": False}, "SecretId and SecretKey"),
        ]
        for name, params, options, message in cases:
            with self.subTest(name=name, params=params):
                with self.assertRaises(assetlib.AssetError) as caught:
                    self.run_command(name, params, **options)
                self.assertIn(message, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
