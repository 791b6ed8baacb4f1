// The `ui` actions that import texture and sound files from Base64 bytes. They belong to another plug-in
// module, which the generation actions call by name; the stand-in editor registers its own, which make
// Texture2D and SoundWave assets in the editor's world model (packages left dirty, not saved).
#pragma once

namespace StandInEditor
{
	void RegisterImportActions();
	void UnregisterImportActions();
}
