"""The interactive Blender's scene and code commands: each one named as the editor's action, run on Blender's
main thread as fn(bpy, params) and returning a JSON-able dict. Errors raise CommandError with a message for
the agent.
"""
import contextlib
import io
import os
import traceback

CODE_FILENAME = "<string>"  # what Python names code run from a string: the editor reads the line from it
MAX_OUTPUT_CHARS = 200000


class CommandError(Exception):
    pass


def _str(params, key, default=""):
    value = params.get(key, default)
    return value if isinstance(value, str) else default


def _vector(values):
    return [round(float(v), 6) for v in values]


def _world_bounds(obj):
    try:
        from mathutils import Vector
        corners = [obj.matrix_world @ Vector(corner) for corner in obj.bound_box]
    except Exception:
        return None
    low = [min(c[i] for c in corners) for i in range(3)]
    high = [max(c[i] for c in corners) for i in range(3)]
    return {"min": _vector(low), "max": _vector(high)}


def _materials(obj):
    return [slot.material.name for slot in getattr(obj, "material_slots", []) if slot.material is not None]


def _object_summary(obj, full=False):
    summary = {"name": obj.name, "type": obj.type, "location": _vector(obj.location)}
    if full:
        summary.update({
            "rotation_euler": _vector(obj.rotation_euler),
            "scale": _vector(obj.scale),
            "visible": bool(obj.visible_get()) if hasattr(obj, "visible_get") else not obj.hide_viewport,
            "parent": obj.parent.name if obj.parent is not None else None,
            "materials": _materials(obj),
            "world_bounding_box": _world_bounds(obj),
        })
    return summary


def get_addon_status(bpy, params, info):
    return dict(info, blender_version="%d.%d.%d" % tuple(bpy.app.version)[:3], telemetry="disabled (never sent)")


def get_scene_info(bpy, params, info):
    scene = bpy.context.scene
    objects = list(scene.objects)
    return {"name": scene.name, "object_count": len(objects), "objects": [_object_summary(o) for o in objects[:10]],
            "materials_count": len(bpy.data.materials)}


def _find_object(bpy, name):
    obj = bpy.data.objects.get(name) if name else None
    if obj is None:
        raise CommandError("no object named '%s'" % name)
    return obj


def get_object_info(bpy, params, info):
    obj = _find_object(bpy, _str(params, "object_name") or _str(params, "name"))
    result = _object_summary(obj, full=True)
    if obj.type == "MESH" and obj.data is not None:
        mesh = obj.data
        result["mesh"] = {"vertices": len(mesh.vertices), "edges": len(mesh.edges), "polygons": len(mesh.polygons)}
    return result


def get_world_state_snapshot(bpy, params, info):
    scene = bpy.context.scene
    active = bpy.context.view_layer.objects.active
    return {
        "scene": scene.name,
        "objects": [_object_summary(o, full=True) for o in scene.objects],
        "selection": [o.name for o in scene.objects if o.select_get()],
        "active": active.name if active is not None else None,
        "frame_start": scene.frame_start, "frame_end": scene.frame_end, "frame_current": scene.frame_current,
        "fps": scene.render.fps / float(scene.render.fps_base or 1.0),
    }


def _view3d_context(bpy):
    for window in bpy.context.window_manager.windows:
        for area in window.screen.areas:
            if area.type == "VIEW_3D":
                region = next((r for r in area.regions if r.type == "WINDOW"), None)
                if region is not None:
                    return window, area, region
    return None


def get_viewport_screenshot(bpy, params, info):
    if bpy.app.background:
        raise CommandError("a viewport screenshot needs Blender's window (a GUI session)")
    path = _str(params, "filepath")
    if not path:
        raise CommandError("filepath is required")
    found = _view3d_context(bpy)
    if found is None:
        raise CommandError("no 3D viewport is open in Blender's window")
    window, area, region = found
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with bpy.context.temp_override(window=window, area=area, region=region):
        bpy.ops.screen.screenshot_area(filepath=path)
    max_size = params.get("max_size", 1000)
    max_size = int(max_size) if isinstance(max_size, (int, float)) and not isinstance(max_size, bool) and max_size > 0 else 1000
    image = bpy.data.images.load(path, check_existing=False)
    try:
        width, height = image.size
        if max(width, height) > max_size:
            factor = max_size / float(max(width, height))
            width, height = max(1, int(width * factor)), max(1, int(height * factor))
            image.scale(width, height)
            image.filepath_raw = path
            image.file_format = "PNG"
            image.save()
    finally:
        bpy.data.images.remove(image)
    return {"filepath": path, "width": width, "height": height, "format": "png"}


