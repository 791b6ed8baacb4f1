#pragma once

#include "CoreMinimal.h"
#include "TessaronOwnedFiles.h"

// What the POSIX and the Windows halves of TessaronOwnedFiles share: a path taken apart below its root, the
// refusal texts, the words for why the system refused, which entry a write may replace, and the names of temporary
// files.
namespace TessaronOwnedFilesLocal
{
	using TessaronOwnedFiles::EKind;

	// Deeper trees than any folder the plug-in owns; a deeper one is not walked (the stack stays bounded).
	constexpr int32 MaxDepth = 64;

	// Absolute, with forward slashes and no slash at the end.
	FString Clean(const FString& Path);

	// The names from Root (exclusive) down to Path (inclusive). False when Path is not Root or below it.
	bool SplitBelow(const FString& Root, const FString& Path, FString& OutRoot, TArray<FString>& OutParts, FString& OutError);

	// SplitBelow for an entry inside Root: Root itself is no entry.
	bool SplitParent(const FString& Root, const FString& Path, FString& OutRoot, TArray<FString>& OutParts, FString& OutError);

	// Root joined with the first Count parts.
	FString Join(const FString& Root, const TArray<FString>& Parts, int32 Count);

	bool IsRoot(const FString& Root, const FString& Path);

	// A folder on the way is a link that leads to no folder (to nothing, or to a file): it is the user's, and
	// what it should lead to only they know.
	FString FolderLinkRefusal(const FString& Path);

	// Path holds Kind where the operation (What: "replaced", "deleted", "read" …) wants a regular file.
	FString KindRefusal(const FString& Path, EKind Kind, const TCHAR* What);

	void SortByName(TArray<TessaronOwnedFiles::FEntry>& Entries);

	// Reads the whole of a file opened by the caller (who checked it is no link); the handle is taken over.
	bool LoadAdopted(intptr_t Handle, const FString& Path, int64 MaxBytes, TArray<uint8>& OutBytes, FString& OutError);

	// Whether a write in Mode may put its file where Existing is.
	bool MayReplace(EKind Existing, TessaronOwnedFiles::EWrite Mode);

	// A fresh temporary name, in the same folder, for a file that is to be named Name.
	FString OwnTemporaryName(const FString& Name);

	// The reasons a write fails that a user can act on, worded alike on every platform.
	enum class ECommonReason : uint8
	{
		None,
		NoSpace,
		Quota,
		ReadOnly,
		Denied,
	};

	// Which of them the system's error Code (errno, or a Win32 error code) is: one implementation per platform.
	ECommonReason CommonReasonOf(int32 Code);

	// Why the system refused, for a message: the common reasons in their own words, any other in the system's.
	FString SystemReason(int32 Code);

	// What, ": " and the system's reason for Code: "could not write <file>: no space left on the disk" (What alone for
	// 0, no error the system gave).
	FString BecauseOf(const FString& What, int32 Code);

	// The error a test made Step fail with, or 0 when the step is to reach the disk.
	int32 InjectedFailure(TessaronOwnedFiles::EWriteStep Step);
}
