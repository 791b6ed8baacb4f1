#pragma once

#include "CoreMinimal.h"

// What the editor verified when it staged a download: the release's version, the staged descriptor's
// version and a digest of the whole staged tree. It lives in the per-user folder, outside the project, so
// that files carried along with a project (its Saved folder) cannot vouch for a staged tree by themselves.
namespace TessaronUpdateStagingRecord
{
	struct FTreeDigest
	{
		int64 Files = 0;
		int64 Bytes = 0;
		// 64 lower-case hexadecimal digits.
		FString Sha256;
	};

	struct FRecord
	{
		// The project file, absolute, with "/" separators.
		FString Project;
		// The offered release that was downloaded and verified.
		FString Version;
		// "VersionName" of the staged Dravik.uplugin.
		FString DescriptorVersion;
		// The folder holding Dravik.uplugin, relative to the staging area ("" for its top).
		FString ContentRoot;
		// SHA-256 of the download, as the release list announced it.
		FString ArchiveSha256;
		FTreeDigest Tree;
	};

	// SHA-256 over every entry below Dir in a fixed order: each folder's relative path, each file's relative
	// path, size and SHA-256 of its content. False when the tree cannot be read.
	bool DigestTree(const FString& Dir, FTreeDigest& Out);
	// Only counts the entries, without reading any file.
	bool CountTree(const FString& Dir, int64& OutFiles, int64& OutBytes);

	// The record of this project in the per-user folder.
	FString GetRecordPath();
	bool SaveRecord(const FRecord& Record);
	// False when there is none or it cannot be read.
	bool LoadRecord(FRecord& Out);
	void DeleteRecord();

	// Why the staging area is not the download that was verified; empty when it is. ExpectedVersion is the
	// version the state file names (empty: not checked); the tree is read only when everything cheaper agrees.
	FString FindMismatch(const FRecord& Record, const FString& ExpectedVersion, const FString& DescriptorVersion, const FString& StagingDir,
		const FString& ContentRoot);

	// The project file as the record names it.
	FString CurrentProject();
}
