"""What the operations share: an empty scene, importing and exporting files, mesh statistics, parameters."""
import math
import os

MESH_FORMATS = {"fbx": ".fbx", "glb": ".glb", "gltf": ".gltf", "obj": ".obj", "stl": ".stl", "usd": ".usd", "blend": ".blend"}


class OpError(Exception):
    """A failure the agent can act on; its text becomes the reply's message."""


# ---- parameters ----

def get_str(params, key, default):
    value = params.get(key, default)
    return value if isinstance(value, str) else default


def get_num(params, key, default):
    value = params.get(key, default)
    return float(value) if isinstance(value, (int, float)) and not isinstance(value, bool) else default


def get_int(params, key, default):
    value = params.get(key, default)
    return int(value) if isinstance(value, (int, float)) and not isinstance(value, bool) else default


def get_bool(params, key, default):
    value = params.get(key, default)
    return value if isinstance(value, bool) else default


def get_inputs(params, key="input"):
    value = params.get(key)
    if isinstance(value, str) and value:
        return [value]
    if isinstance(value, list):
        return [item for item in value if isinstance(item, str) and item]
    return []


def require_inputs(params, key="input"):
    files = get_inputs(params, key)
    if not files:
        raise OpError("'%s' names no file" % key)
    return files


# ---- Blender version differences ----

def has_op(group, name):
    return name in dir(group)


def numpy_aliases_for_old_gltf():
    """Blender 3.x's glTF importer still says np.bool, which NumPy 1.24 removed; give the alias back."""
    try:
        import numpy
    except ImportError:
        return
    if "bool" not in numpy.__dict__:
        numpy.bool = bool


# ---- scene ----

def clear_scene(bpy):
    for obj in list(bpy.data.objects):
        bpy.data.objects.remove(obj, do_unlink=True)
    for collection in (bpy.data.meshes, bpy.data.armatures, bpy.data.materials, bpy.data.images, bpy.data.cameras,
                       bpy.data.lights, bpy.data.curves):
        for block in list(collection):
            if block.users == 0:
                collection.remove(block)
    for child in list(bpy.context.scene.collection.children):
        bpy.data.collections.remove(child)


def select_only(bpy, objects):
    for obj in bpy.context.view_layer.objects:
        if obj is not None:
            obj.select_set(False)
    for obj in objects:
        obj.select_set(True)
    bpy.context.view_layer.objects.active = objects[0] if objects else None


def mesh_objects(objects):
    return [obj for obj in objects if obj.type == "MESH"]


def import_file(bpy, path):
    """Imports one file into the scene and returns the objects it made."""
    if not os.path.isfile(path):
        raise OpError("input not found: %s" % path)
    before = set(bpy.data.objects)
    ext = os.path.splitext(path)[1].lower()
    wm = bpy.ops.wm
    if ext == ".obj":
        if has_op(wm, "obj_import"):
            wm.obj_import(filepath=path)
        else:
            bpy.ops.import_scene.obj(filepath=path)
    elif ext == ".fbx":
        bpy.ops.import_scene.fbx(filepath=path)
    elif ext in (".glb", ".gltf"):
        numpy_aliases_for_old_gltf()
        # glTF stores a vertex per face corner at every hard edge; merged, the mesh is the closed surface it was.
        try:
            bpy.ops.import_scene.gltf(filepath=path, merge_vertices=True)
        except TypeError:
            bpy.ops.import_scene.gltf(filepath=path)
    elif ext == ".stl":
        if has_op(wm, "stl_import"):
            wm.stl_import(filepath=path)
        else:
            bpy.ops.import_mesh.stl(filepath=path)
    elif ext == ".ply":
        if has_op(wm, "ply_import"):
            wm.ply_import(filepath=path)
        else:
            bpy.ops.import_mesh.ply(filepath=path)
    elif ext in (".usd", ".usda", ".usdc", ".usdz"):
        wm.usd_import(filepath=path)
    elif ext == ".abc":
        wm.alembic_import(filepath=path, as_background_job=False)
    elif ext == ".blend":
        with bpy.data.libraries.load(path, link=False) as (source, target):
            target.objects = list(source.objects)
        for obj in target.objects:
            if obj is not None:
                bpy.context.scene.collection.objects.link(obj)
    else:
        raise OpError("cannot import %s files: %s" % (ext or "extension-less", path))
    made = [obj for obj in bpy.data.objects if obj not in before]
    if not made:
        raise OpError("nothing was imported from %s" % path)
    return made


def import_files(bpy, paths):
    objects = []
    for path in paths:
        objects.extend(import_file(bpy, path))
    return objects


def output_format(params, default="fbx"):
    fmt = get_str(params, "format", default).lower().lstrip(".")
    if fmt not in MESH_FORMATS:
        raise OpError("format must be one of %s, not '%s'" % (" | ".join(MESH_FORMATS), fmt))
    return fmt


def file_stem(params, default):
    """The agent's `name`, else default. Either is joined to the output folder, so neither may hold a folder or drive."""
    name = get_str(params, "name", "")
    if not name:
        return "".join("_" if ch in "/\\:" else ch for ch in default) or "_"
    if any(ch in name for ch in "/\\:") or name in (".", ".."):
        raise OpError("name must be a plain file stem (no folders, drives or ..), not '%s'" % name)
    return name


