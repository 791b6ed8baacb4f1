"""Hunyuan3D: a local Hunyuan3D API server (LOCAL_API, at BLENDERMCP_HUNYUAN3D_API_URL) or Tencent Cloud's
API (OFFICIAL_API, requests signed with the user's SecretId and SecretKey, TC3-HMAC-SHA256)."""
import base64
import datetime
import hashlib
import hmac
import json
import os
import time
import urllib.parse

from . import AssetError, command, common, scene, web

SERVICE = "Hunyuan3D"
MODE = "DRAVIK_BLENDER_HUNYUAN3D_MODE"
MODES = ("LOCAL_API", "OFFICIAL_API")
API_URL = "BLENDERMCP_HUNYUAN3D_API_URL"
SECRET_ID = "BLENDERMCP_HUNYUAN3D_SECRET_ID"
SECRET_KEY = "BLENDERMCP_HUNYUAN3D_SECRET_KEY"
CLOUD_SERVICE = "ai3d"
CLOUD_VERSION = "2025-05-13"
CLOUD_REGION = "ap-guangzhou"
JOB_PREFIX = "job_"
MAX_IMAGE_BYTES = 16 * 1024 * 1024


def _mode(ctx):
    return common.mode(ctx, MODE, MODES, "Blender Hunyuan3D Mode")


def _local_base(ctx):
    url = ctx.setting(API_URL)
    if not url:
        raise AssetError("LOCAL_API mode needs the local server's address (Blender Hunyuan3D API URL)")
    return url.rstrip("/")


@command("get_hunyuan3d_status", "hunyuan3d", status=True)
def status(ctx, params):
    enabled = ctx.enabled("hunyuan3d")
    mode = ctx.setting(MODE, "LOCAL_API").upper()
    result = {"enabled": enabled, "mode": mode}
    if mode == "LOCAL_API":
        result["api_url"] = ctx.setting(API_URL)
        configured = bool(result["api_url"])
    else:
        configured = bool(ctx.setting(SECRET_ID)) and bool(ctx.setting(SECRET_KEY))
        result["credentials_configured"] = configured
    if not enabled:
        result["message"] = "Hunyuan3D is switched off in Dravik's Blender settings."
    elif mode not in MODES:
        result["message"] = "Blender Hunyuan3D Mode must be LOCAL_API or OFFICIAL_API."
    elif not configured:
        result["message"] = ("Hunyuan3D is enabled in LOCAL_API mode but has no server address." if mode == "LOCAL_API"
                             else "Hunyuan3D is enabled in OFFICIAL_API mode but lacks the SecretId or SecretKey.")
    else:
        result["message"] = "Hunyuan3D is enabled in %s mode." % mode
    return result


def _hmac(key, text):
    return hmac.new(key, text.encode("utf-8"), hashlib.sha256).digest()


def sign_cloud_request(secret_id, secret_key, host, action, payload, timestamp):
    """The headers of one Tencent Cloud API 3.0 call (TC3-HMAC-SHA256 over content-type and host)."""
    date = datetime.datetime.fromtimestamp(timestamp, datetime.timezone.utc).strftime("%Y-%m-%d")
    content_type = "application/json; charset=utf-8"
    canonical = "\n".join([
        "POST", "/", "",
        "content-type:%s\nhost:%s\n" % (content_type, host),
        "content-type;host",
        hashlib.sha256(payload).hexdigest(),
    ])
    scope = "%s/%s/tc3_request" % (date, CLOUD_SERVICE)
    to_sign = "\n".join(["TC3-HMAC-SHA256", str(timestamp), scope, hashlib.sha256(canonical.encode("utf-8")).hexdigest()])
    key = _hmac(_hmac(_hmac(("TC3" + secret_key).encode("utf-8"), date), CLOUD_SERVICE), "tc3_request")
    signature = hmac.new(key, to_sign.encode("utf-8"), hashlib.sha256).hexdigest()
    return {
        "Authorization": "TC3-HMAC-SHA256 Credential=%s/%s, SignedHeaders=content-type;host, Signature=%s" % (secret_id, scope, signature),
        "Content-Type": content_type,
        "Host": host,
        "X-TC-Action": action,
        "X-TC-Timestamp": str(timestamp),
        "X-TC-Version": CLOUD_VERSION,
        "X-TC-Region": CLOUD_REGION,
    }


def _cloud(ctx, action, body):
    secret_id, secret_key = ctx.setting(SECRET_ID), ctx.setting(SECRET_KEY)
    if not secret_id or not secret_key:
        raise AssetError("OFFICIAL_API mode needs Blender Hunyuan3D SecretId and SecretKey in Dravik's settings")
    base = web.base_url("HUNYUAN_CLOUD", ctx.environ)
    payload = json.dumps(body, separators=(",", ":")).encode("utf-8")
    host = urllib.parse.urlsplit(base).netloc
    headers = sign_cloud_request(secret_id, secret_key, host, action, payload, int(time.time()))
    reply = web.post_json(SERVICE, base + "/", payload, headers=headers)
    response = reply.get("Response") if isinstance(reply, dict) else None
    if not isinstance(response, dict):
        raise AssetError("Tencent Cloud sent no Response")
    error = response.get("Error")
    if isinstance(error, dict):
        raise AssetError("Tencent Cloud refused %s: %s: %s" % (action, error.get("Code", ""), error.get("Message", "")))
    return response


