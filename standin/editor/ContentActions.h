// The actions of other plug-in modules that the generation actions call by name:
// `material.create_particle_material`, `niagara.set_renderer_material` and `animation.rig_static_mesh`.
// The stand-in editor registers its own, working on its world model (packages left dirty, not saved).
#pragma once

namespace StandInEditor
{
	void RegisterContentActions();
	void UnregisterContentActions();
}
