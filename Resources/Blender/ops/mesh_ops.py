"""Mesh operations on imported files: analysis, repair, remeshing, decimation, UVs, conversion, splitting."""
import os

from . import operation
from .common import (OpError, analyze_object, apply_transforms, clear_scene, degrees, finish_outputs, get_bool, get_int,
                     get_num, get_str, import_file, import_files, issues_of, join_meshes, mesh_objects, mesh_stats,
                     require_inputs, select_only)


def _stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def _load(bpy, params, progress):
    files = require_inputs(params)
    clear_scene(bpy)
    progress(0.05, "importing")
    objects = import_files(bpy, files)
    meshes = mesh_objects(objects)
    if not meshes:
        raise OpError("the input holds no mesh objects")
    return files, objects, meshes


def _edit_bmesh(obj, edit):
    import bmesh
    bm = bmesh.new()
    bm.from_mesh(obj.data)
    edit(bm)
    bm.to_mesh(obj.data)
    obj.data.update()
    bm.free()


def _shade(bpy, meshes, shade, angle_degrees):
    if shade == "keep" or not meshes:
        return
    for obj in meshes:
        for polygon in obj.data.polygons:
            polygon.use_smooth = shade != "flat"
        if shade == "smooth_by_angle":
            if hasattr(obj.data, "use_auto_smooth"):  # before 4.1
                obj.data.use_auto_smooth = True
                obj.data.auto_smooth_angle = degrees(angle_degrees)
            else:
                select_only(bpy, [obj])
                bpy.ops.object.shade_smooth_by_angle(angle=degrees(angle_degrees))


@operation("analyze_mesh")
def analyze_mesh(bpy, params, job_dir, progress):
    files, objects, meshes = _load(bpy, params, progress)
    per_object = [analyze_object(bpy, obj) for obj in meshes]
    totals = {key: sum(entry[key] for entry in per_object)
              for key in ("triangles", "vertices", "faces", "ngons", "loose_parts", "non_manifold_edges", "boundary_edges",
                          "loose_edges", "loose_vertices", "zero_area_faces", "flipped_normal_edges")}
    issues = []
    for entry in per_object:
        for issue in issues_of(entry):
            issues.append("%s: %s" % (entry["name"], issue) if len(per_object) > 1 else issue)
    result = dict(totals)
    result.update({"inputs": files, "objects": per_object, "watertight": all(e["watertight"] for e in per_object),
                   "issues": issues})
    return result


@operation("cleanup_mesh")
def cleanup_mesh(bpy, params, job_dir, progress):
    import bmesh
    files, objects, meshes = _load(bpy, params, progress)
    before = mesh_stats(bpy, meshes)
    merge = get_num(params, "merge_distance", 0.0001)
    degenerate = get_num(params, "dissolve_degenerate", 0.0001)
    normals = get_str(params, "recalc_normals", "outside")
    fill = get_int(params, "fill_holes", 0)
    if get_bool(params, "apply_transforms", True):
        apply_transforms(bpy, meshes)
    if get_bool(params, "join", False):
        meshes = join_meshes(bpy, meshes)
    merged = 0
    for index, obj in enumerate(meshes):
        progress(0.1 + 0.7 * index / max(1, len(meshes)), "cleaning %s" % obj.name)
        counts = {}

        def edit(bm):
            if merge > 0:
                start = len(bm.verts)
                bmesh.ops.remove_doubles(bm, verts=bm.verts, dist=merge)
                counts["merged"] = start - len(bm.verts)
            if degenerate > 0:
                bmesh.ops.dissolve_degenerate(bm, edges=bm.edges, dist=degenerate)
            if get_bool(params, "delete_loose", True):
                loose_edges = [e for e in bm.edges if not e.link_faces]
                bmesh.ops.delete(bm, geom=loose_edges, context="EDGES")
                loose_verts = [v for v in bm.verts if not v.link_edges]
                bmesh.ops.delete(bm, geom=loose_verts, context="VERTS")
            if fill > 0:
                bmesh.ops.holes_fill(bm, edges=bm.edges, sides=fill)
            if normals in ("outside", "inside") and bm.faces:
                bmesh.ops.recalc_face_normals(bm, faces=bm.faces)
                if normals == "inside":
                    bmesh.ops.reverse_faces(bm, faces=bm.faces)
            if get_bool(params, "triangulate", False):
                bmesh.ops.triangulate(bm, faces=bm.faces)

        _edit_bmesh(obj, edit)
        merged += counts.get("merged", 0)
        if (merge > 0 or get_bool(params, "clear_custom_normals", False)) and obj.data.has_custom_normals:
            select_only(bpy, [obj])
            bpy.ops.mesh.customdata_custom_splitnormals_clear()
    _shade(bpy, meshes, get_str(params, "shade", "smooth_by_angle"), get_num(params, "smooth_angle", 30.0))
    result = finish_outputs(bpy, params, job_dir, [(_stem(files[0]) + "_clean", meshes)])
    result.update({"before": before, "after": mesh_stats(bpy, meshes), "merged_vertices": merged})
    return result


