#include "BuildManifest.h"

#include "Dom/JsonObject.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"

namespace StandIn::BuildPatch
{
	namespace BuildManifestParse
	{
		bool IsChunkGuid(const FString& Guid)
		{
			if (Guid.Len() != 32)
			{
				return false;
			}
			for (const TCHAR C : Guid)
			{
				if (!FChar::IsHexDigit(C))
				{
					return false;
				}
			}
			return true;
		}

		// A whole number of bytes that one chunk's buffer can hold, so sizes convert and add up exactly.
		bool IsChunkSize(double Size)
		{
			return Size >= 0 && Size <= static_cast<double>(MAX_int32) && Size == FMath::FloorToDouble(Size);
		}

		TSharedPtr<FJsonObject> AsObjectOrNull(const TSharedPtr<FJsonValue>& Value)
		{
			return (Value.IsValid() && Value->Type == EJson::Object) ? Value->AsObject() : nullptr;
		}

		// Relative, forward slashes only, no empty, "." or ".." segment: a manifest never writes outside
		// the install folder.
		bool IsSafeRelativePath(const FString& Path)
		{
			if (Path.IsEmpty() || Path.Contains(TEXT("\\")) || Path.Contains(TEXT(":")) || Path.StartsWith(TEXT("/")))
			{
				return false;
			}
			TArray<FString> Segments;
			Path.ParseIntoArray(Segments, TEXT("/"), false);
			for (const FString& Segment : Segments)
			{
				if (Segment.IsEmpty() || Segment == TEXT(".") || Segment == TEXT(".."))
				{
					return false;
				}
			}
			return true;
		}
	}

	TSharedPtr<FStandInBuildManifest, ESPMode::ThreadSafe> FStandInBuildManifest::Parse(const TArray<uint8>& Bytes)
	{
		using namespace BuildManifestParse;
		const FUTF8ToTCHAR Converted(reinterpret_cast<const ANSICHAR*>(Bytes.GetData()), Bytes.Num());
		const FString Text(Converted.Length(), Converted.Get());
		TSharedPtr<FJsonObject> Root;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Root) || !Root.IsValid())
		{
			return nullptr;
		}
		double Version = 0;
		if (!Root->TryGetNumberField(TEXT("ManifestFileVersion"), Version) || Version != 1.0)
		{
			return nullptr;
		}
		const TArray<TSharedPtr<FJsonValue>>* ChunkValues = nullptr;
		const TArray<TSharedPtr<FJsonValue>>* FileValues = nullptr;
		if (!Root->TryGetArrayField(TEXT("Chunks"), ChunkValues) || !Root->TryGetArrayField(TEXT("Files"), FileValues))
		{
			return nullptr;
		}
		TSharedPtr<FStandInBuildManifest, ESPMode::ThreadSafe> Manifest = MakeShared<FStandInBuildManifest, ESPMode::ThreadSafe>();
		Root->TryGetStringField(TEXT("AppName"), Manifest->AppName);
		Root->TryGetStringField(TEXT("BuildVersion"), Manifest->BuildVersion);
		TMap<FString, int32> ChunkIndex;
		for (const TSharedPtr<FJsonValue>& Value : *ChunkValues)
		{
			const TSharedPtr<FJsonObject> Object = AsObjectOrNull(Value);
			FManifestChunk Chunk;
			double Size = -1;
			if (!Object.IsValid() || !Object->TryGetStringField(TEXT("Guid"), Chunk.Guid)
				|| !Object->TryGetNumberField(TEXT("Size"), Size) || !IsChunkSize(Size)
				|| !IsChunkGuid(Chunk.Guid) || ChunkIndex.Contains(Chunk.Guid))
			{
				return nullptr;
			}
			Chunk.Size = static_cast<int64>(Size);
			ChunkIndex.Add(Chunk.Guid, Manifest->Chunks.Add(Chunk));
		}
		TSet<FString> Paths;
		for (const TSharedPtr<FJsonValue>& Value : *FileValues)
		{
			const TSharedPtr<FJsonObject> Object = AsObjectOrNull(Value);
			FManifestFile File;
			const TArray<TSharedPtr<FJsonValue>>* FileChunks = nullptr;
			if (!Object.IsValid() || !Object->TryGetStringField(TEXT("Path"), File.Path)
				|| !Object->TryGetArrayField(TEXT("Chunks"), FileChunks) || !IsSafeRelativePath(File.Path) || Paths.Contains(File.Path))
			{
				return nullptr;
			}
			for (const TSharedPtr<FJsonValue>& ChunkValue : *FileChunks)
			{
				FString Guid;
				const int32* Index = (ChunkValue.IsValid() && ChunkValue->TryGetString(Guid)) ? ChunkIndex.Find(Guid) : nullptr;
				if (!Index || ChunkValue->Type != EJson::String)
				{
					return nullptr;
				}
				File.Chunks.Add(*Index);
				File.Size += Manifest->Chunks[*Index].Size;
			}
			Paths.Add(File.Path);
			Manifest->Files.Add(MoveTemp(File));
		}
		return Manifest;
	}

	int64 FStandInBuildManifest::GetDownloadSize() const
	{
		int64 Total = 0;
		for (const FManifestChunk& Chunk : Chunks)
		{
			Total += Chunk.Size;
		}
		return Total;
	}

	int64 FStandInBuildManifest::GetBuildSize() const
	{
		int64 Total = 0;
		for (const FManifestFile& File : Files)
		{
			Total += File.Size;
		}
		return Total;
	}

	TArray<FString> FStandInBuildManifest::GetBuildFileList() const
	{
		TArray<FString> List;
		for (const FManifestFile& File : Files)
		{
			List.Add(File.Path);
		}
		return List;
	}
}
