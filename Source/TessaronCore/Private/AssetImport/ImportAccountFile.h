#pragma once

#include "CoreMinimal.h"
#include "Dom/JsonObject.h"

// The signed-in sources keep their tokens in one small JSON file each, and the tokens are as good as a
// password: every source reads, replaces and forgets its file the same way; what the file holds is its own.
namespace TessaronImportAccountFile
{
	// <project>/Saved/Tessaron/<Source>/account.json, absolute.
	FString PathFor(const TCHAR* Source);

	// Text's JSON object; null when Text is not one.
	TSharedPtr<FJsonObject> ParseObject(const FString& Text);

	enum class ELoad
	{
		// No file, or none that could be read; nothing is logged.
		Missing,
		NotAnObject,
		Loaded,
	};
	ELoad Load(const FString& Path, TSharedPtr<FJsonObject>& OutJson);

	enum class ESave
	{
		Saved,
		// The file's folder was missing and could not be made.
		NoFolder,
		Failed,
	};
	// Creates the file's folder when missing, then writes Json owner-only, replacing the old file in one step.
	ESave Save(const FString& Path, const TSharedRef<FJsonObject>& Json);

	// Nothing happens when there is no file.
	void Delete(const FString& Path);
}
