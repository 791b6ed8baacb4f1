// Stand-in only: the stand-in's build manifest format and the test hooks of its installer.
//
// A manifest is a UTF-8 JSON object (the engine's own binary and JSON manifests are not read):
//   { "ManifestFileVersion": 1, "AppName": "...", "BuildVersion": "...",
//     "Chunks": [ { "Guid": "<32 hexadecimal digits>", "Size": <bytes> }, ... ],
//     "Files":  [ { "Path": "Content/Props/SM_Chair.uasset", "Chunks": [ "<guid>", ... ] }, ... ] }
// A file is its chunks' bytes in order; the build size is the files' sizes added up, the download size the
// listed chunks' sizes. Anything else (another version, a path that is absolute, has a drive, a backslash, a
// "." or ".." segment, the same path twice, a file naming an unlisted chunk, a chunk size that is
// negative, fractional or above 2^31 - 1 bytes) is no manifest.
//
// The installer fetches each chunk once from "<cloud directory>/Chunks/<Guid>.chunk" over HTTP (the next cloud
// directory after a 4xx answer or a wrong size; a missing answer or a 5xx is retried after 1 s on the stand-in
// clock, without limit, as a CDN hiccup), keeps the chunks and assembled files under "<staging>/", moves each
// file into the install folder (replacing what is there) and completes on the game thread. Error codes are
// this stand-in's guesses: "DL-<status>" a chunk could not be fetched ("DL-00": no cloud directory), "DL-SIZE"
// a chunk of the wrong size, "MF-01" a file could not be written or moved, "UC-01" cancelled.
#pragma once

#include "CoreMinimal.h"

namespace StandIn::BuildPatch
{
	enum class ENeverComplete : uint8
	{
		// Installers run normally.
		Off,
		// Installers fetch nothing and never complete until cancelled; a cancel completes them.
		UntilCancelled,
		// Installers never complete, not even when cancelled.
		IgnoreCancel,
	};

	// For tests of callers' time-outs. Applies to installers started afterwards.
	void SetNeverComplete(ENeverComplete Mode);

	// Counts since the process started (or ResetCounters).
	struct FCounters
	{
		int32 InstallersCreated = 0;
		int32 InstallersStarted = 0;
		int32 CancelRequests = 0;
		int32 ChunkRequests = 0;
		// Installers still referenced by someone.
		int32 InstallersAlive = 0;
		// Shared contexts by debug name, in creation order.
		TArray<FString> SharedContextNames;
	};
	FCounters GetCounters();
	void ResetCounters();
}