@operation("decimate")
def decimate(bpy, params, job_dir, progress):
    files, objects, meshes = _load(bpy, params, progress)
    before = mesh_stats(bpy, meshes)
    mode = get_str(params, "mode", "collapse")
    if mode not in ("collapse", "planar", "unsubdiv"):
        raise OpError("mode must be collapse | planar | unsubdiv")
    ratio = get_num(params, "ratio", 0.5)
    target = get_int(params, "target_tris", 0)
    if target > 0 and before["triangles"] > 0:
        ratio = min(1.0, target / float(before["triangles"]))
    ratio = max(0.0, min(1.0, ratio))
    for index, obj in enumerate(meshes):
        progress(0.1 + 0.7 * index / max(1, len(meshes)), "decimating %s" % obj.name)
        modifier = obj.modifiers.new("DravikDecimate", "DECIMATE")
        if mode == "collapse":
            modifier.decimate_type = "COLLAPSE"
            modifier.ratio = ratio
            modifier.use_collapse_triangulate = get_bool(params, "triangulate", False)
            modifier.use_symmetry = get_bool(params, "symmetry", False)
        elif mode == "planar":
            modifier.decimate_type = "DISSOLVE"
            modifier.angle_limit = degrees(get_num(params, "planar_angle", 5.0))
            if get_bool(params, "preserve_uv_seams", True):
                modifier.delimit = {"UV", "MATERIAL", "SHARP"}
        else:
            modifier.decimate_type = "UNSUBDIV"
            modifier.iterations = get_int(params, "iterations", 2)
        select_only(bpy, [obj])
        bpy.ops.object.modifier_apply(modifier=modifier.name)
    result = finish_outputs(bpy, params, job_dir, [(_stem(files[0]) + "_decimated", meshes)])
    result.update({"before": before, "after": mesh_stats(bpy, meshes), "ratio": ratio, "mode": mode})
    return result


def _unwrap(bpy, meshes, method, params):
    select_only(bpy, meshes)
    bpy.ops.object.mode_set(mode="EDIT")
    bpy.ops.mesh.select_all(action="SELECT")
    if method == "smart":
        bpy.ops.uv.smart_project(angle_limit=degrees(get_num(params, "angle_limit", 66.0)),
                                 island_margin=get_num(params, "island_margin", 0.02))
    elif method == "lightmap":
        bpy.ops.uv.lightmap_pack(PREF_MARGIN_DIV=get_num(params, "lightmap_margin", 0.2))
    elif method == "cube":
        bpy.ops.uv.cube_project()
    elif method == "seams":
        bpy.ops.uv.unwrap(method="ANGLE_BASED", margin=get_num(params, "island_margin", 0.02))
    elif method == "sharp":
        bpy.ops.mesh.select_all(action="DESELECT")
        bpy.ops.mesh.edges_select_sharp(sharpness=degrees(get_num(params, "seam_angle", 45.0)))
        bpy.ops.mesh.mark_seam(clear=False)
        bpy.ops.mesh.select_all(action="SELECT")
        bpy.ops.uv.unwrap(method="ANGLE_BASED", margin=get_num(params, "island_margin", 0.02))
    else:
        bpy.ops.object.mode_set(mode="OBJECT")
        raise OpError("method must be smart | lightmap | cube | seams | sharp")
    if get_bool(params, "pack", False):
        bpy.ops.uv.pack_islands(margin=get_num(params, "island_margin", 0.02))
    bpy.ops.object.mode_set(mode="OBJECT")


@operation("uv_unwrap")
def uv_unwrap(bpy, params, job_dir, progress):
    import bmesh
    from .common import uv_islands
    files, objects, meshes = _load(bpy, params, progress)
    channel = max(0, get_int(params, "uv_channel", 0))
    for obj in meshes:
        layers = obj.data.uv_layers
        while len(layers) <= channel:
            layers.new(name="UVMap" if len(layers) == 0 else "UVMap%d" % len(layers))
        layers.active_index = channel
        name = get_str(params, "uv_channel_name", "")
        if name:
            layers[channel].name = name
    progress(0.3, "unwrapping")
    _unwrap(bpy, meshes, get_str(params, "method", "smart"), params)
    islands = 0
    for obj in meshes:
        bm = bmesh.new()
        bm.from_mesh(obj.data)
        bm.faces.index_update()
        islands += uv_islands(bm, bm.loops.layers.uv[channel])
        bm.free()
    result = finish_outputs(bpy, params, job_dir, [(_stem(files[0]) + "_uv", meshes)])
    result.update({"uv_channel": channel, "uv_layers": [layer.name for layer in meshes[0].data.uv_layers], "uv_islands": islands})
    return result


