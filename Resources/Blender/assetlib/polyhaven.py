"""Poly Haven (CC0 HDRIs, textures and models): its public API needs no key."""
import os

from . import AssetError, archive, command, common, scene, web

SERVICE = "Poly Haven"
ASSET_TYPES = ("hdris", "textures", "models")
TYPE_NAMES = {0: "hdris", 1: "textures", 2: "models"}
DEFAULT_FORMATS = {"hdris": "hdr", "textures": "jpg", "models": "gltf"}


def _base(ctx):
    return web.base_url("POLYHAVEN", ctx.environ)


def _get(ctx, path, params=None):
    return web.get_json(SERVICE, _base(ctx) + path, params=params)


def _asset_type(params, key, default, allow_all):
    value = params.get(key, default)
    value = value.strip().lower() if isinstance(value, str) and value.strip() else default
    allowed = ASSET_TYPES + (("all",) if allow_all else ())
    if value not in allowed:
        raise AssetError("'%s' must be one of %s, not '%s'" % (key, " | ".join(allowed), value))
    return value


@command("get_polyhaven_status", "polyhaven", status=True)
def status(ctx, params):
    enabled = ctx.enabled("polyhaven")
    return {
        "enabled": enabled,
        "message": "Poly Haven is enabled (no key needed)." if enabled
        else "Poly Haven is switched off in Dravik's Blender settings.",
    }


@command("get_polyhaven_categories", "polyhaven")
def categories(ctx, params):
    asset_type = _asset_type(params, "asset_type", "hdris", True)
    found = _get(ctx, "/categories/" + asset_type)
    if not isinstance(found, dict):
        raise AssetError("Poly Haven sent no category list")
    return {"asset_type": asset_type, "categories": found}


def _matches(asset_id, info, words, attributes, min_size_m):
    haystack = " ".join([asset_id, str(info.get("name", ""))] + [str(item) for item in info.get("tags", []) or []]
                        + [str(item) for item in info.get("categories", []) or []]).lower()
    if any(word not in haystack for word in words):
        return False
    for key, wanted in attributes.items():
        have = info.get(key)
        if isinstance(have, list):
            if str(wanted).lower() not in [str(item).lower() for item in have]:
                return False
        elif str(have).lower() != str(wanted).lower():
            return False
    if min_size_m:
        dimensions = info.get("dimensions")
        if not isinstance(dimensions, list) or not dimensions:
            return False
        # Poly Haven gives model dimensions in millimetres.
        if max(float(value) for value in dimensions if isinstance(value, (int, float))) / 1000.0 < min_size_m:
            return False
    return True


@command("search_polyhaven_assets", "polyhaven")
def search(ctx, params):
    asset_type = _asset_type(params, "asset_type", "all", True)
    # The API's short names: t for the type (left out for all), c for the category.
    query = {} if asset_type == "all" else {"t": asset_type}
    category = common.text(params, "category")
    if category:
        query["c"] = category
    found = _get(ctx, "/assets", query)
    if not isinstance(found, dict):
        raise AssetError("Poly Haven sent no asset list")
    words = common.text(params, "query").lower().split()
    attributes = params.get("attributes") if isinstance(params.get("attributes"), dict) else {}
    min_size = params.get("min_size_m")
    min_size = float(min_size) if isinstance(min_size, (int, float)) and not isinstance(min_size, bool) else 0.0
    limit = params.get("limit", 20)
    limit = max(1, min(int(limit), 500)) if isinstance(limit, (int, float)) and not isinstance(limit, bool) else 20
    matched = [(asset_id, info) for asset_id, info in found.items()
               if isinstance(info, dict) and _matches(asset_id, info, words, attributes, min_size)]
    matched.sort(key=lambda item: (-int(item[1].get("download_count", 0) or 0), item[0]))
    assets = []
    for asset_id, info in matched[:limit]:
        assets.append({
            "id": asset_id,
            "name": info.get("name", asset_id),
            "type": TYPE_NAMES.get(info.get("type"), asset_type if asset_type != "all" else None),
            "categories": info.get("categories", []),
            "tags": info.get("tags", []),
            "download_count": info.get("download_count", 0),
            "dimensions": info.get("dimensions"),
        })
    return {"total": len(matched), "returned": len(assets), "assets": assets}


