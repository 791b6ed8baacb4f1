"""Commands of other bridges, and which of them this one runs.

BUILT_COMMANDS run here as the op of the same name (the params are the op's params; "job_dir", when given, is
the folder the op writes into, else a new temporary folder). PENDING_COMMANDS are not built yet: the bridge
answers each with an error reply that names it, so a caller learns what is missing instead of waiting for a
timeout.
"""

BUILT_COMMANDS = frozenset({
    # scene commands of other bridges, run by the round-trip ops
    "import_files", "export_objects",
})

PENDING_COMMANDS = frozenset({
    # scene commands of other bridges
    "execute_code", "create_object", "modify_object", "delete_object", "set_material", "render_image",
    # asset-library commands of other bridges
    "create_rodin_job", "create_hunyuan_job",
})


def pending_message(command):
    """The error text for a command this bridge knows about but does not run yet."""
    return "the Dravik bridge does not run '%s' yet (not built in this version)" % command
