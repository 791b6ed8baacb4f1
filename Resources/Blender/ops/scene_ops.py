"""Geometry Nodes, preview renders, agent scripts, and the round trip with the interactive scene."""
import math
import os

from . import operation
from .scene_commands import run_agent_code
from .common import (OpError, clear_scene, export_objects, finish_outputs, get_bool, get_inputs, get_int, get_num, get_str,
                     import_file, import_files, mesh_objects, output_format, require_inputs, select_only)


def _stem(path):
    return os.path.splitext(os.path.basename(path))[0]


# ---- Geometry Nodes ----

def _group_inputs(group):
    """The group's input sockets: name, identifier, type and default, before and after 4.0's interface API."""
    found = []
    interface = getattr(group, "interface", None)
    if interface is not None:
        items = [item for item in interface.items_tree if getattr(item, "item_type", "") == "SOCKET" and item.in_out == "INPUT"]
        for item in items:
            found.append((item.name, item.identifier, item.socket_type, getattr(item, "default_value", None)))
    else:
        for socket in group.inputs:
            found.append((socket.name, socket.identifier, socket.bl_socket_idname, getattr(socket, "default_value", None)))
    return found


def _plain(value):
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    # Iterating a mapping gives only its keys: the values would be lost.
    if isinstance(value, dict):
        return {str(key): _plain(item) for key, item in value.items()}
    try:
        return [_plain(v) for v in value]
    except TypeError:
        return str(value)


def _datablock(bpy, socket_type, value):
    for kind, collection in (("Object", bpy.data.objects), ("Collection", bpy.data.collections), ("Material", bpy.data.materials),
                             ("Image", bpy.data.images)):
        if kind in socket_type:
            found = collection.get(value)
            if found is None:
                raise OpError("no %s named '%s'" % (kind.lower(), value))
            return found
    return value


@operation("geometry_nodes")
def geometry_nodes(bpy, params, job_dir, progress):
    library = get_str(params, "library", "")
    group_name = get_str(params, "node_group", "")
    if not library or not os.path.isfile(library):
        raise OpError("library not found: %s" % library)
    if not group_name:
        raise OpError("node_group is required")
    clear_scene(bpy)
    with bpy.data.libraries.load(library, link=False) as (source, target):
        if group_name not in source.node_groups:
            raise OpError("no node group '%s' in %s (has: %s)" % (group_name, library, ", ".join(source.node_groups)))
        target.node_groups = [group_name]
    group = target.node_groups[0]
    inputs = _group_inputs(group)
    if get_bool(params, "list_inputs", False):
        return {"node_group": group.name, "inputs": [{"name": n, "identifier": i, "type": t, "default": _plain(d)} for n, i, t, d in inputs]}
    files = get_inputs(params)
    if files:
        objects = mesh_objects(import_files(bpy, files))
        if not objects:
            raise OpError("the input holds no mesh objects")
        base = objects[0]
    else:
        base = bpy.data.objects.new(group_name, bpy.data.meshes.new(group_name))
        bpy.context.scene.collection.objects.link(base)
    modifier = base.modifiers.new("DravikGeometryNodes", "NODES")
    modifier.node_group = group
    overrides = params.get("inputs") or {}
    if not isinstance(overrides, dict):
        raise OpError("inputs must be an object")
    applied = {}
    for key, value in overrides.items():
        match = next((entry for entry in inputs if key in (entry[0], entry[1])), None)
        if match is None:
            raise OpError("node group '%s' has no input '%s' (has: %s)" % (group_name, key, ", ".join(e[0] for e in inputs)))
        modifier[match[1]] = _datablock(bpy, match[2], value) if isinstance(value, str) else value
        applied[match[0]] = _plain(value)
    progress(0.5, "applying the node group")
    select_only(bpy, [base])
    bpy.ops.object.modifier_apply(modifier=modifier.name)
    result = finish_outputs(bpy, params, job_dir, [(group_name, [base])])
    result.update({"node_group": group.name, "inputs_set": applied})
    return result


# ---- preview renders ----

def _engine(bpy, name):
    """The render engine to use: EEVEE's name changed in 4.2, and a build without Cycles falls back to Workbench."""
    wanted = {"eevee": ["BLENDER_EEVEE_NEXT", "BLENDER_EEVEE"], "workbench": ["BLENDER_WORKBENCH"], "cycles": ["CYCLES"]}.get(name.lower())
    if wanted is None:
        raise OpError("engine must be eevee | workbench | cycles")
    render = bpy.context.scene.render
    for engine in wanted:
        try:
            render.engine = engine
            return engine
        except TypeError:
            continue
    return "BLENDER_WORKBENCH"


