#include "Update/TessaronUpdateStagingRecord.h"

#include "Containers/StringConv.h"
#include "Dom/JsonObject.h"
#include "HAL/FileManager.h"
#include "Misc/Paths.h"
#include "Serialization/Archive.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "Templates/UniquePtr.h"
#include "Instance/TessaronCompileLockFiles.h"
#include "TessaronInstanceFiles.h"
#include "TessaronJsonUtils.h"
#include "Instance/TessaronRegularFiles.h"
#include "Instance/TessaronSharedFiles.h"
#include "Update/TessaronUpdateDigest.h"

#include <openssl/evp.h>

namespace TessaronUpdateStagingRecord
{
	namespace StagingRecordDetail
	{
		constexpr int64 ReadChunkBytes = 1024 * 1024;

		struct FDigestContext
		{
			FDigestContext() : Context(EVP_MD_CTX_new()) { bOk = Context != nullptr && EVP_DigestInit_ex(Context, EVP_sha256(), nullptr) == 1; }
			~FDigestContext() { EVP_MD_CTX_free(Context); }
			FDigestContext(const FDigestContext&) = delete;
			FDigestContext& operator=(const FDigestContext&) = delete;

			void Update(const void* Data, size_t Size) { bOk = bOk && EVP_DigestUpdate(Context, Data, Size) == 1; }
			bool Finish(uint8 (&Out)[32])
			{
				unsigned int Length = 0;
				bOk = bOk && EVP_DigestFinal_ex(Context, Out, &Length) == 1 && Length == 32;
				return bOk;
			}

			EVP_MD_CTX* Context;
			bool bOk = false;
		};

		FString ToHex(const uint8 (&Digest)[32])
		{
			static const TCHAR Digits[] = TEXT("0123456789abcdef");
			FString Out;
			Out.Reserve(64);
			for (const uint8 Byte : Digest)
			{
				Out.AppendChar(Digits[Byte >> 4]);
				Out.AppendChar(Digits[Byte & 15]);
			}
			return Out;
		}

		bool DigestFile(const FString& Path, int64& OutSize, uint8 (&OutDigest)[32])
		{
			// A staged tree can be changed by anyone who can write the project: a FIFO in it must fail the
			// check, not hold the editor (this runs at exit too).
			TessaronRegularFiles::FReader Reader;
			if (Reader.Open(Path) != TessaronRegularFiles::EOpen::Opened)
			{
				return false;
			}
			FDigestContext File;
			TArray<uint8> Buffer;
			Buffer.SetNumUninitialized(static_cast<int32>(FMath::Min<int64>(FMath::Max<int64>(Reader.Size(), 1), ReadChunkBytes)));
			OutSize = 0;
			for (;;)
			{
				const int64 Count = Reader.Read(Buffer.GetData(), Buffer.Num());
				if (Count < 0)
				{
					return false;
				}
				if (Count == 0)
				{
					break;
				}
				File.Update(Buffer.GetData(), static_cast<size_t>(Count));
				OutSize += Count;
			}
			return File.Finish(OutDigest);
		}

		// Every entry below Dir relative to it with "/" separators, in an order that does not depend on the
		// file system's listing. Linked folders are listed but not entered, so they change the digest too.
		bool ListTree(const FString& Dir, TArray<FString>& OutRelative)
		{
			if (!IFileManager::Get().DirectoryExists(*Dir))
			{
				return false;
			}
			TArray<FString> Found;
			IFileManager::Get().FindFilesRecursive(Found, *Dir, TEXT("*"), true, true);
			FString Prefix = FPaths::ConvertRelativePathToFull(Dir);
			if (!Prefix.EndsWith(TEXT("/")))
			{
				Prefix += TEXT("/");
			}
			for (const FString& Entry : Found)
			{
				FString Relative = FPaths::ConvertRelativePathToFull(Entry);
				if (!Relative.StartsWith(Prefix, ESearchCase::CaseSensitive))
				{
					return false;
				}
				OutRelative.Add(Relative.Mid(Prefix.Len()));
			}
			OutRelative.Sort([](const FString& A, const FString& B) { return A.Compare(B, ESearchCase::CaseSensitive) < 0; });
			return true;
		}