def _job_id(params):
    job_id = common.text(params, "job_id", True)
    if not job_id.startswith(JOB_PREFIX) or len(job_id) == len(JOB_PREFIX):
        raise AssetError("'job_id' must be the job_... id that generate_hunyuan3d_model returned")
    return job_id[len(JOB_PREFIX):]


@command("generate_hunyuan3d_model", "hunyuan3d")
def generate(ctx, params):
    prompt = common.text(params, "text_prompt")
    image_url = common.text(params, "input_image_url")
    if not prompt and not image_url:
        raise AssetError("give 'text_prompt', 'input_image_url' or both")
    if _mode(ctx) == "OFFICIAL_API":
        body = {}
        if prompt:
            body["Prompt"] = prompt
        if image_url:
            body["ImageUrl"] = image_url
        response = _cloud(ctx, "SubmitHunyuanTo3DJob", body)
        if not response.get("JobId"):
            raise AssetError("Tencent Cloud returned no JobId")
        return {"mode": "OFFICIAL_API", "job_id": JOB_PREFIX + str(response["JobId"])}
    request = {"texture": True}
    if prompt:
        request["text"] = prompt
    if image_url:
        folder = ctx.new_folder("hunyuan_input")
        image_path = os.path.join(folder, "input")
        web.download(SERVICE, image_url, image_path, max_bytes=MAX_IMAGE_BYTES)
        with open(image_path, "rb") as handle:
            request["image"] = base64.b64encode(handle.read()).decode("ascii")
    reply = web.post_json(SERVICE, _local_base(ctx) + "/send", request)
    if not isinstance(reply, dict) or not reply.get("uid"):
        raise AssetError("the local Hunyuan3D server returned no job uid")
    return {"mode": "LOCAL_API", "job_id": JOB_PREFIX + str(reply["uid"])}


@command("poll_hunyuan_job_status", "hunyuan3d")
def poll(ctx, params):
    raw_id = _job_id(params)
    if _mode(ctx) == "OFFICIAL_API":
        response = _cloud(ctx, "QueryHunyuanTo3DJob", {"JobId": raw_id})
        state = str(response.get("Status", ""))
        files = [{"type": item.get("Type", ""), "url": item.get("Url", ""), "preview_image_url": item.get("PreviewImageUrl", "")}
                 for item in response.get("ResultFile3Ds", []) or [] if isinstance(item, dict)]
        result = {"mode": "OFFICIAL_API", "job_id": JOB_PREFIX + raw_id, "status": state, "files": files}
        if state == "FAIL":
            result["error"] = "%s %s" % (response.get("ErrorCode", ""), response.get("ErrorMessage", ""))
        return result
    reply = web.get_json(SERVICE, _local_base(ctx) + "/status/" + web.quote(raw_id))
    state = str(reply.get("status", "")) if isinstance(reply, dict) else ""
    if state == "completed":
        data = reply.get("model_base64")
        if not isinstance(data, str) or not data:
            raise AssetError("the local Hunyuan3D server finished without a model")
        path = os.path.join(ctx.new_folder("hunyuan_" + raw_id), "model.glb")
        with open(path, "wb") as handle:
            handle.write(base64.b64decode(data))
        return {"mode": "LOCAL_API", "job_id": JOB_PREFIX + raw_id, "status": "DONE",
                "files": [{"type": "GLB", "url": "file://" + urllib.parse.quote(path.replace("\\", "/"))}]}
    if state == "error":
        return {"mode": "LOCAL_API", "job_id": JOB_PREFIX + raw_id, "status": "FAIL", "files": [],
                "error": str(reply.get("message", ""))}
    return {"mode": "LOCAL_API", "job_id": JOB_PREFIX + raw_id, "status": "RUN", "files": []}


def _local_model(ctx, url):
    """A file:// address is accepted only for models this add-on saved itself (LOCAL_API results)."""
    path = urllib.parse.unquote(urllib.parse.urlsplit(url).path)
    if os.name == "nt" and path.startswith("/") and len(path) > 2 and path[2] == ":":
        path = path[1:]
    root = os.path.realpath(ctx.download_root)
    real = os.path.realpath(path)
    if os.path.commonpath([root, real]) != root or not os.path.isfile(real):
        raise AssetError("'zip_file_url' may name only http(s) addresses or a model that poll_hunyuan_job_status saved")
    return real


@command("import_generated_asset_hunyuan", "hunyuan3d")
def import_asset(ctx, params):
    name = common.text(params, "name", True)
    url = common.text(params, "zip_file_url", True)
    ctx.progress(0.2, "downloading the model")
    if url.lower().startswith("file:"):
        model_file = _local_model(ctx, url)
    else:
        model_file = common.fetch_model(ctx, SERVICE, url, "hunyuan_import")
    ctx.progress(0.8, "importing")
    placed = ctx.on_main(lambda bpy: scene.import_model(bpy, model_file, name=name))
    return dict(placed, name=name, file=model_file)
