"""Commands other bridges answer that this one does not run yet.

The editor sends these once the matching features are built; until then the bridge answers each with an
error reply that names it, so a caller learns what is missing instead of waiting for a timeout.
"""

PENDING_COMMANDS = frozenset({
    # scene commands of other bridges
    "execute_code", "create_object", "modify_object", "delete_object", "set_material", "import_files", "export_objects",
    "render_image",
    # asset-library commands of other bridges
    "create_rodin_job", "create_hunyuan_job",
})


def pending_message(command):
    """The error text for a command this bridge knows about but does not run yet."""
    return "the Dravik bridge does not run '%s' yet (not built in this version)" % command
