#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"
#include "HttpServerConstants.h"

// The requests of a POST body, read straight from its UTF-8 bytes: no text copy of the body is made, and the tree
// is built once. Parse touches no JSON object but the ones it makes, so it may run on a worker thread; the tree
// is then handed whole to the game thread.
namespace TessaronPostBody
{
	// Bodies up to this size are parsed where they arrive, on the game thread: a JSON-RPC call of this size parses
	// in well under a frame, and a hop to a worker and back would cost small calls a frame each.
	inline constexpr int32 MaxBytesParsedInPlace = 64 * 1024;

	enum class EOutcome
	{
		Requests,
		// More values than any call needs (TessaronJsonCost::MaxRequestValues): refused before parsing.
		TooManyValues,
		Empty,
		InvalidJson,
	};

	struct FParsed
	{
		EOutcome Outcome = EOutcome::Empty;
		// The request objects in order (a batch's elements of other types dropped); set for Requests only.
		TArray<TSharedPtr<FJsonObject>> Requests;
	};

	// The body up to its first zero byte, read as one JSON-RPC request object or a non-empty array of them.
	FParsed Parse(const uint8* Bytes, int32 Num);

	// The error reply and its status for an outcome other than Requests.
	FString ErrorReply(EOutcome Outcome);
	EHttpServerResponseCodes ErrorStatus(EOutcome Outcome);
}
