"""Blender-side operations of the bridge, one module each; the bridge looks them up by name."""

OPERATIONS = {}
