"""The asset-library commands of the bridge: Poly Haven, Sketchfab, Poly Pizza, Hyper3D Rodin and Hunyuan3D.

Each command is fn(ctx, params) -> dict. Network work runs on the socket thread that received the command;
whatever touches bpy goes through ctx.on_main. Provider keys and modes come from the editor's `configure`
(ctx.env), never from the command; they are blanked out of every reply and error text before it leaves.
"""
import os
import tempfile

COMMANDS = {}

PROVIDER_LABELS = {
    "polyhaven": "Poly Haven",
    "sketchfab": "Sketchfab",
    "polypizza": "Poly Pizza",
    "hyper3d": "Hyper3D Rodin",
    "hunyuan3d": "Hunyuan3D",
}

# Keys of `configure`'s env whose values are secrets.
SECRET_ENV_KEYS = (
    "BLENDERMCP_SKETCHFAB_API_KEY",
    "BLENDERMCP_POLYPIZZA_API_KEY",
    "BLENDERMCP_HYPER3D_API_KEY",
    "BLENDERMCP_HUNYUAN3D_SECRET_ID",
    "BLENDERMCP_HUNYUAN3D_SECRET_KEY",
)
REDACTED = "[redacted]"


class AssetError(Exception):
    """A failure the agent can act on; its text becomes the reply's message."""


def command(name, provider, status=False):
    """Registers fn as the command `name` of `provider`; only status commands run while it is disabled."""
    def register(function):
        COMMANDS[name] = (provider, status, function)
        return function
    return register


class AssetContext:
    def __init__(self, env, providers, main_thread=None, bpy=None, progress=None, download_root=None, environ=None):
        self.env = dict(env or {})
        self.providers = list(providers or [])
        self.main_thread = main_thread
        self.bpy = bpy
        self.progress = progress or (lambda value, message="": None)
        self.download_root = download_root or os.path.join(tempfile.gettempdir(), "dravik_blender_assets")
        self.environ = os.environ if environ is None else environ

    def setting(self, key, default=""):
        value = self.env.get(key, "")
        return value.strip() if isinstance(value, str) and value.strip() else default

    def enabled(self, provider):
        return provider in self.providers

    def on_main(self, function):
        """Runs function(bpy) on Blender's main thread and returns its value."""
        if self.bpy is None:
            raise AssetError("this command needs Blender's scene, and this bridge runs without one")
        if self.main_thread is None:
            return function(self.bpy)
        return self.main_thread.call(lambda: function(self.bpy), timeout=3600.0)

    def new_folder(self, label):
        """A new folder for one download under the add-on's own download root."""
        os.makedirs(self.download_root, exist_ok=True)
        safe = "".join(char if char.isalnum() or char in "-_" else "_" for char in label)[:64]
        return tempfile.mkdtemp(prefix=safe + "_", dir=self.download_root)

    def secrets(self):
        return [self.env[key] for key in SECRET_ENV_KEYS if isinstance(self.env.get(key), str) and len(self.env[key].strip()) >= 4]


def redact(value, secrets):
    """value with every secret blanked out, through nested dicts and lists."""
    if not secrets:
        return value
    if isinstance(value, str):
        for secret in secrets:
            value = value.replace(secret, REDACTED)
            value = value.replace(secret.strip(), REDACTED)
        return value
    if isinstance(value, dict):
        return {redact(key, secrets): redact(item, secrets) for key, item in value.items()}
    if isinstance(value, list):
        return [redact(item, secrets) for item in value]
    return value


def run(name, params, ctx):
    """Runs the command; every reply and error text has the provider keys blanked out."""
    provider, is_status, function = COMMANDS[name]
    secrets = ctx.secrets()
    try:
        if not is_status and not ctx.enabled(provider):
            raise AssetError("%s is switched off in Dravik's Blender settings (enable it, then relaunch Blender)" % PROVIDER_LABELS[provider])
        result = function(ctx, params)
    except Exception as error:
        raise AssetError(redact(str(error) or type(error).__name__, secrets)) from None
    return redact(result, secrets)


from . import polyhaven, sketchfab, polypizza, rodin, hunyuan  # noqa: E402,F401  (they register themselves)