@operation("render_preview")
def render_preview(bpy, params, job_dir, progress):
    from mathutils import Vector
    files = require_inputs(params)
    clear_scene(bpy)
    objects = mesh_objects(import_files(bpy, files))
    if not objects:
        raise OpError("the input holds no mesh objects")
    corners = [obj.matrix_world @ Vector(corner) for obj in objects for corner in obj.bound_box]
    low = Vector((min(c.x for c in corners), min(c.y for c in corners), min(c.z for c in corners)))
    high = Vector((max(c.x for c in corners), max(c.y for c in corners), max(c.z for c in corners)))
    center = (low + high) / 2
    radius = max((high - low).length / 2, 1e-3)
    scene = bpy.context.scene
    render = scene.render
    render.engine = _engine(bpy, get_str(params, "engine", "eevee"))
    samples = max(1, get_int(params, "samples", 32))
    if render.engine == "CYCLES":
        scene.cycles.samples = samples
        scene.cycles.device = "CPU"
        # Builds without OpenImageDenoise (Debian's) refuse to render with the default denoiser on.
        if not getattr(scene.cycles, "denoiser", ""):
            scene.cycles.use_denoising = False
    elif hasattr(scene, "eevee"):
        scene.eevee.taa_render_samples = samples
    size = max(16, get_int(params, "resolution", 512))
    render.resolution_x = render.resolution_y = size
    render.resolution_percentage = 100
    render.image_settings.file_format = "PNG"
    background = get_str(params, "background", "transparent")
    render.film_transparent = background == "transparent"
    if not render.film_transparent:
        colour = background.lstrip("#")
        if len(colour) != 6:
            raise OpError("background must be transparent or #rrggbb")
        rgb = [int(colour[i:i + 2], 16) / 255.0 for i in (0, 2, 4)]
        world = scene.world or bpy.data.worlds.new("DravikWorld")
        scene.world = world
        world.use_nodes = True
        world.node_tree.nodes["Background"].inputs[0].default_value = rgb + [1.0]
    camera = bpy.data.objects.new("DravikCamera", bpy.data.cameras.new("DravikCamera"))
    scene.collection.objects.link(camera)
    scene.camera = camera
    light = bpy.data.objects.new("DravikLight", bpy.data.lights.new("DravikLight", "SUN"))
    light.rotation_euler = (math.radians(45), 0.0, math.radians(30))
    scene.collection.objects.link(light)
    views = max(1, get_int(params, "views", 4))
    elevation = math.radians(get_num(params, "elevation", 20.0))
    start = math.radians(get_num(params, "start_angle", -90.0))
    distance = radius / math.tan(camera.data.angle / 2) * 1.1
    outputs = []
    for index in range(views):
        progress(index / float(views), "view %d of %d" % (index + 1, views))
        angle = start + 2 * math.pi * index / views
        offset = Vector((math.cos(angle) * math.cos(elevation), math.sin(angle) * math.cos(elevation), math.sin(elevation))) * distance
        camera.location = center + offset
        camera.rotation_euler = (center - camera.location).to_track_quat("-Z", "Y").to_euler()
        path = os.path.join(job_dir, "preview_%02d.png" % index)
        render.filepath = path
        bpy.ops.render.render(write_still=True)
        outputs.append({"output": path, "view": index, "azimuth_degrees": math.degrees(angle)})
    return {"outputs": outputs, "engine": render.engine, "resolution": size}


# ---- agent scripts ----

@operation("run_script")
def run_script(bpy, params, job_dir, progress):
    code = params.get("code")
    if not isinstance(code, str) or not code.strip():
        raise OpError("code is required")
    script_inputs = params.get("inputs") or {}
    if not isinstance(script_inputs, dict):
        raise OpError("inputs must be an object")
    if get_bool(params, "clear_scene", True):
        clear_scene(bpy)
    files = get_inputs(params)
    if files:
        import_files(bpy, files)
    outputs = {}
    scope = {"__name__": "__main__", "bpy": bpy, "inputs": script_inputs, "output_dir": job_dir, "outputs": outputs,
             "progress": lambda fraction, message="": progress(float(fraction), str(message))}
    # The same report as execute_blender_code: the worker survives whatever the script raises, sys.exit() too.
    result = run_agent_code(code, scope)
    result["output_dir"] = job_dir
    result["outputs"] = [{"name": str(name), "output": path} for name, path in outputs.items() if isinstance(path, str)]
    result["values"] = {str(name): _plain(value) for name, value in outputs.items() if not isinstance(value, str)}
    return result