def output_path(params, job_dir, stem, fmt, index=None, count=1):
    """The file to write: `output` for a single result, else <job_dir>/<stem>.<ext>."""
    explicit = get_str(params, "output", "")
    name = file_stem(params, stem)
    if explicit and count == 1:
        path = explicit
        if not os.path.splitext(path)[1]:
            path += MESH_FORMATS[fmt]
    else:
        folder = os.path.dirname(explicit) if explicit and os.path.splitext(explicit)[1] else (explicit or job_dir)
        # One stem for several files (an agent's name) needs numbers; the groups' own stems do not.
        suffix = "_%d" % (index + 1) if count > 1 and index is not None and get_str(params, "name", "") else ""
        path = os.path.join(folder, name + suffix + MESH_FORMATS[fmt])
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    return os.path.abspath(path)


def export_objects(bpy, objects, path, fmt):
    """Writes the objects (and armatures they need) to path in format fmt, the Unreal preset for FBX."""
    if not objects:
        raise OpError("nothing to export")
    select_only(bpy, objects)
    wm = bpy.ops.wm
    if fmt == "fbx":
        bpy.ops.export_scene.fbx(filepath=path, use_selection=True, mesh_smooth_type="FACE", apply_unit_scale=True,
                                 apply_scale_options="FBX_SCALE_NONE", bake_space_transform=False, add_leaf_bones=False,
                                 use_armature_deform_only=True, axis_forward="-Z", axis_up="Y", bake_anim=False)
    elif fmt in ("glb", "gltf"):
        bpy.ops.export_scene.gltf(filepath=path, use_selection=True,
                                  export_format="GLB" if fmt == "glb" else "GLTF_SEPARATE", export_apply=True)
    elif fmt == "obj":
        if has_op(wm, "obj_export"):
            wm.obj_export(filepath=path, export_selected_objects=True, export_materials=False)
        else:
            bpy.ops.export_scene.obj(filepath=path, use_selection=True, use_materials=False)
    elif fmt == "stl":
        if has_op(wm, "stl_export"):
            wm.stl_export(filepath=path, export_selected_objects=True)
        else:
            bpy.ops.export_mesh.stl(filepath=path, use_selection=True)
    elif fmt == "usd":
        wm.usd_export(filepath=path, selected_objects_only=True)
    elif fmt == "blend":
        bpy.data.libraries.write(path, set(objects), fake_user=True)
    if not os.path.isfile(path):
        raise OpError("Blender wrote no file at %s" % path)
    return path


def apply_transforms(bpy, objects):
    meshes = mesh_objects(objects)
    if meshes:
        select_only(bpy, meshes)
        bpy.ops.object.transform_apply(location=False, rotation=True, scale=True)


def set_origin(bpy, objects, origin, move_to_origin):
    """keep | bottom | center: the pivot of each mesh; with move_to_origin the object goes to 0,0,0."""
    if origin not in ("bottom", "center"):
        return
    from mathutils import Vector
    for obj in mesh_objects(objects):
        corners = [obj.matrix_world @ Vector(corner) for corner in obj.bound_box]
        low = Vector((min(c.x for c in corners), min(c.y for c in corners), min(c.z for c in corners)))
        high = Vector((max(c.x for c in corners), max(c.y for c in corners), max(c.z for c in corners)))
        pivot = (low + high) / 2
        if origin == "bottom":
            pivot.z = low.z
        local = obj.matrix_world.inverted() @ pivot
        obj.data.transform(__import__("mathutils").Matrix.Translation(-local))
        obj.matrix_world.translation = pivot
        if move_to_origin:
            obj.location = (0.0, 0.0, 0.0)


def join_meshes(bpy, objects):
    meshes = mesh_objects(objects)
    if len(meshes) < 2:
        return meshes
    select_only(bpy, meshes)
    bpy.ops.object.join()
    return [bpy.context.view_layer.objects.active]


def finish_outputs(bpy, params, job_dir, groups, default_format="fbx"):
    """Applies origin/move_to_origin and writes each (stem, objects) group; returns the result keys."""
    fmt = output_format(params, default_format)
    origin = get_str(params, "origin", "keep")
    move = get_bool(params, "move_to_origin", False)
    outputs = []
    for index, (stem, objects) in enumerate(groups):
        set_origin(bpy, objects, origin, move)
        path = output_path(params, job_dir, stem, fmt, index, len(groups))
        export_objects(bpy, objects, path, fmt)
        entry = {"output": path, "format": fmt}
        entry.update(mesh_stats(bpy, mesh_objects(objects)))
        outputs.append(entry)
    result = {"outputs": outputs}
    if len(outputs) == 1:
        result["output"] = outputs[0]["output"]
    return result


# ---- statistics ----