def export_scene(bpy, params, info):
    path = _str(params, "filepath")
    if not path:
        raise CommandError("filepath is required")
    fmt = _str(params, "format", "glb").lower()
    if fmt not in ("glb", "fbx"):
        raise CommandError("format must be glb | fbx")
    names = params.get("object_names")
    selection_only = bool(params.get("selection_only", False))
    apply_modifiers = bool(params.get("apply_modifiers", True))
    scene_objects = list(bpy.context.view_layer.objects)
    previous = [o for o in scene_objects if o.select_get()]
    if isinstance(names, list) and names:
        chosen = [bpy.data.objects.get(n) for n in names if isinstance(n, str)]
        missing = [n for n, o in zip(names, chosen) if o is None]
        if missing:
            raise CommandError("no object named %s" % ", ".join(str(m) for m in missing))
        for obj in scene_objects:
            obj.select_set(obj in chosen)
        selection_only = True
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    try:
        if fmt == "glb":
            bpy.ops.export_scene.gltf(filepath=path, export_format="GLB", use_selection=selection_only, export_apply=apply_modifiers)
        else:
            bpy.ops.export_scene.fbx(filepath=path, use_selection=selection_only, use_mesh_modifiers=apply_modifiers)
    finally:
        for obj in scene_objects:
            obj.select_set(obj in previous)
    if not os.path.isfile(path):
        raise CommandError("the exporter wrote no file at %s" % path)
    return {"filepath": path, "format": fmt, "bytes": os.path.getsize(path)}


def _plain(value):
    if value is None or isinstance(value, (bool, int, float, str)):
        return value
    if isinstance(value, dict):
        return {str(k): _plain(v) for k, v in value.items()}
    try:
        return [_plain(v) for v in value]
    except TypeError:
        return str(value)


def python_error_report(error):
    """The keys python.execute_script reports for an uncaught exception, read from the exception itself: the
    type, the message (when there is one), the line and function of the innermost frame in the agent's code
    (no function for code at module level) and the traceback."""
    frames = traceback.extract_tb(error.__traceback__)
    own = [frame for frame in frames if frame.filename == CODE_FILENAME]
    last = own[-1] if own else None
    report = {"had_python_error": True, "error_type": type(error).__name__}
    message = str(error)
    if message:
        report["error_message"] = message
    line = error.lineno if isinstance(error, SyntaxError) and error.filename == CODE_FILENAME else (last.lineno if last else None)
    if isinstance(line, int) and line > 0:
        report["error_line"] = line
    if last is not None and last.name and last.name != "<module>":
        report["error_frame"] = last.name
    report["traceback"] = "".join(traceback.format_exception(type(error), error, error.__traceback__))
    return report


def run_agent_code(code, scope):
    """Runs an agent's code in scope and reports it as python.execute_script does: had_python_error and, for
    an uncaught exception, its error keys; what the code printed (stdout and stderr) under "output". Every
    exception is the code's result, not the command's failure: sys.exit() too is reported, and the bridge and
    Blender keep running."""
    captured = io.StringIO()
    report = {"had_python_error": False}
    try:
        compiled = compile(code, CODE_FILENAME, "exec")
        with contextlib.redirect_stdout(captured), contextlib.redirect_stderr(captured):
            exec(compiled, scope)
    except BaseException as error:  # noqa: B036 - SystemExit and KeyboardInterrupt are the agent's too
        report = python_error_report(error)
    report["output"] = captured.getvalue()[-MAX_OUTPUT_CHARS:]
    return report


def execute_blender_code(bpy, params, info):
    code = params.get("code")
    if not isinstance(code, str):
        raise CommandError("code must be a string")
    scope = {"__name__": "__main__", "bpy": bpy}
    result = run_agent_code(code, scope)
    outputs = scope.get("outputs")
    result["outputs"] = _plain(outputs) if isinstance(outputs, dict) else {}
    return result


TREE_FOR_PREFIX = (("ShaderNode", "ShaderNodeTree"), ("GeometryNode", "GeometryNodeTree"), ("CompositorNode", "CompositorNodeTree"),
                   ("TextureNode", "TextureNodeTree"), ("FunctionNode", "GeometryNodeTree"), ("NodeGroup", "ShaderNodeTree"),
                   ("NodeFrame", "ShaderNodeTree"), ("NodeReroute", "ShaderNodeTree"))


def _socket(socket):
    entry = {"name": socket.name, "identifier": socket.identifier, "type": socket.type, "bl_idname": socket.bl_idname,
             "enabled": bool(getattr(socket, "enabled", True))}
    if hasattr(socket, "default_value"):
        entry["default"] = _plain(socket.default_value)
    return entry


def _rna_property(prop):
    entry = {"identifier": prop.identifier, "name": prop.name, "type": prop.type, "description": prop.description,
             "readonly": bool(prop.is_readonly)}
    if prop.type == "ENUM":
        entry["enum_items"] = [{"identifier": item.identifier, "name": item.name, "description": item.description}
                               for item in prop.enum_items]
    if prop.type in ("INT", "FLOAT") and getattr(prop, "array_length", 0):
        entry["array_length"] = prop.array_length
    if prop.type == "POINTER" and prop.fixed_type is not None:
        entry["fixed_type"] = prop.fixed_type.identifier
    return entry


