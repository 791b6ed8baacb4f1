"""Poly Pizza (low-poly CC0 / CC-BY models): every call needs the user's key in the x-auth-token header."""
from . import AssetError, command, common, scene, web

SERVICE = "Poly Pizza"
KEY = "BLENDERMCP_POLYPIZZA_API_KEY"
# The service's category ids, in its own order.
CATEGORIES = ["Food & Drink", "Clutter", "Weapons", "Transport", "Furniture & Decor", "Objects", "Nature", "Animals",
              "Buildings", "People & Characters", "Scenes & Levels", "Other"]
LICENCES = {"cc-by": 0, "cc0": 1}


def _headers(ctx):
    key = ctx.setting(KEY)
    if not key:
        raise AssetError("Poly Pizza needs an API key: set Dravik's Blender Poly Pizza API Key in Project Settings, then relaunch Blender")
    return {"x-auth-token": key}


def _url(ctx, path):
    return web.base_url("POLYPIZZA", ctx.environ) + "/v1.1" + path


@command("get_polypizza_status", "polypizza", status=True)
def status(ctx, params):
    enabled = ctx.enabled("polypizza")
    configured = bool(ctx.setting(KEY))
    if not enabled:
        message = "Poly Pizza is switched off in Dravik's Blender settings."
    elif not configured:
        message = "Poly Pizza is enabled but has no API key (Blender Poly Pizza API Key)."
    else:
        message = "Poly Pizza is enabled and has a key."
    return {"enabled": enabled, "key_configured": configured, "message": message}


def category_id(value):
    text = value.strip()
    if text.isdigit() and 0 <= int(text) < len(CATEGORIES):
        return int(text)
    for index, name in enumerate(CATEGORIES):
        if name.lower() == text.lower():
            return index
    raise AssetError("unknown Poly Pizza category '%s' (one of: %s, or id 0-11)" % (value, ", ".join(CATEGORIES)))


def _model(entry):
    return {
        "id": entry.get("ID", ""),
        "title": entry.get("Title", ""),
        "creator": (entry.get("Creator") or {}).get("Username", ""),
        "licence": entry.get("Licence", ""),
        "attribution": entry.get("Attribution", ""),
        "animated": bool(entry.get("Animated", False)),
        "category": entry.get("Category", ""),
        "tri_count": entry.get("Tri Count"),
        "thumbnail": entry.get("Thumbnail", ""),
    }


@command("search_polypizza_models", "polypizza")
def search(ctx, params):
    query = common.text(params, "query")
    filters = {"Limit": common.integer(params, "limit", 20, 1, 32)}
    category = common.text(params, "category")
    if category:
        filters["Category"] = category_id(category)
    licence = common.text(params, "licence")
    if licence:
        if licence.lower() not in LICENCES:
            raise AssetError("'licence' must be CC0 or CC-BY, not '%s'" % licence)
        filters["License"] = LICENCES[licence.lower()]
    if common.flag(params, "animated", False):
        filters["Animated"] = "true"
    if not query and len(filters) == 1:
        raise AssetError("search_polypizza_models needs a query or a filter (category, licence, animated)")
    path = "/search/" + web.quote(query) if query else "/search"
    found = web.get_json(SERVICE, _url(ctx, path), headers=_headers(ctx), params=filters)
    results = found.get("results", []) if isinstance(found, dict) else []
    models = [_model(entry) for entry in results if isinstance(entry, dict)]
    return {"total": found.get("total", len(models)) if isinstance(found, dict) else len(models), "returned": len(models), "models": models}


@command("download_polypizza_model", "polypizza")
def download(ctx, params):
    model_id = common.text(params, "model_id", True)
    entry = web.get_json(SERVICE, _url(ctx, "/model/" + web.quote(model_id)), headers=_headers(ctx))
    if not isinstance(entry, dict) or not entry.get("Download"):
        raise AssetError("Poly Pizza has no download for '%s'" % model_id)
    target = common.number(params, "target_size", 1.0) if common.flag(params, "normalize_size", False) else None
    if target is not None and target <= 0:
        raise AssetError("'target_size' must be a positive number of meters")
    attribution = entry.get("Attribution", "") or ""
    ctx.progress(0.1, "downloading %s" % model_id)
    model_file = common.fetch_model(ctx, SERVICE, entry["Download"], "polypizza_" + model_id)
    ctx.progress(0.8, "importing")
    placed = ctx.on_main(lambda bpy: scene.import_model(bpy, model_file, name=entry.get("Title") or None, target_size=target,
                                                         properties={"polypizza_attribution": attribution}))
    return dict(placed, model_id=model_id, title=entry.get("Title", ""), licence=entry.get("Licence", ""),
                polypizza_attribution=attribution, file=model_file)
