"""HTTP for the asset libraries: base addresses, JSON calls and capped downloads.

Each service's base address can be pointed elsewhere (a mirror, a loopback fake) through the environment
variable DRAVIK_BLENDER_<NAME>_URL; without it the service's own address is used.
"""
import json
import os
import urllib.error
import urllib.parse
import urllib.request

DEFAULT_BASES = {
    "POLYHAVEN": "https://api.polyhaven.com",
    "SKETCHFAB": "https://api.sketchfab.com",
    "POLYPIZZA": "https://api.poly.pizza",
    "RODIN": "https://hyperhuman.deemos.com",
    "FAL": "https://queue.fal.run",
    "HUNYUAN_CLOUD": "https://ai3d.tencentcloudapi.com",
}

MAX_JSON_BYTES = 64 * 1024 * 1024
MAX_DOWNLOAD_BYTES = 2 * 1024 * 1024 * 1024
USER_AGENT = "DravikBlenderBridge/1.0"


class ServiceError(Exception):
    """A service refused or failed a request; the text names the service and what it said."""


def base_url(name, environ=None):
    environ = os.environ if environ is None else environ
    value = environ.get("DRAVIK_BLENDER_%s_URL" % name, "").strip()
    return (value or DEFAULT_BASES[name]).rstrip("/")


def quote(segment):
    """One path segment of an id that came from the agent: nothing in it may add a segment or a query."""
    return urllib.parse.quote(str(segment), safe="")


def _check_scheme(url):
    scheme = urllib.parse.urlsplit(url).scheme.lower()
    if scheme not in ("http", "https"):
        raise ServiceError("refusing to fetch a %s URL: %s" % (scheme or "relative", url))


def fetch(service, method, url, headers=None, body=None, timeout=60.0, max_bytes=MAX_JSON_BYTES):
    """(status, bytes) of one request; an HTTP error status raises ServiceError with the service's words."""
    _check_scheme(url)
    request = urllib.request.Request(url, data=body, method=method)
    request.add_header("User-Agent", USER_AGENT)
    for name, value in (headers or {}).items():
        request.add_header(name, value)
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response:
            data = response.read(max_bytes + 1)
            if len(data) > max_bytes:
                raise ServiceError("%s sent more than %d bytes" % (service, max_bytes))
            return response.status, data
    except urllib.error.HTTPError as error:
        text = error.read(4096).decode("utf-8", "replace").strip()
        path = urllib.parse.urlsplit(url).path or "/"
        raise ServiceError("%s answered HTTP %d to %s %s%s" % (service, error.code, method, path, (": " + text[:600]) if text else ""))
    except (urllib.error.URLError, OSError) as error:
        reason = getattr(error, "reason", error)
        raise ServiceError("%s could not be reached at %s: %s" % (service, _origin(url), reason))


def _origin(url):
    parts = urllib.parse.urlsplit(url)
    return "%s://%s" % (parts.scheme, parts.netloc)


def _decode(service, data):
    try:
        return json.loads(data.decode("utf-8"))
    except ValueError:
        raise ServiceError("%s answered with something that is not JSON" % service)


def get_json(service, url, headers=None, params=None, timeout=60.0):
    if params:
        url = url + ("&" if "?" in url else "?") + urllib.parse.urlencode(params)
    _, data = fetch(service, "GET", url, headers=headers, timeout=timeout)
    return _decode(service, data)


def post_json(service, url, payload, headers=None, timeout=60.0):
    all_headers = {"Content-Type": "application/json"}
    all_headers.update(headers or {})
    body = payload if isinstance(payload, bytes) else json.dumps(payload).encode("utf-8")
    _, data = fetch(service, "POST", url, headers=all_headers, body=body, timeout=timeout)
    return _decode(service, data)


def post_multipart(service, url, fields, files, headers=None, timeout=120.0):
    """fields: [(name, text)], files: [(name, file name, bytes)]."""
    boundary = "dravik" + os.urandom(12).hex()
    chunks = []
    for name, value in fields:
        chunks.append(('--%s\r\nContent-Disposition: form-data; name="%s"\r\n\r\n' % (boundary, name)).encode("utf-8"))
        chunks.append(value.encode("utf-8") + b"\r\n")
    for name, filename, data in files:
        chunks.append(('--%s\r\nContent-Disposition: form-data; name="%s"; filename="%s"\r\n'
                       'Content-Type: application/octet-stream\r\n\r\n' % (boundary, name, filename.replace('"', "_"))).encode("utf-8"))
        chunks.append(data + b"\r\n")
    chunks.append(("--%s--\r\n" % boundary).encode("utf-8"))
    all_headers = {"Content-Type": "multipart/form-data; boundary=%s" % boundary}
    all_headers.update(headers or {})
    _, data = fetch(service, "POST", url, headers=all_headers, body=b"".join(chunks), timeout=timeout)
    return _decode(service, data)


def download(service, url, dest_path, headers=None, max_bytes=MAX_DOWNLOAD_BYTES, timeout=120.0):
    """Writes the body to dest_path (through a temporary file beside it); returns the byte count."""
    _check_scheme(url)
    request = urllib.request.Request(url, method="GET")
    request.add_header("User-Agent", USER_AGENT)
    for name, value in (headers or {}).items():
        request.add_header(name, value)
    partial = dest_path + ".part"
    written = 0
    try:
        with urllib.request.urlopen(request, timeout=timeout) as response, open(partial, "wb") as handle:
            while True:
                chunk = response.read(1024 * 1024)
                if not chunk:
                    break
                written += len(chunk)
                if written > max_bytes:
                    raise ServiceError("%s download is larger than %d bytes: %s" % (service, max_bytes, _origin(url)))
                handle.write(chunk)
        os.replace(partial, dest_path)
        return written
    except urllib.error.HTTPError as error:
        raise ServiceError("%s answered HTTP %d to the download of %s" % (service, error.code, urllib.parse.urlsplit(url).path))
    except (urllib.error.URLError, OSError) as error:
        raise ServiceError("%s download failed from %s: %s" % (service, _origin(url), getattr(error, "reason", error)))
    finally:
        if os.path.exists(partial):
            os.remove(partial)
