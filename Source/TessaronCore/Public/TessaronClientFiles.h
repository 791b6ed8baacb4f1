#pragma once

#include "CoreMinimal.h"

// Files a client names as an action's input (an image to edit, a recording to clone, a tool file to load).
// Anything may stand at such a name: a FIFO would hold the editor for ever and a huge or sparse file would
// fill its memory, so each is read only when it is a regular file no larger than its kind of input can be.
namespace TessaronClientFiles
{
	// Larger than the services take (the image APIs accept up to 50 MB) or than an editor should hold.
	constexpr int64 ImageBytes = 64LL * 1024 * 1024;
	// Recordings and clips: a quarter of an hour of uncompressed stereo sound.
	constexpr int64 MediaBytes = 256LL * 1024 * 1024;
	// Models sent whole, inside the request, for remeshing or retexturing.
	constexpr int64 ModelBytes = 256LL * 1024 * 1024;
	// Python tool files.
	constexpr int64 ScriptBytes = 4LL * 1024 * 1024;

	// The whole file when it is a regular file of at most MaxBytes bytes; otherwise false with why it was not read
	// ("not found", "not a regular file …", "larger than 64 MiB …"), for the caller's message that names the file.
	TESSARONCORE_API bool Load(const FString& Path, int64 MaxBytes, TArray<uint8>& OutBytes, FString& OutReason);
	TESSARONCORE_API bool LoadText(const FString& Path, int64 MaxBytes, FString& OutText, FString& OutReason);

	// Whether a regular file stands at Path (checked on an opened handle, without waiting on a FIFO).
	TESSARONCORE_API bool IsRegularFile(const FString& Path);
}
