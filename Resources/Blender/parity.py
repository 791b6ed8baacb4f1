"""Commands other bridges answer that this one does not run yet.

The editor sends these once the matching features are built; until then the bridge answers each with an
error reply that names it, so a caller learns what is missing instead of waiting for a timeout.
"""

PENDING_COMMANDS = frozenset({
    # scene commands of other bridges
    "execute_code", "create_object", "modify_object", "delete_object", "set_material", "import_files", "export_objects",
    "render_image",
    # asset libraries
    "get_polyhaven_categories", "search_polyhaven_assets", "download_polyhaven_asset",
    "search_sketchfab_models", "download_sketchfab_model", "search_polypizza_models",
    "download_polypizza_model", "create_rodin_job", "poll_rodin_job_status", "import_generated_asset",
    "create_hunyuan_job", "poll_hunyuan_job_status", "import_generated_asset_hunyuan",
})


def pending_message(command):
    """The error text for a command this bridge knows about but does not run yet."""
    return "the Dravik bridge does not run '%s' yet (not built in this version)" % command
