"""Sketchfab: search needs no key, downloads need the user's API token (Authorization: Token ...)."""
import os

from . import AssetError, command, common, scene, web

SERVICE = "Sketchfab"
KEY = "BLENDERMCP_SKETCHFAB_API_KEY"


def _headers(ctx, required):
    key = ctx.setting(KEY)
    if not key:
        if required:
            raise AssetError("Sketchfab needs an API token: set Dravik's Sketchfab API Token in Project Settings, then relaunch Blender")
        return {}
    return {"Authorization": "Token " + key}


def _url(ctx, path):
    return web.base_url("SKETCHFAB", ctx.environ) + "/v3" + path


@command("get_sketchfab_status", "sketchfab", status=True)
def status(ctx, params):
    enabled = ctx.enabled("sketchfab")
    configured = bool(ctx.setting(KEY))
    result = {"enabled": enabled, "key_configured": configured}
    if not enabled:
        result["message"] = "Sketchfab is switched off in Dravik's Blender settings."
    elif not configured:
        result["message"] = "Sketchfab is enabled but has no API token: searching works, downloading needs the token."
    else:
        result["message"] = "Sketchfab is enabled and has an API token."
    return result


def _thumbnail(model, largest=1024):
    images = ((model.get("thumbnails") or {}).get("images") or []) if isinstance(model, dict) else []
    images = [image for image in images if isinstance(image, dict) and image.get("url")]
    if not images:
        return ""
    fitting = [image for image in images if int(image.get("width", 0) or 0) <= largest]
    pool = fitting or images
    return max(pool, key=lambda image: int(image.get("width", 0) or 0))["url"]


@command("search_sketchfab_models", "sketchfab")
def search(ctx, params):
    query = {"type": "models", "q": common.text(params, "query", True), "count": common.integer(params, "count", 20, 1, 24)}
    if common.flag(params, "downloadable", True):
        query["downloadable"] = "true"
    categories = common.text(params, "categories")
    if categories:
        query["categories"] = categories
    found = web.get_json(SERVICE, _url(ctx, "/search"), headers=_headers(ctx, False), params=query)
    results = found.get("results", []) if isinstance(found, dict) else []
    models = []
    for model in results:
        if not isinstance(model, dict) or not model.get("uid"):
            continue
        models.append({
            "uid": model["uid"],
            "name": model.get("name", ""),
            "author": (model.get("user") or {}).get("username", ""),
            "license": (model.get("license") or {}).get("label", ""),
            "face_count": model.get("faceCount"),
            "is_downloadable": model.get("isDownloadable"),
            "thumbnail": _thumbnail(model),
        })
    return {"query": query["q"], "count": len(models), "models": models}


@command("get_sketchfab_model_preview", "sketchfab")
def preview(ctx, params):
    uid = common.text(params, "uid", True)
    save_to = common.text(params, "save_to", True)
    model = web.get_json(SERVICE, _url(ctx, "/models/" + web.quote(uid)), headers=_headers(ctx, False))
    url = _thumbnail(model)
    if not url:
        raise AssetError("Sketchfab has no thumbnail for '%s'" % uid)
    source = os.path.join(ctx.new_folder("preview"), "thumbnail")
    web.download(SERVICE, url, source)
    path = ctx.on_main(lambda bpy: scene.save_png(bpy, source, save_to)) if ctx.bpy is not None else scene.save_png(None, source, save_to)
    return {"uid": uid, "name": model.get("name", "") if isinstance(model, dict) else "", "filepath": path}


@command("download_sketchfab_model", "sketchfab")
def download(ctx, params):
    uid = common.text(params, "uid", True)
    target_size = common.number(params, "target_size")
    if target_size is None or target_size <= 0:
        raise AssetError("'target_size' must be a positive number of meters")
    normalize = common.flag(params, "normalize_size", True)
    links = web.get_json(SERVICE, _url(ctx, "/models/" + web.quote(uid) + "/download"), headers=_headers(ctx, True))
    entry = (links.get("glb") or links.get("gltf")) if isinstance(links, dict) else None
    if not isinstance(entry, dict) or not entry.get("url"):
        raise AssetError("Sketchfab offers no glTF download of '%s'" % uid)
    ctx.progress(0.1, "downloading %s" % uid)
    # The archive's address is signed already: the token is not sent to the storage host.
    model_file = common.fetch_model(ctx, SERVICE, entry["url"], "sketchfab_" + uid)
    ctx.progress(0.8, "importing")
    placed = ctx.on_main(lambda bpy: scene.import_model(bpy, model_file, name=None, target_size=target_size if normalize else None))
    return dict(placed, uid=uid, target_size=target_size, file=model_file)