def mesh_stats(bpy, objects):
    """Counts over the evaluated meshes of the objects."""
    import bmesh
    tris = verts = faces = ngons = 0
    for obj in mesh_objects(objects):
        bm = bmesh.new()
        bm.from_mesh(obj.data)
        verts += len(bm.verts)
        faces += len(bm.faces)
        for face in bm.faces:
            tris += len(face.verts) - 2
            if len(face.verts) > 4:
                ngons += 1
        bm.free()
    return {"triangles": tris, "vertices": verts, "faces": faces, "ngons": ngons}


def count_components(items, neighbours):
    """How many groups the items fall into when each is joined to its neighbours (items carry .index)."""
    seen = set()
    groups = 0
    for item in items:
        if item.index in seen:
            continue
        groups += 1
        stack = [item]
        seen.add(item.index)
        while stack:
            for other in neighbours(stack.pop()):
                if other.index not in seen:
                    seen.add(other.index)
                    stack.append(other)
    return groups


def uv_islands(bm, layer):
    """Groups of faces connected through shared UV coordinates."""
    def touching(face):
        return [other.face for loop in face.loops for other in loop.vert.link_loops
                if (other[layer].uv - loop[layer].uv).length < 1e-5]
    return count_components(bm.faces, touching)


def analyze_object(bpy, obj):
    import bmesh
    bm = bmesh.new()
    bm.from_mesh(obj.data)
    bm.faces.ensure_lookup_table()
    bm.faces.index_update()
    tris = sum(len(face.verts) - 2 for face in bm.faces)
    ngons = sum(1 for face in bm.faces if len(face.verts) > 4)
    boundary = sum(1 for edge in bm.edges if len(edge.link_faces) == 1)
    non_manifold = sum(1 for edge in bm.edges if len(edge.link_faces) > 2 or (len(edge.link_faces) == 1))
    wire = sum(1 for edge in bm.edges if len(edge.link_faces) == 0)
    loose_verts = sum(1 for vert in bm.verts if not vert.link_edges)
    zero_area = sum(1 for face in bm.faces if face.calc_area() < 1e-10)
    flipped = 0
    for edge in bm.edges:
        if len(edge.link_faces) == 2:
            a, b = edge.link_faces
            # Neighbours whose windings run the same way along the shared edge point opposite ways.
            if _edge_direction(a, edge) == _edge_direction(b, edge):
                flipped += 1
    parts = _count_parts(bm)
    uv_layers = [layer.name for layer in obj.data.uv_layers]
    islands = 0
    out_of_range = False
    if bm.loops.layers.uv:
        layer = bm.loops.layers.uv.active or bm.loops.layers.uv[0]
        islands = uv_islands(bm, layer)
        out_of_range = any(not (-1e-4 <= loop[layer].uv.x <= 1.0001 and -1e-4 <= loop[layer].uv.y <= 1.0001)
                           for face in bm.faces for loop in face.loops)
    dims = obj.dimensions
    result = {
        "name": obj.name,
        "triangles": tris,
        "vertices": len(bm.verts),
        "faces": len(bm.faces),
        "ngons": ngons,
        "loose_parts": parts,
        "non_manifold_edges": non_manifold,
        "boundary_edges": boundary,
        "loose_edges": wire,
        "loose_vertices": loose_verts,
        "zero_area_faces": zero_area,
        "flipped_normal_edges": flipped,
        "watertight": boundary == 0 and non_manifold == 0 and wire == 0,
        "uv_layers": uv_layers,
        "uv_islands": islands,
        "uv_out_of_0_1": out_of_range,
        "dimensions_cm": [round(dims.x * 100.0, 4), round(dims.y * 100.0, 4), round(dims.z * 100.0, 4)],
        "transforms_applied": all(abs(v) < 1e-6 for v in obj.rotation_euler) and all(abs(v - 1.0) < 1e-6 for v in obj.scale),
        "materials": [slot.material.name for slot in obj.material_slots if slot.material],
    }
    bm.free()
    return result


def _edge_direction(face, edge):
    for loop in face.loops:
        if loop.edge == edge:
            return loop.vert == edge.verts[0]
    return None


def _count_parts(bm):
    bm.verts.index_update()
    return count_components(bm.verts, lambda vert: [edge.other_vert(vert) for edge in vert.link_edges])


def issues_of(stats):
    issues = []
    if stats["non_manifold_edges"]:
        issues.append("%d non-manifold edges" % stats["non_manifold_edges"])
    if stats["loose_vertices"]:
        issues.append("%d loose vertices" % stats["loose_vertices"])
    if stats["loose_edges"]:
        issues.append("%d loose edges" % stats["loose_edges"])
    if stats["zero_area_faces"]:
        issues.append("%d zero-area faces" % stats["zero_area_faces"])
    if stats["flipped_normal_edges"]:
        issues.append("%d edges between faces with opposite normals" % stats["flipped_normal_edges"])
    if stats["ngons"]:
        issues.append("%d n-gons" % stats["ngons"])
    if not stats["uv_layers"]:
        issues.append("no UV layer")
    elif stats["uv_out_of_0_1"]:
        issues.append("UVs outside 0-1")
    if not stats["transforms_applied"]:
        issues.append("rotation/scale not applied")
    return issues


def degrees(value):
    return math.radians(value)
