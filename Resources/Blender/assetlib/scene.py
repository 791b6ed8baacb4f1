"""What the asset commands do in Blender's scene; every function runs on Blender's main thread."""
import os
import shutil

try:
    from ..ops import common
except ImportError:  # run from the source folder, not installed
    from ops import common

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"
MODEL_EXTENSIONS = (".glb", ".gltf", ".fbx", ".obj", ".blend")


def find_model(files):
    """The file to import from an unpacked archive: the first by preference of format, then by path."""
    for ext in MODEL_EXTENSIONS:
        found = sorted(path for path in files if path.lower().endswith(ext))
        if found:
            return found[0]
    return None


def _roots(objects):
    made = set(objects)
    return [obj for obj in objects if obj.parent not in made]


def _bounds(objects):
    from mathutils import Vector
    points = []
    for obj in objects:
        if obj.type == "MESH":
            points.extend(obj.matrix_world @ Vector(corner) for corner in obj.bound_box)
    if not points:
        return None
    low = [min(point[axis] for point in points) for axis in range(3)]
    high = [max(point[axis] for point in points) for axis in range(3)]
    return [high[axis] - low[axis] for axis in range(3)]


def import_model(bpy, path, name=None, target_size=None, properties=None):
    """Imports the file; renames its single root to name, scales so the largest side is target_size."""
    objects = common.import_file(bpy, path)
    roots = _roots(objects)
    if name and len(roots) == 1:
        roots[0].name = name
    elif name and len(roots) > 1:
        holder = bpy.data.objects.new(name, None)
        bpy.context.scene.collection.objects.link(holder)
        for root in roots:
            root.parent = holder
        roots = [holder]
        objects = objects + [holder]
    bpy.context.view_layer.update()
    scale = 1.0
    size = _bounds(objects)
    if target_size and size and max(size) > 0:
        scale = float(target_size) / max(size)
        for root in roots:
            root.scale = [component * scale for component in root.scale]
        bpy.context.view_layer.update()
        size = _bounds(objects)
    for key, value in (properties or {}).items():
        for root in roots:
            root[key] = value
    return {
        "imported_objects": sorted(obj.name for obj in objects),
        "root_objects": sorted(obj.name for obj in roots),
        "dimensions": [round(value, 4) for value in size] if size else None,
        "scale": round(scale, 6),
    }


def set_world_hdri(bpy, path, name):
    world = bpy.context.scene.world or bpy.data.worlds.new("World")
    bpy.context.scene.world = world
    world.use_nodes = True
    nodes = world.node_tree.nodes
    links = world.node_tree.links
    nodes.clear()
    environment = nodes.new("ShaderNodeTexEnvironment")
    environment.image = bpy.data.images.load(path, check_existing=True)
    environment.image.name = name
    background = nodes.new("ShaderNodeBackground")
    output = nodes.new("ShaderNodeOutputWorld")
    links.new(environment.outputs["Color"], background.inputs["Color"])
    links.new(background.outputs["Background"], output.inputs["Surface"])
    return {"world": world.name, "image": environment.image.name}


# Poly Haven map names (lower case) -> the Principled BSDF input they feed, and whether they hold colour.
TEXTURE_ROLES = {
    "diffuse": ("Base Color", True),
    "diff": ("Base Color", True),
    "rough": ("Roughness", False),
    "roughness": ("Roughness", False),
    "metal": ("Metallic", False),
    "metallic": ("Metallic", False),
    "nor_gl": ("Normal", False),
    "normal": ("Normal", False),
}


def build_texture_material(bpy, name, maps):
    """A material named name from {map name: image path}."""
    material = bpy.data.materials.get(name) or bpy.data.materials.new(name)
    material.use_nodes = True
    nodes = material.node_tree.nodes
    links = material.node_tree.links
    nodes.clear()
    shader = nodes.new("ShaderNodeBsdfPrincipled")
    output = nodes.new("ShaderNodeOutputMaterial")
    links.new(shader.outputs["BSDF"], output.inputs["Surface"])
    used = {}
    for map_name, path in sorted(maps.items()):
        role = TEXTURE_ROLES.get(map_name.lower())
        if role is None:
            continue
        socket, colour = role
        image_node = nodes.new("ShaderNodeTexImage")
        image_node.image = bpy.data.images.load(path, check_existing=True)
        if not colour:
            image_node.image.colorspace_settings.name = "Non-Color"
        if socket == "Normal":
            normal = nodes.new("ShaderNodeNormalMap")
            links.new(image_node.outputs["Color"], normal.inputs["Color"])
            links.new(normal.outputs["Normal"], shader.inputs["Normal"])
        else:
            links.new(image_node.outputs["Color"], shader.inputs[socket])
        used[map_name] = socket
    material["dravik_polyhaven_texture"] = name
    return {"material": material.name, "maps": used}


def apply_material(bpy, object_name, material_name):
    obj = bpy.data.objects.get(object_name)
    if obj is None:
        raise ValueError("no object named '%s' in the scene" % object_name)
    if obj.type != "MESH":
        raise ValueError("'%s' is a %s, not a mesh" % (object_name, obj.type.lower()))
    material = bpy.data.materials.get(material_name)
    if material is None:
        raise ValueError("texture '%s' is not downloaded yet: call download_polyhaven_asset with asset_type textures first" % material_name)
    if not obj.data.uv_layers:
        obj.data.uv_layers.new(name="UVMap")
    obj.data.materials.clear()
    obj.data.materials.append(material)
    return {"object": obj.name, "material": material.name}


def save_png(bpy, source, dest):
    """The image at source written to dest as PNG (copied when it already is one)."""
    folder = os.path.dirname(dest)
    if folder:
        os.makedirs(folder, exist_ok=True)
    with open(source, "rb") as handle:
        head = handle.read(8)
    if head == PNG_MAGIC:
        shutil.copyfile(source, dest)
        return dest
    if bpy is None:
        raise ValueError("the preview is not a PNG and this bridge has no Blender to convert it")
    image = bpy.data.images.load(source)
    try:
        image.filepath_raw = dest
        image.file_format = "PNG"
        image.save()
    finally:
        bpy.data.images.remove(image)
    return dest
