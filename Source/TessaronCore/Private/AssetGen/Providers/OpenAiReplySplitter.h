#pragma once

// An OpenAI Images reply as it lies in a file: the images come inside it as "b64_json" strings, each as large
// as its picture and a third more. The splitter reads the file in bounded pieces and decodes every such string
// as it goes into a file of its own; the rest of the reply, small, is kept as JSON text in which each of those
// strings is replaced by "#<n>", n the index of its file. Memory stays bounded whatever the size of the images.

#include "CoreMinimal.h"

struct FOpenAiSplitReply
{
	// The reply without its image data: valid JSON when the reply was.
	FString Json;
	// The decoded images in the order their strings came; "#0" names the first.
	TArray<FString> Files;
};

namespace OpenAiReplySplitter
{
	// The most reply text kept besides the images: a reply with more is refused.
	inline constexpr int64 MaxTextBytes = 4 * 1024 * 1024;

	// Splits the reply at ReplyPath, writing the decoded images into OutDir (made when missing). False with
	// OutError on a read or write failure, text past MaxTextBytes, or an image string that is no Base64; no
	// image file is left then.
	bool Split(const FString& ReplyPath, const FString& OutDir, FOpenAiSplitReply& Out, FString& OutError);

	// The file index that a "b64_json" value of a split reply names ("#3" is 3); INDEX_NONE for anything else.
	int32 FileIndex(const FString& Value);
}
