"""Starts the fake_services program (DRAVIK_FAKE_SERVICES_BIN) for the asset-library tests and builds the
add-on context that points every service at it."""
import json
import os
import subprocess
import sys
import tempfile
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "Resources", "Blender"))

import assetlib  # noqa: E402

POLYPIZZA_KEY = "pp-test-key"
RODIN_KEY = "rodin-test-key"
HUNYUAN_SECRET_ID = "AKIDdravikFakeSecretId"
HUNYUAN_SECRET_KEY = "dravik-fake-secret-key"
SKETCHFAB_KEY = "sketchfab-test-token"
ALL_PROVIDERS = ["polyhaven", "sketchfab", "polypizza", "hyper3d", "hunyuan3d"]


class FakeServices:
    def __init__(self, services):
        binary = os.environ.get("DRAVIK_FAKE_SERVICES_BIN", "")
        if not binary or not os.path.isfile(binary):
            raise RuntimeError("DRAVIK_FAKE_SERVICES_BIN must name the fake_services program (ctest sets it)")
        self.process = subprocess.Popen([binary, "--services", ",".join(services)], stdout=subprocess.PIPE, text=True)
        self.urls = {}
        while len(self.urls) < len(services):
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("fake_services exited before listening")
            parts = line.split()
            if parts[0] == "PORT":
                self.base = "http://127.0.0.1:%s" % parts[1]
            elif parts[0] == "SERVICE":
                self.urls[parts[1]] = parts[2]

    def stop(self):
        self.process.terminate()
        self.process.wait(30)
        self.process.stdout.close()

    def control(self, path, body=None):
        data = None if body is None else json.dumps(body).encode("utf-8")
        request = urllib.request.Request(self.base + "/_control/" + path, data=data, method="POST" if data is not None else "GET")
        with urllib.request.urlopen(request, timeout=10) as response:
            return json.loads(response.read().decode("utf-8"))

    def requests(self, match=""):
        return [item for item in self.control("requests") if match in item["method"] + " " + item["path"]]

    def environ(self):
        names = {"polyhaven": "POLYHAVEN", "sketchfab": "SKETCHFAB", "polypizza": "POLYPIZZA", "rodin": "RODIN",
                 "rodin_fal": "FAL", "hunyuan_cloud": "HUNYUAN_CLOUD"}
        return {"DRAVIK_BLENDER_%s_URL" % names[name]: url for name, url in self.urls.items() if name in names}


def settings(fakes, hyper3d_mode="MAIN_SITE", hunyuan_mode="LOCAL_API", keys=True):
    """The env `configure` sends, as the editor builds it from its settings."""
    return {
        "BLENDERMCP_SKETCHFAB_API_KEY": SKETCHFAB_KEY if keys else "",
        "BLENDERMCP_POLYPIZZA_API_KEY": POLYPIZZA_KEY if keys else "",
        "BLENDERMCP_HYPER3D_API_KEY": RODIN_KEY if keys else "",
        "BLENDERMCP_HUNYUAN3D_SECRET_ID": HUNYUAN_SECRET_ID if keys else "",
        "BLENDERMCP_HUNYUAN3D_SECRET_KEY": HUNYUAN_SECRET_KEY if keys else "",
        "BLENDERMCP_HUNYUAN3D_API_URL": fakes.urls.get("hunyuan", "") if keys else "",
        "DRAVIK_BLENDER_HYPER3D_MODE": hyper3d_mode,
        "DRAVIK_BLENDER_HUNYUAN3D_MODE": hunyuan_mode,
    }


def context(fakes, bpy=None, providers=None, download_root=None, **modes):
    return assetlib.AssetContext(settings(fakes, **modes), ALL_PROVIDERS if providers is None else providers, None, bpy,
                                 download_root=download_root or tempfile.mkdtemp(prefix="dravik-assetlib-"),
                                 environ=fakes.environ())