		TSharedRef<FJsonObject> ToJson(const FRecord& Record)
		{
			TSharedRef<FJsonObject> Object = MakeShared<FJsonObject>();
			Object->SetStringField(TEXT("project"), Record.Project);
			Object->SetStringField(TEXT("version"), Record.Version);
			Object->SetStringField(TEXT("descriptor_version"), Record.DescriptorVersion);
			Object->SetStringField(TEXT("content_root"), Record.ContentRoot);
			Object->SetStringField(TEXT("archive_sha256"), Record.ArchiveSha256);
			Object->SetNumberField(TEXT("files"), static_cast<double>(Record.Tree.Files));
			Object->SetNumberField(TEXT("bytes"), static_cast<double>(Record.Tree.Bytes));
			Object->SetStringField(TEXT("tree_sha256"), Record.Tree.Sha256);
			return Object;
		}
	}

	bool CountTree(const FString& Dir, int64& OutFiles, int64& OutBytes)
	{
		using namespace StagingRecordDetail;
		OutFiles = 0;
		OutBytes = 0;
		TArray<FString> Entries;
		if (!ListTree(Dir, Entries))
		{
			return false;
		}
		for (const FString& Entry : Entries)
		{
			const FString Path = FPaths::Combine(Dir, Entry);
			if (IFileManager::Get().DirectoryExists(*Path))
			{
				continue;
			}
			const int64 Size = IFileManager::Get().FileSize(*Path);
			if (Size < 0)
			{
				return false;
			}
			++OutFiles;
			OutBytes = TessaronSharedFiles::SaturatingAdd(OutBytes, Size);
		}
		return true;
	}

	bool DigestTree(const FString& Dir, FTreeDigest& Out)
	{
		using namespace StagingRecordDetail;
		Out = FTreeDigest();
		TArray<FString> Entries;
		if (!ListTree(Dir, Entries))
		{
			return false;
		}
		FDigestContext Tree;
		for (const FString& Entry : Entries)
		{
			const FString Path = FPaths::Combine(Dir, Entry);
			const FTCHARToUTF8 Name(*Entry);
			const bool bFolder = IFileManager::Get().DirectoryExists(*Path);
			const char Kind = bFolder ? 'D' : 'F';
			const char Zero = 0;
			Tree.Update(&Kind, 1);
			Tree.Update(&Zero, 1);
			Tree.Update(Name.Get(), static_cast<size_t>(Name.Length()));
			Tree.Update(&Zero, 1);
			if (bFolder)
			{
				continue;
			}
			int64 Size = 0;
			uint8 FileDigest[32];
			if (!DigestFile(Path, Size, FileDigest))
			{
				return false;
			}
			uint8 SizeBytes[8];
			for (int32 Index = 0; Index < 8; ++Index)
			{
				SizeBytes[Index] = static_cast<uint8>(static_cast<uint64>(Size) >> (8 * Index));
			}
			Tree.Update(SizeBytes, sizeof(SizeBytes));
			Tree.Update(FileDigest, sizeof(FileDigest));
			++Out.Files;
			Out.Bytes = TessaronSharedFiles::SaturatingAdd(Out.Bytes, Size);
		}
		uint8 Digest[32];
		if (!Tree.Finish(Digest))
		{
			return false;
		}
		Out.Sha256 = ToHex(Digest);
		return true;
	}

	FString CurrentProject()
	{
		return TessaronCompileLock::GetNormalizedProjectPath();
	}

	FString GetRecordPath()
	{
		return FPaths::Combine(TessaronInstanceFiles::GetUserDir(), TEXT("updates"),
			FString::Printf(TEXT("staged-%s.json"), *TessaronCompileLock::MakeProjectKey()));
	}

