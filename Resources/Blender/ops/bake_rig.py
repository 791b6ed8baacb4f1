"""Cycles texture baking and automatic rigging."""
import os

from . import operation
from .common import (OpError, apply_transforms, clear_scene, export_objects, file_stem, finish_outputs, get_bool, get_inputs,
                     get_int, get_num, get_str, import_files, join_meshes, require_inputs, mesh_objects, output_format, output_path, select_only)

BAKE_TYPES = {"normal": "NORMAL", "ao": "AO", "base_color": "DIFFUSE", "roughness": "ROUGHNESS", "emission": "EMIT",
              "combined": "COMBINED"}


def _stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def _ensure_material(bpy, obj):
    if not obj.data.materials:
        obj.data.materials.append(bpy.data.materials.new("DravikBake"))
    for material in obj.data.materials:
        if material and not material.use_nodes:
            material.use_nodes = True


@operation("bake_maps")
def bake_maps(bpy, params, job_dir, progress):
    low_files = require_inputs(params)
    maps = params.get("maps", ["normal", "ao"])
    if isinstance(maps, str):
        maps = [maps]
    if not isinstance(maps, list) or not maps or not all(isinstance(m, str) and m.lower() in BAKE_TYPES for m in maps):
        raise OpError("maps must be a list of: %s" % " | ".join(BAKE_TYPES))
    maps = [m.lower() for m in maps]
    resolution = max(8, get_int(params, "resolution", 2048))
    clear_scene(bpy)
    progress(0.05, "importing")
    low = join_meshes(bpy, mesh_objects(import_files(bpy, low_files)))
    if not low:
        raise OpError("the low mesh holds no mesh objects")
    low = low[0]
    apply_transforms(bpy, [low])
    high_files = get_inputs(params, "high")
    high = None
    if high_files:
        high = join_meshes(bpy, mesh_objects(import_files(bpy, high_files)))
        high = high[0] if high else None
        if high is None:
            raise OpError("the high mesh holds no mesh objects")
        apply_transforms(bpy, [high])
    if not low.data.uv_layers:
        select_only(bpy, [low])
        bpy.ops.object.mode_set(mode="EDIT")
        bpy.ops.mesh.select_all(action="SELECT")
        bpy.ops.uv.smart_project(island_margin=0.02)
        bpy.ops.object.mode_set(mode="OBJECT")
    _ensure_material(bpy, low)
    if high is not None:
        _ensure_material(bpy, high)
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "GPU" if get_str(params, "device", "CPU").upper() == "GPU" else "CPU"
    scene.cycles.samples = max(1, get_int(params, "samples", 32))
    bake = scene.render.bake
    bake.margin = max(0, get_int(params, "margin", 16))
    bake.use_selected_to_active = high is not None
    if high is not None:
        bake.cage_extrusion = get_num(params, "cage_extrusion", 0.02)
        bake.max_ray_distance = get_num(params, "max_ray_distance", 0.0)
    convention = get_str(params, "normal_convention", "directx").lower()
    written = {}
    stem = file_stem(params, _stem(low_files[0]))
    for index, kind in enumerate(maps):
        progress(0.1 + 0.75 * index / len(maps), "baking %s" % kind)
        is_normal = kind == "normal"
        image = bpy.data.images.new("T_%s_%s" % (stem, kind), resolution, resolution, alpha=False,
                                    float_buffer=is_normal and get_bool(params, "normal_16bit", False))
        if kind in ("normal", "ao", "roughness"):
            image.colorspace_settings.name = "Non-Color"
        for material in low.data.materials:
            nodes = material.node_tree.nodes
            node = nodes.get("DravikBakeTarget") or nodes.new("ShaderNodeTexImage")
            node.name = "DravikBakeTarget"
            node.image = image
            nodes.active = node
        select_only(bpy, ([high] if high is not None else []) + [low])
        bpy.context.view_layer.objects.active = low
        options = {"type": BAKE_TYPES[kind], "use_clear": True, "margin": bake.margin,
                   "use_selected_to_active": high is not None}
        if kind == "normal":
            options["normal_space"] = "TANGENT"
            # DirectX (Unreal) keeps green pointing down.
            options["normal_g"] = "NEG_Y" if convention == "directx" else "POS_Y"
        if kind == "base_color":
            options["pass_filter"] = {"COLOR"}
        if high is not None:
            options["cage_extrusion"] = bake.cage_extrusion
            options["max_ray_distance"] = bake.max_ray_distance
        bpy.ops.object.bake(**options)
        path = os.path.join(job_dir, "T_%s_%s.png" % (stem, kind))
        image.filepath_raw = path
        image.file_format = "PNG"
        image.save()
        written[kind] = path
    result = {"maps": written, "resolution": resolution, "high": bool(high is not None)}
    for material in low.data.materials:
        node = material.node_tree.nodes.get("DravikBakeTarget")
        if node:
            material.node_tree.nodes.remove(node)
    if high is not None:
        bpy.data.objects.remove(high, do_unlink=True)
    if get_bool(params, "export_low", True):
        result.update(finish_outputs(bpy, params, job_dir, [(stem + "_low", [low])]))
    else:
        result["outputs"] = [{"output": path, "map": kind} for kind, path in written.items()]
    return result


