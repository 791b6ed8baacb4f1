"""Hyper3D Rodin, on its own site (MAIN_SITE: Bearer key, task uuid and subscription key) or through fal's
queue (FAL_AI: "Key" authorisation, request id)."""
import json
import os

from . import AssetError, command, common, scene, web

SERVICE = "Hyper3D Rodin"
KEY = "BLENDERMCP_HYPER3D_API_KEY"
MODE = "DRAVIK_BLENDER_HYPER3D_MODE"
MODES = ("MAIN_SITE", "FAL_AI")
FAL_APP = "/fal-ai/hyper3d/rodin"
FAL_REQUESTS = "/fal-ai/hyper3d/requests/"
MAX_IMAGE_BYTES = 32 * 1024 * 1024
MAX_IMAGES = 5


def _mode(ctx):
    return common.mode(ctx, MODE, MODES, "Blender Hyper3D Mode")


def _key(ctx):
    key = ctx.setting(KEY)
    if not key:
        raise AssetError("Hyper3D Rodin needs an API key: set Dravik's Blender Hyper3D API Key in Project Settings, then relaunch Blender")
    return key


def _site(ctx, path):
    return web.base_url("RODIN", ctx.environ) + "/api/v2" + path


def _fal(ctx, path):
    return web.base_url("FAL", ctx.environ) + path


def _site_headers(ctx):
    return {"Authorization": "Bearer " + _key(ctx)}


def _fal_headers(ctx):
    return {"Authorization": "Key " + _key(ctx)}


@command("get_hyper3d_status", "hyper3d", status=True)
def status(ctx, params):
    enabled = ctx.enabled("hyper3d")
    configured = bool(ctx.setting(KEY))
    mode = ctx.setting(MODE, "MAIN_SITE").upper()
    if not enabled:
        message = "Hyper3D Rodin is switched off in Dravik's Blender settings."
    elif mode not in MODES:
        message = "Blender Hyper3D Mode must be MAIN_SITE or FAL_AI."
    elif not configured:
        message = "Hyper3D Rodin is enabled in %s mode but has no API key (Blender Hyper3D API Key)." % mode
    else:
        message = "Hyper3D Rodin is enabled in %s mode and has a key." % mode
    return {"enabled": enabled, "mode": mode, "key_configured": configured, "message": message}


def _bbox(params):
    value = params.get("bbox_condition")
    if value is None:
        return None
    if not isinstance(value, list) or len(value) != 3 or not all(isinstance(item, (int, float)) and not isinstance(item, bool) for item in value):
        raise AssetError("'bbox_condition' must be three numbers [length, width, height]")
    return [float(item) for item in value]


def _submit_site(ctx, prompt, images, bbox):
    fields = [("tier", "Sketch"), ("mesh_mode", "Raw")]
    if prompt:
        fields.append(("prompt", prompt))
    if bbox:
        fields.append(("bbox_condition", json.dumps(bbox)))
    reply = web.post_multipart(SERVICE, _site(ctx, "/rodin"), fields, [("images", name, data) for name, data in images],
                               headers=_site_headers(ctx))
    jobs = reply.get("jobs") if isinstance(reply, dict) else None
    if not isinstance(reply, dict) or not reply.get("uuid") or not isinstance(jobs, dict) or not jobs.get("subscription_key"):
        raise AssetError("Hyper3D Rodin did not accept the job: %s" % (reply.get("error") or reply.get("message") or "no task uuid")
                         if isinstance(reply, dict) else "Hyper3D Rodin did not accept the job")
    return {"mode": "MAIN_SITE", "task_uuid": reply["uuid"], "subscription_key": jobs["subscription_key"],
            "next": "poll_rodin_job_status {subscription_key}, then import_generated_asset {task_uuid, name}"}


def _submit_fal(ctx, payload):
    reply = web.post_json(SERVICE, _fal(ctx, FAL_APP), payload, headers=_fal_headers(ctx))
    if not isinstance(reply, dict) or not reply.get("request_id"):
        raise AssetError("fal did not queue the Hyper3D Rodin job")
    return {"mode": "FAL_AI", "request_id": reply["request_id"],
            "next": "poll_rodin_job_status {request_id}, then import_generated_asset {request_id, name}"}


@command("generate_hyper3d_model_via_text", "hyper3d")
def generate_text(ctx, params):
    prompt = common.text(params, "text_prompt", True)
    bbox = _bbox(params)
    if _mode(ctx) == "MAIN_SITE":
        return _submit_site(ctx, prompt, [], bbox)
    payload = {"prompt": prompt, "tier": "Sketch"}
    if bbox:
        payload["bbox_condition"] = bbox
    return _submit_fal(ctx, payload)