	bool SaveRecord(const FRecord& Record)
	{
		FString Text;
		TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Text);
		if (!FJsonSerializer::Serialize(StagingRecordDetail::ToJson(Record), Writer))
		{
			return false;
		}
		const FString Path = GetRecordPath();
		IFileManager::Get().MakeDirectory(*FPaths::GetPath(Path), true);
		return TessaronSharedFiles::SaveStringAtomically(Text, Path);
	}

	bool LoadRecord(FRecord& Out)
	{
		Out = FRecord();
		FString Text;
		if (!TessaronSharedFiles::LoadSharedFileToString(Text, GetRecordPath()))
		{
			return false;
		}
		const TSharedPtr<FJsonObject> Object = FTessaronJsonUtils::Parse(Text);
		double Files = -1.0;
		double Bytes = -1.0;
		if (!Object.IsValid() || !Object->TryGetStringField(TEXT("project"), Out.Project) || !Object->TryGetStringField(TEXT("version"), Out.Version)
			|| !Object->TryGetStringField(TEXT("descriptor_version"), Out.DescriptorVersion)
			|| !Object->TryGetStringField(TEXT("content_root"), Out.ContentRoot) || !Object->TryGetNumberField(TEXT("files"), Files)
			|| !Object->TryGetNumberField(TEXT("bytes"), Bytes) || !Object->TryGetStringField(TEXT("tree_sha256"), Out.Tree.Sha256))
		{
			return false;
		}
		Object->TryGetStringField(TEXT("archive_sha256"), Out.ArchiveSha256);
		Out.Tree.Files = TessaronSharedFiles::TruncateToInt64(Files);
		Out.Tree.Bytes = TessaronSharedFiles::TruncateToInt64(Bytes);
		return TessaronUpdateDigest::IsSha256Hex(Out.Tree.Sha256);
	}

	void DeleteRecord()
	{
		IFileManager::Get().Delete(*GetRecordPath(), false, true, true);
	}

	FString FindMismatch(const FRecord& Record, const FString& ExpectedVersion, const FString& DescriptorVersion, const FString& StagingDir,
		const FString& ContentRoot)
	{
		if (!Record.Project.Equals(CurrentProject(), ESearchCase::IgnoreCase))
		{
			return TEXT("the verified download was recorded for another project");
		}
		if (!ExpectedVersion.IsEmpty() && ExpectedVersion != Record.Version)
		{
			return FString::Printf(TEXT("version.json names Dravik %s, but the verified download was %s"), *ExpectedVersion.Left(64), *Record.Version);
		}
		if (DescriptorVersion != Record.DescriptorVersion)
		{
			return FString::Printf(TEXT("the staged Dravik.uplugin names version %s, but the verified one named %s"), *DescriptorVersion.Left(64),
				*Record.DescriptorVersion);
		}
		FString Relative = FPaths::ConvertRelativePathToFull(ContentRoot);
		const FString Staging = FPaths::ConvertRelativePathToFull(StagingDir);
		Relative = Relative == Staging ? FString() : (Relative.StartsWith(Staging + TEXT("/")) ? Relative.Mid(Staging.Len() + 1) : Relative);
		if (Relative != Record.ContentRoot)
		{
			return TEXT("the staged plug-in is not in the folder that was verified");
		}
		int64 Files = 0;
		int64 Bytes = 0;
		if (!CountTree(StagingDir, Files, Bytes) || Files != Record.Tree.Files || Bytes != Record.Tree.Bytes)
		{
			return TEXT("the staged files are not the ones that were verified");
		}
		FTreeDigest Digest;
		if (!DigestTree(StagingDir, Digest) || Digest.Sha256 != Record.Tree.Sha256)
		{
			return TEXT("the staged files are not the ones that were verified");
		}
		return FString();
	}
}
