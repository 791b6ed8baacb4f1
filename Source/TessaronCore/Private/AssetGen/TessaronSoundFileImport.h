#pragma once

// A generated or downloaded sound brought into the project from the file it was delivered to, through the
// engine's own sound import: the importer reads the file, the sound is never carried through memory as text.

#include "CoreMinimal.h"
#include "TessaronToolRegistry.h"

namespace TessaronAssetGen
{
	// Imports the WAV, MP3, Ogg or FLAC file at File as the sound wave of the long package name Package. Without
	// bReplaceExisting a package already taken makes the sound take the next free name (_1, _2 …); with it, a
	// sound wave already there is imported over, and anything else there is refused. bLoop sets the wave's
	// looping. The result object holds `asset_path`, `object_path`, `format` (the file's), `duration_seconds`,
	// `sample_rate`, `num_channels` and `looping`; the package is left dirty for the job's finish to save.
	FTessaronActionResult ImportSoundFile(const FString& File, const FString& Package, bool bLoop, bool bReplaceExisting);

	// As ImportSoundFile, then the sound's one save, through the job's save step: a sound that cannot be saved
	// fails the import ("could not save …"), and a sound that replaced one puts the earlier one back, on disk
	// and in memory. The earlier file is copied aside off the game thread: OnDone runs on the game thread, at
	// once when there was nothing to copy and no other import under way.
	void ImportSoundFileAndSave(const FString& File, const FString& Package, bool bLoop, bool bReplaceExisting,
		TFunction<void(const FTessaronActionResult&)> OnDone);

	// The sound formats ImportSoundFile reads, by file extension: "wav", "mp3", "ogg" and "flac".
	bool IsImportableSoundFormat(const FString& Format);
}