@command("get_polyhaven_asset_preview", "polyhaven")
def preview(ctx, params):
    asset_id = common.text(params, "asset_id", True)
    save_to = common.text(params, "save_to", True)
    info = _get(ctx, "/info/" + web.quote(asset_id))
    url = info.get("thumbnail_url") if isinstance(info, dict) else None
    if not isinstance(url, str) or not url:
        raise AssetError("Poly Haven has no thumbnail for '%s'" % asset_id)
    folder = ctx.new_folder("preview")
    source = os.path.join(folder, "thumbnail")
    web.download(SERVICE, url, source)
    path = ctx.on_main(lambda bpy: scene.save_png(bpy, source, save_to)) if ctx.bpy is not None else scene.save_png(None, source, save_to)
    return {"asset_id": asset_id, "filepath": path}


def _pick(files, key, resolution, file_format, fallbacks=()):
    """The file entry of one map at one resolution, in file_format or else the first of fallbacks it has."""
    by_resolution = files.get(key)
    if not isinstance(by_resolution, dict):
        return None
    choice = by_resolution.get(resolution)
    if not isinstance(choice, dict):
        raise AssetError("'%s' has no %s resolution (it has %s)" % (key, resolution, ", ".join(sorted(by_resolution))))
    for candidate in (file_format,) + tuple(fallbacks):
        entry = choice.get(candidate)
        if isinstance(entry, dict) and entry.get("url"):
            return entry
    raise AssetError("'%s' at %s has no %s file (it has %s)" % (key, resolution, file_format, ", ".join(sorted(choice))))


def _download_with_includes(ctx, entry, folder):
    """The main file and the files it names (textures of a model) under folder; include paths are checked."""
    main = os.path.join(folder, common.file_name(entry["url"], "model"))
    web.download(SERVICE, entry["url"], main)
    includes = entry.get("include") if isinstance(entry.get("include"), dict) else {}
    for relative, item in sorted(includes.items()):
        if not isinstance(item, dict) or not item.get("url"):
            continue
        parts = archive.entry_parts(relative)
        if not parts:
            continue
        target = os.path.join(folder, *parts)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        web.download(SERVICE, item["url"], target)
    return main


@command("download_polyhaven_asset", "polyhaven")
def download(ctx, params):
    asset_id = common.text(params, "asset_id", True)
    asset_type = _asset_type(params, "asset_type", "", False)
    resolution = common.text(params, "resolution") or "1k"
    file_format = (common.text(params, "file_format") or DEFAULT_FORMATS[asset_type]).lower()
    files = _get(ctx, "/files/" + web.quote(asset_id))
    if not isinstance(files, dict):
        raise AssetError("Poly Haven sent no file list for '%s'" % asset_id)
    folder = ctx.new_folder("polyhaven_" + asset_id.replace("/", "_"))
    ctx.progress(0.1, "downloading %s" % asset_id)
    if asset_type == "hdris":
        entry = _pick(files, "hdri", resolution, file_format)
        if entry is None:
            raise AssetError("'%s' is not an HDRI" % asset_id)
        path = os.path.join(folder, common.file_name(entry["url"], asset_id + "." + file_format))
        web.download(SERVICE, entry["url"], path)
        ctx.progress(0.8, "setting the world")
        placed = ctx.on_main(lambda bpy: scene.set_world_hdri(bpy, path, asset_id))
        return dict(placed, asset_id=asset_id, asset_type=asset_type, resolution=resolution, files=[path])
    if asset_type == "textures":
        maps = {}
        for key in sorted(files):
            if key.lower() in scene.TEXTURE_ROLES:
                # A map missing in the asked format comes in another image format rather than not at all.
                entry = _pick(files, key, resolution, file_format, ("jpg", "png", "exr"))
                path = os.path.join(folder, common.file_name(entry["url"], "%s_%s" % (asset_id, key)))
                web.download(SERVICE, entry["url"], path)
                maps[key] = path
        if not maps:
            raise AssetError("'%s' has no texture maps" % asset_id)
        ctx.progress(0.8, "building the material")
        built = ctx.on_main(lambda bpy: scene.build_texture_material(bpy, asset_id, maps))
        return dict(built, asset_id=asset_id, asset_type=asset_type, resolution=resolution, files=sorted(maps.values()))
    entry = _pick(files, file_format, resolution, file_format)
    if entry is None:
        raise AssetError("'%s' has no %s model (formats: %s)" % (asset_id, file_format, ", ".join(sorted(files))))
    main = _download_with_includes(ctx, entry, folder)
    ctx.progress(0.8, "importing")
    placed = ctx.on_main(lambda bpy: scene.import_model(bpy, main, name=asset_id))
    return dict(placed, asset_id=asset_id, asset_type=asset_type, resolution=resolution, files=[main])


@command("set_texture", "polyhaven")
def set_texture(ctx, params):
    object_name = common.text(params, "object_name", True)
    texture_id = common.text(params, "texture_id", True)
    return ctx.on_main(lambda bpy: scene.apply_material(bpy, object_name, texture_id))