# ---- the round trip ----

@operation("import_files")
def import_files_op(bpy, params, job_dir, progress):
    files = params.get("files")
    if not isinstance(files, list) or not files or not all(isinstance(f, str) for f in files):
        raise OpError("files must be a list of paths")
    if get_bool(params, "clear_scene", False):
        clear_scene(bpy)
    name = get_str(params, "collection", "Unreal")
    scene = bpy.context.scene
    if name:
        target = bpy.data.collections.get(name) or bpy.data.collections.new(name)
        if target.name not in scene.collection.children:
            scene.collection.children.link(target)
    else:
        target = scene.collection
    imported = []
    for index, path in enumerate(files):
        progress(index / float(len(files)), "importing %s" % os.path.basename(path))
        made = import_file(bpy, path)
        for obj in made:
            for collection in list(obj.users_collection):
                collection.objects.unlink(obj)
            target.objects.link(obj)
        imported.append({"file": path, "objects": [obj.name for obj in made]})
    return {"imported": imported, "collection": target.name, "object_count": sum(len(entry["objects"]) for entry in imported)}


def _export_set(bpy, params):
    names = params.get("object_names")
    if isinstance(names, list) and names:
        found = [bpy.data.objects.get(n) for n in names if isinstance(n, str)]
        missing = [n for n, obj in zip(names, found) if obj is None]
        if missing:
            raise OpError("no object named %s" % ", ".join(str(m) for m in missing))
        return found
    collection_name = get_str(params, "collection", "")
    if collection_name:
        collection = bpy.data.collections.get(collection_name)
        if collection is None:
            raise OpError("no collection named '%s'" % collection_name)
        return list(collection.all_objects)
    if get_bool(params, "selection_only", True):
        selected = [obj for obj in bpy.context.scene.objects if obj.select_get()]
        if selected:
            return selected
    return [obj for obj in bpy.context.scene.objects if obj.type == "MESH"]


@operation("export_objects")
def export_objects_op(bpy, params, job_dir, progress):
    fmt = output_format(params, "fbx")
    if fmt not in ("fbx", "glb"):
        raise OpError("format must be fbx | glb")
    chosen = _export_set(bpy, params)
    # Armatures that deform the chosen meshes go with them.
    for obj in list(chosen):
        for modifier in getattr(obj, "modifiers", []):
            if modifier.type == "ARMATURE" and modifier.object is not None and modifier.object not in chosen:
                chosen.append(modifier.object)
        if obj.parent is not None and obj.parent.type == "ARMATURE" and obj.parent not in chosen:
            chosen.append(obj.parent)
    meshes = [obj for obj in chosen if obj.type in ("MESH", "ARMATURE")]
    if not meshes:
        raise OpError("no mesh to export (select objects or pass object_names/collection)")
    has_armature = any(obj.type == "ARMATURE" for obj in meshes)
    stem = get_str(params, "name", "") or (meshes[0].name if len(meshes) == 1 else "blender_export")
    path = os.path.join(job_dir, "".join(ch if ch.isalnum() or ch in "-_" else "_" for ch in stem) + (".fbx" if fmt == "fbx" else ".glb"))
    selected = [obj for obj in bpy.context.view_layer.objects if obj.select_get()]
    active = bpy.context.view_layer.objects.active
    copies = []
    try:
        if has_armature:
            export_objects(bpy, meshes, path, fmt)
        else:
            # Transforms are applied on copies: the user's scene stays as it is.
            for obj in meshes:
                copy = obj.copy()
                copy.data = obj.data.copy()
                bpy.context.scene.collection.objects.link(copy)
                copies.append(copy)
            select_only(bpy, copies)
            bpy.ops.object.transform_apply(location=False, rotation=True, scale=True)
            export_objects(bpy, copies, path, fmt)
    finally:
        for copy in copies:
            data = copy.data
            bpy.data.objects.remove(copy, do_unlink=True)
            if data is not None and data.users == 0:
                bpy.data.meshes.remove(data)
        select_only(bpy, selected)
        bpy.context.view_layer.objects.active = active
    return {"output": path, "outputs": [{"output": path, "format": fmt}], "has_armature": has_armature,
            "objects": [obj.name for obj in meshes]}