def _chain_armature(bpy, mesh, bones):
    from mathutils import Vector
    corners = [mesh.matrix_world @ Vector(corner) for corner in mesh.bound_box]
    low = Vector((min(c.x for c in corners), min(c.y for c in corners), min(c.z for c in corners)))
    high = Vector((max(c.x for c in corners), max(c.y for c in corners), max(c.z for c in corners)))
    size = high - low
    axis = max(range(3), key=lambda i: size[i])
    start = (low + high) / 2
    start[axis] = low[axis]
    step = Vector((0.0, 0.0, 0.0))
    step[axis] = size[axis] / bones
    data = bpy.data.armatures.new("Armature")
    rig = bpy.data.objects.new("Armature", data)
    bpy.context.scene.collection.objects.link(rig)
    select_only(bpy, [rig])
    bpy.ops.object.mode_set(mode="EDIT")
    parent = None
    for index in range(bones):
        bone = data.edit_bones.new("Bone_%02d" % index)
        bone.head = start + step * index
        bone.tail = start + step * (index + 1)
        if parent is not None:
            bone.parent = parent
            bone.use_connect = True
        parent = bone
    bpy.ops.object.mode_set(mode="OBJECT")
    return rig


def _metarig(bpy, mesh, rig_type):
    import addon_utils
    addon_utils.enable("rigify", default_set=True)
    names = {"basic_human": "object.armature_basic_human_metarig_add", "human": "object.armature_human_metarig_add",
             "basic_quadruped": "object.armature_basic_quadruped_metarig_add", "cat": "object.armature_cat_metarig_add",
             "horse": "object.armature_horse_metarig_add", "wolf": "object.armature_wolf_metarig_add",
             "bird": "object.armature_bird_metarig_add", "shark": "object.armature_shark_metarig_add"}
    if rig_type not in names:
        raise OpError("rig_type must be %s | chain" % " | ".join(names))
    group, name = names[rig_type].split(".")
    operator = getattr(getattr(bpy.ops, group), name)
    before = set(bpy.data.objects)
    operator()
    rig = next(o for o in bpy.data.objects if o not in before and o.type == "ARMATURE")
    # Fit by bounds: the metarig is about 2 m tall standing on the ground.
    from mathutils import Vector
    corners = [mesh.matrix_world @ Vector(c) for c in mesh.bound_box]
    height = max(c.z for c in corners) - min(c.z for c in corners)
    rig_height = rig.dimensions.z or 1.0
    rig.scale = [height / rig_height] * 3
    rig.location = ((max(c.x for c in corners) + min(c.x for c in corners)) / 2,
                    (max(c.y for c in corners) + min(c.y for c in corners)) / 2, min(c.z for c in corners))
    select_only(bpy, [rig])
    bpy.ops.object.transform_apply(location=False, rotation=True, scale=True)
    return rig


@operation("auto_rig")
def auto_rig(bpy, params, job_dir, progress):
    files = require_inputs(params)
    clear_scene(bpy)
    meshes = join_meshes(bpy, mesh_objects(import_files(bpy, files)))
    if not meshes:
        raise OpError("the input holds no mesh objects")
    mesh = meshes[0]
    apply_transforms(bpy, [mesh])
    rig_type = get_str(params, "rig_type", "basic_human")
    progress(0.2, "fitting %s" % rig_type)
    rig = _chain_armature(bpy, mesh, max(1, get_int(params, "bones", 4))) if rig_type == "chain" else _metarig(bpy, mesh, rig_type)
    progress(0.5, "skinning")
    select_only(bpy, [mesh, rig])
    bpy.context.view_layer.objects.active = rig
    weighting = "automatic"
    try:
        bpy.ops.object.parent_set(type="ARMATURE_AUTO")
    except RuntimeError:
        weighting = "envelope"
        bpy.ops.object.parent_set(type="ARMATURE_ENVELOPE")
    if not mesh.vertex_groups:
        weighting = "envelope"
        select_only(bpy, [mesh, rig])
        bpy.context.view_layer.objects.active = rig
        bpy.ops.object.parent_set(type="ARMATURE_ENVELOPE")
    fmt = output_format(params, "fbx")
    path = output_path(params, job_dir, _stem(files[0]) + "_rigged", fmt)
    export_objects(bpy, [mesh, rig], path, fmt)
    return {"output": path, "outputs": [{"output": path, "format": fmt}], "has_armature": True, "rig_type": rig_type,
            "bones": len(rig.data.bones), "weighting": weighting}