def describe_node_type(bpy, params, info):
    idname = _str(params, "bl_idname")
    if not idname:
        raise CommandError("bl_idname is required")
    tree_type = next((tree for prefix, tree in TREE_FOR_PREFIX if idname.startswith(prefix)), None)
    if tree_type is None:
        raise CommandError("unknown node family for '%s' (ShaderNode*, GeometryNode*, FunctionNode*, CompositorNode*, TextureNode*)" % idname)
    tree = bpy.data.node_groups.new("DravikDescribe", tree_type)
    try:
        try:
            node = tree.nodes.new(idname)
        except RuntimeError:
            raise CommandError("no node type '%s' in Blender %d.%d" % ((idname,) + tuple(bpy.app.version)[:2]))
        overrides = params.get("property_overrides") or {}
        if not isinstance(overrides, dict):
            raise CommandError("property_overrides must be an object")
        for key, value in overrides.items():
            if not hasattr(node, key):
                raise CommandError("node '%s' has no property '%s'" % (idname, key))
            setattr(node, key, value)
        base = set(p.identifier for p in bpy.types.Node.bl_rna.properties)
        properties = [_rna_property(p) for p in node.bl_rna.properties if p.identifier not in base]
        return {"bl_idname": idname, "name": node.name, "tree_type": tree_type,
                "inputs": [_socket(s) for s in node.inputs], "outputs": [_socket(s) for s in node.outputs],
                "properties": properties}
    finally:
        bpy.data.node_groups.remove(tree)


def _describe_struct(rna, path):
    return {"kind": "type", "path": path, "identifier": rna.identifier, "name": rna.name, "description": rna.description,
            "base": rna.base.identifier if rna.base is not None else None,
            "properties": [_rna_property(p) for p in rna.properties if p.identifier != "rna_type"],
            "functions": [{"identifier": f.identifier, "description": f.description,
                           "parameters": [_rna_property(p) for p in f.parameters]} for f in rna.functions]}


def bpy_api_lookup(bpy, params, info):
    query = _str(params, "query").strip()
    if not query:
        raise CommandError("query is required")
    parts = query.split(".")
    if parts[0] == "bpy":
        parts = parts[1:]
    if parts and parts[0] == "ops":
        if len(parts) != 3:
            raise CommandError("an operator path is bpy.ops.<module>.<name>")
        module = getattr(bpy.ops, parts[1], None)
        operator = getattr(module, parts[2], None) if module is not None else None
        try:
            rna = operator.get_rna_type() if operator is not None else None
        except (KeyError, AttributeError):
            rna = None
        if rna is None:
            raise CommandError("no operator bpy.ops.%s.%s" % (parts[1], parts[2]))
        return {"kind": "operator", "path": "bpy.ops.%s.%s" % (parts[1], parts[2]), "name": rna.name, "description": rna.description,
                "properties": [_rna_property(p) for p in rna.properties if p.identifier != "rna_type"]}
    if parts and parts[0] == "types":
        parts = parts[1:]
    if not parts:
        raise CommandError("name a type, property or operator, e.g. bpy.types.Object")
    rna_type = getattr(bpy.types, parts[0], None)
    if rna_type is None or not hasattr(rna_type, "bl_rna"):
        raise CommandError("no type bpy.types.%s" % parts[0])
    rna = rna_type.bl_rna
    if len(parts) == 1:
        return _describe_struct(rna, "bpy.types.%s" % parts[0])
    member = parts[1]
    if member in rna.properties:
        return dict(_rna_property(rna.properties[member]), kind="property", path="bpy.types.%s.%s" % (parts[0], member))
    if member in rna.functions:
        function = rna.functions[member]
        return {"kind": "function", "path": "bpy.types.%s.%s" % (parts[0], member), "description": function.description,
                "parameters": [_rna_property(p) for p in function.parameters]}
    raise CommandError("bpy.types.%s has no property or function '%s'" % (parts[0], member))


def open_blend(bpy, params, info):
    path = _str(params, "filepath")
    if not path or not os.path.isfile(path):
        raise CommandError("no .blend file at %s" % path)
    bpy.ops.wm.open_mainfile(filepath=path)
    return {"filepath": bpy.data.filepath, "objects": len(bpy.context.scene.objects)}


def save_blend(bpy, params, info):
    path = _str(params, "filepath")
    if path:
        os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
        bpy.ops.wm.save_as_mainfile(filepath=path)
    elif bpy.data.filepath:
        bpy.ops.wm.save_mainfile()
    else:
        raise CommandError("this Blender file was never saved: pass filepath to save it as a new .blend")
    return {"filepath": bpy.data.filepath, "saved": True}


COMMANDS = {
    "get_addon_status": get_addon_status,
    "get_scene_info": get_scene_info,
    "get_object_info": get_object_info,
    "get_world_state_snapshot": get_world_state_snapshot,
    "get_viewport_screenshot": get_viewport_screenshot,
    "export_scene": export_scene,
    "execute_blender_code": execute_blender_code,
    "describe_node_type": describe_node_type,
    "bpy_api_lookup": bpy_api_lookup,
    "open_blend": open_blend,
    "save_blend": save_blend,
}
