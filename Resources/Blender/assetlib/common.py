"""Small helpers the provider files share: reading parameters and downloading a model into the scene."""
import os
import urllib.parse

from . import AssetError, archive, scene, web


def text(params, key, required=False):
    value = params.get(key)
    if isinstance(value, str) and value.strip():
        return value.strip()
    if required:
        raise AssetError("'%s' is required" % key)
    return ""


def mode(ctx, key, modes, label):
    """The configured mode of a service (the first of modes when unset), refused when it is none of them."""
    value = ctx.setting(key, modes[0]).upper()
    if value not in modes:
        raise AssetError("%s must be %s, not '%s'" % (label, " or ".join(modes), value))
    return value


def number(params, key, default=None):
    value = params.get(key, default)
    return float(value) if isinstance(value, (int, float)) and not isinstance(value, bool) else default


def integer(params, key, default, low, high):
    value = params.get(key, default)
    if not isinstance(value, (int, float)) or isinstance(value, bool):
        return default
    return max(low, min(int(value), high))


def flag(params, key, default):
    value = params.get(key, default)
    return value if isinstance(value, bool) else default


def file_name(url, fallback):
    name = os.path.basename(urllib.parse.unquote(urllib.parse.urlsplit(url).path))
    return name if name and name not in (".", "..") and "\\" not in name else fallback


def is_zip(path):
    with open(path, "rb") as handle:
        return handle.read(4) == b"PK\x03\x04"


def fetch_model(ctx, service, url, label, headers=None):
    """Downloads url into a new folder; a zip is unpacked (checked first) and its model file chosen."""
    folder = ctx.new_folder(label)
    path = os.path.join(folder, file_name(url, "model.bin"))
    web.download(service, url, path, headers=headers)
    if is_zip(path):
        files = archive.extract_zip(path, os.path.join(folder, "unpacked"))
        model = scene.find_model(files)
        if model is None:
            raise AssetError("the archive from %s holds no model file (%s)" % (service, ", ".join(scene.MODEL_EXTENSIONS)))
        return model
    if not path.lower().endswith(scene.MODEL_EXTENSIONS):
        # Services name files by id; the content decides. A glTF binary begins with "glTF".
        with open(path, "rb") as handle:
            magic = handle.read(4)
        if magic == b"glTF":
            os.replace(path, path + ".glb")
            path += ".glb"
    return path