def _strings(params, key):
    value = params.get(key)
    if value is None:
        return []
    if not isinstance(value, list) or not all(isinstance(item, str) and item.strip() for item in value):
        raise AssetError("'%s' must be a list of non-empty strings" % key)
    return [item.strip() for item in value]


@command("generate_hyper3d_model_via_images", "hyper3d")
def generate_images(ctx, params):
    bbox = _bbox(params)
    if _mode(ctx) == "MAIN_SITE":
        paths = _strings(params, "input_image_paths")
        if not paths:
            raise AssetError("MAIN_SITE mode takes 'input_image_paths' (image files on this machine)")
        if len(paths) > MAX_IMAGES:
            raise AssetError("at most %d images" % MAX_IMAGES)
        images = []
        for path in paths:
            if not os.path.isfile(path):
                raise AssetError("image not found: %s" % path)
            if os.path.getsize(path) > MAX_IMAGE_BYTES:
                raise AssetError("image larger than %d bytes: %s" % (MAX_IMAGE_BYTES, path))
            with open(path, "rb") as handle:
                images.append((os.path.basename(path), handle.read()))
        return _submit_site(ctx, "", images, bbox)
    urls = _strings(params, "input_image_urls")
    if not urls:
        raise AssetError("FAL_AI mode takes 'input_image_urls'")
    payload = {"input_image_urls": urls, "tier": "Sketch"}
    if bbox:
        payload["bbox_condition"] = bbox
    return _submit_fal(ctx, payload)


@command("poll_rodin_job_status", "hyper3d")
def poll(ctx, params):
    if _mode(ctx) == "MAIN_SITE":
        key = common.text(params, "subscription_key")
        if not key:
            raise AssetError("MAIN_SITE mode polls with 'subscription_key' (from generate_hyper3d_model_via_text/images)")
        reply = web.post_json(SERVICE, _site(ctx, "/status"), {"subscription_key": key}, headers=_site_headers(ctx))
        jobs = reply.get("jobs", []) if isinstance(reply, dict) else []
        statuses = [{"uuid": job.get("uuid", ""), "status": job.get("status", "")} for job in jobs if isinstance(job, dict)]
        done = bool(statuses) and all(job["status"] == "Done" for job in statuses)
        failed = any(job["status"] == "Failed" for job in statuses)
        return {"mode": "MAIN_SITE", "jobs": statuses, "done": done, "failed": failed}
    request_id = common.text(params, "request_id")
    if not request_id:
        raise AssetError("FAL_AI mode polls with 'request_id' (from generate_hyper3d_model_via_text/images)")
    reply = web.get_json(SERVICE, _fal(ctx, FAL_REQUESTS + web.quote(request_id) + "/status"), headers=_fal_headers(ctx))
    state = reply.get("status", "") if isinstance(reply, dict) else ""
    return {"mode": "FAL_AI", "request_id": request_id, "status": state, "done": state == "COMPLETED"}


@command("import_generated_asset", "hyper3d")
def import_asset(ctx, params):
    name = common.text(params, "name", True)
    if _mode(ctx) == "MAIN_SITE":
        task_uuid = common.text(params, "task_uuid")
        if not task_uuid:
            raise AssetError("MAIN_SITE mode imports by 'task_uuid'")
        reply = web.post_json(SERVICE, _site(ctx, "/download"), {"task_uuid": task_uuid}, headers=_site_headers(ctx))
        items = reply.get("list", []) if isinstance(reply, dict) else []
        models = [item for item in items if isinstance(item, dict) and str(item.get("name", "")).lower().endswith(".glb") and item.get("url")]
        if not models:
            raise AssetError("Hyper3D Rodin has no .glb for task %s yet (poll until done)" % task_uuid)
        url, label = models[0]["url"], task_uuid
    else:
        request_id = common.text(params, "request_id")
        if not request_id:
            raise AssetError("FAL_AI mode imports by 'request_id'")
        reply = web.get_json(SERVICE, _fal(ctx, FAL_REQUESTS + web.quote(request_id)), headers=_fal_headers(ctx))
        mesh = reply.get("model_mesh") if isinstance(reply, dict) else None
        if not isinstance(mesh, dict) or not mesh.get("url"):
            raise AssetError("fal has no model for request %s yet (poll until COMPLETED)" % request_id)
        url, label = mesh["url"], request_id
    ctx.progress(0.2, "downloading the model")
    model_file = common.fetch_model(ctx, SERVICE, url, "rodin_" + label)
    ctx.progress(0.8, "importing")
    placed = ctx.on_main(lambda bpy: scene.import_model(bpy, model_file, name=name))
    return dict(placed, name=name, file=model_file)