@operation("remesh")
def remesh(bpy, params, job_dir, progress):
    files, objects, meshes = _load(bpy, params, progress)
    before = mesh_stats(bpy, meshes)
    meshes = join_meshes(bpy, meshes)
    obj = meshes[0]
    apply_transforms(bpy, [obj])
    source = obj.copy()
    source.data = obj.data.copy()
    bpy.context.scene.collection.objects.link(source)
    mode = get_str(params, "mode", "quadriflow")
    target = max(4, get_int(params, "target_faces", 5000))
    area = sum(polygon.area for polygon in obj.data.polygons) or 1.0
    voxel = get_num(params, "voxel_size", 0.0) or (area / target) ** 0.5
    progress(0.2, "remeshing (%s)" % mode)
    select_only(bpy, [obj])
    used = mode
    if mode == "quadriflow":
        # Quadriflow needs a closed manifold; a voxel pass first makes one.
        from .common import analyze_object
        if not analyze_object(bpy, obj)["watertight"]:
            obj.data.remesh_voxel_size = voxel / 2.0
            bpy.ops.object.voxel_remesh()
        try:
            bpy.ops.object.quadriflow_remesh(target_faces=target, use_preserve_sharp=get_bool(params, "preserve_sharp", False),
                                             use_mesh_symmetry=get_bool(params, "symmetry", False), mode="FACES")
        except RuntimeError:
            used = "voxel"
    if used == "voxel" or mode == "voxel":
        used = "voxel"
        obj.data.remesh_voxel_size = voxel
        bpy.ops.object.voxel_remesh()
    elif mode != "quadriflow":
        raise OpError("mode must be quadriflow | voxel")
    if get_bool(params, "shrinkwrap", True):
        modifier = obj.modifiers.new("DravikShrinkwrap", "SHRINKWRAP")
        modifier.target = source
        modifier.wrap_method = "NEAREST_SURFACEPOINT"
        bpy.ops.object.modifier_apply(modifier=modifier.name)
    for slot in source.material_slots:
        if slot.material and slot.material.name not in obj.data.materials:
            obj.data.materials.append(slot.material)
    bpy.data.objects.remove(source, do_unlink=True)
    unwrap = get_str(params, "uv_unwrap", "smart")
    if unwrap != "none":
        progress(0.7, "unwrapping")
        _unwrap(bpy, [obj], unwrap, {})
    _shade(bpy, [obj], get_str(params, "shade", "smooth"), 30.0)
    result = finish_outputs(bpy, params, job_dir, [(_stem(files[0]) + "_remesh", [obj])])
    result.update({"before": before, "after": mesh_stats(bpy, [obj]), "mode_used": used, "target_faces": target})
    return result


@operation("convert")
def convert(bpy, params, job_dir, progress):
    files = require_inputs(params)
    groups = []
    # Each input is converted on its own: several inputs give several outputs.
    for index, path in enumerate(files):
        progress(0.8 * index / len(files), "converting %s" % os.path.basename(path))
        clear_scene(bpy)
        objects = import_file(bpy, path)
        if get_bool(params, "apply_transforms", True):
            apply_transforms(bpy, objects)
        if get_bool(params, "join", False):
            objects = join_meshes(bpy, objects) + [o for o in objects if o.type != "MESH"]
        single = finish_outputs(bpy, dict(params, output=params.get("output") if len(files) == 1 else None,
                                          name=params.get("name") if len(files) == 1 else None),
                                job_dir, [(_stem(path), objects)])
        groups.extend(single["outputs"])
    result = {"outputs": groups}
    if len(groups) == 1:
        result["output"] = groups[0]["output"]
    return result


@operation("split_blend")
def split_blend(bpy, params, job_dir, progress):
    files, objects, meshes = _load(bpy, params, progress)
    by = get_str(params, "by", "object")
    text = get_str(params, "filter", "")
    limit = max(1, get_int(params, "limit", 200))
    groups = []
    if by == "collection":
        if not files[0].lower().endswith(".blend"):
            raise OpError("by collection needs a .blend input")
        for collection in bpy.data.collections:
            members = [o for o in collection.all_objects if o.type == "MESH" and o in objects]
            if members and text.lower() in collection.name.lower():
                groups.append((collection.name, members))
    elif by == "object":
        tops = [o for o in meshes if o.parent is None or o.parent not in objects]
        for obj in tops:
            if text.lower() in obj.name.lower():
                groups.append((obj.name, [obj] + [c for c in obj.children_recursive if c.type == "MESH"]))
    else:
        raise OpError("by must be object | collection")
    groups = groups[:limit]
    if not groups:
        raise OpError("no object matched (filter '%s')" % text)
    if get_bool(params, "recenter", True):
        params = dict(params, origin="bottom", move_to_origin=True)
    safe = [("".join(ch if ch.isalnum() or ch in "-_" else "_" for ch in name), members) for name, members in groups]
    # One file each: the name parameter would make them all the same.
    return finish_outputs(bpy, dict(params, name=None, output=None), job_dir, safe)
