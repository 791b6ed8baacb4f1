"""Blender-side operations of the bridge, one function each; the bridge looks them up by name.

Every operation runs on Blender's main thread as fn(bpy, params, job_dir, progress) and returns a JSON-able
dict. Operations that write files name them under "outputs" (a list of {"output": path, ...}) and, for a
single file, "output". Parameters the agent leaves out take the defaults the editor advertises.
"""

OPERATIONS = {}


def operation(name):
    def register(function):
        OPERATIONS[name] = function
        return function
    return register


def run(bpy, name, params, job_dir, progress):
    import os
    os.makedirs(job_dir, exist_ok=True)
    return OPERATIONS[name](bpy, params, job_dir, progress)


from . import mesh_ops, bake_rig, scene_ops  # noqa: E402,F401  (they register themselves)
