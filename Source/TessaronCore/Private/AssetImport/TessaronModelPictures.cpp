#include "AssetImport/TessaronModelPictures.h"

#include "Dom/JsonObject.h"
#include "HAL/FileManager.h"
#include "Instance/TessaronPlatformFiles.h"
#include "Instance/TessaronRegularFiles.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Serialization/Archive.h"
#include "TessaronJsonUtils.h"
#include "Templates/UniquePtr.h"

namespace TessaronModelPicturesLocal
{
	constexpr uint32 GlbMagic = 0x46546C67u;
	constexpr uint32 JsonChunk = 0x4E4F534Au;
	constexpr uint32 BinChunk = 0x004E4942u;

	// The model's glTF document, and for a .glb where its binary chunk lies in the file (BinLength -1: none).
	struct FModelDocument
	{
		TSharedPtr<FJsonObject> Json;
		int64 BinStart = 0;
		int64 BinLength = -1;
	};

	// Length bytes of File from Offset; false when the file is shorter or cannot be read. Only what is compared
	// is read: a model file may be far larger than its pictures.
	bool ReadRegion(const FString& File, int64 Offset, int64 Length, TArray<uint8>& Out)
	{
		const TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*File));
		if (!Reader || Offset < 0 || Length < 0 || Length > MAX_int32 || Offset > Reader->TotalSize() - Length)
		{
			return false;
		}
		Out.SetNumUninitialized(static_cast<int32>(Length));
		Reader->Seek(Offset);
		Reader->Serialize(Out.GetData(), Length);
		return !Reader->IsError();
	}

	uint32 LittleEndian32(const uint8* Bytes)
	{
		return uint32(Bytes[0]) | (uint32(Bytes[1]) << 8) | (uint32(Bytes[2]) << 16) | (uint32(Bytes[3]) << 24);
	}

	TSharedPtr<FJsonObject> ParseUtf8(const TArray<uint8>& Bytes)
	{
		const FUTF8ToTCHAR Text(reinterpret_cast<const ANSICHAR*>(Bytes.GetData()), Bytes.Num());
		return FTessaronJsonUtils::Parse(FString(Text.Length(), Text.Get()));
	}

	bool ReadDocument(const FString& ModelFile, FModelDocument& Out)
	{
		const FString Extension = FPaths::GetExtension(ModelFile);
		if (Extension.Equals(TEXT("gltf"), ESearchCase::IgnoreCase))
		{
			TArray<uint8> Bytes;
			Out.Json = FFileHelper::LoadFileToArray(Bytes, *ModelFile) ? ParseUtf8(Bytes) : nullptr;
			return Out.Json.IsValid();
		}
		if (!Extension.Equals(TEXT("glb"), ESearchCase::IgnoreCase))
		{
			return false;
		}
		TArray<uint8> Header;
		if (!ReadRegion(ModelFile, 0, 20, Header) || LittleEndian32(Header.GetData()) != GlbMagic || LittleEndian32(Header.GetData() + 16) != JsonChunk)
		{
			return false;
		}
		const int64 JsonLength = LittleEndian32(Header.GetData() + 12);
		TArray<uint8> Json;
		if (!ReadRegion(ModelFile, 20, JsonLength, Json))
		{
			return false;
		}
		Out.Json = ParseUtf8(Json);
		TArray<uint8> BinHeader;
		if (ReadRegion(ModelFile, 20 + JsonLength, 8, BinHeader) && LittleEndian32(BinHeader.GetData() + 4) == BinChunk)
		{
			Out.BinStart = 28 + JsonLength;
			Out.BinLength = LittleEndian32(BinHeader.GetData());
		}
		return Out.Json.IsValid();
	}

	// A whole, non-negative JSON number, or Default when the field is missing; -1 when it is anything else.
	int64 IndexField(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field, int64 Default = -1)
	{
		const TSharedPtr<FJsonValue> Value = Object.IsValid() ? Object->TryGetField(Field) : nullptr;
		if (!Value.IsValid())
		{
			return Default;
		}
		const double Number = Value->Type == EJson::Number ? Value->AsNumber() : -1.0;
		return Number >= 0.0 && Number <= 9.0e15 && Number == FMath::FloorToDouble(Number) ? static_cast<int64>(Number) : -1;
	}

	TSharedPtr<FJsonObject> ObjectAt(const TSharedPtr<FJsonObject>& Json, const TCHAR* Field, int64 Index)
	{
		const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
		if (Index < 0 || !Json->TryGetArrayField(Field, Values) || Index >= Values->Num() || !(*Values)[Index].IsValid())
		{
			return nullptr;
		}
		const TSharedPtr<FJsonObject>* Object = nullptr;
		return (*Values)[Index]->TryGetObject(Object) ? *Object : nullptr;
	}

	// A uri of the document: "%XX" escapes decoded, as glTF writes file names.
	FString DecodeUri(const FString& Uri)
	{
		TArray<ANSICHAR> Bytes;
		const FTCHARToUTF8 Utf8(*Uri);
		auto Hex = [](ANSICHAR Char) { return Char >= '0' && Char <= '9' ? Char - '0' : Char >= 'a' && Char <= 'f' ? Char - 'a' + 10 : Char >= 'A' && Char <= 'F' ? Char - 'A' + 10 : -1; };
		for (int32 Index = 0; Index < Utf8.Length(); ++Index)
		{
			const ANSICHAR* Text = Utf8.Get();
			if (Text[Index] == '%' && Index + 2 < Utf8.Length() && Hex(Text[Index + 1]) >= 0 && Hex(Text[Index + 2]) >= 0)
			{
				Bytes.Add(static_cast<ANSICHAR>(Hex(Text[Index + 1]) * 16 + Hex(Text[Index + 2])));
				Index += 2;
				continue;
			}
			Bytes.Add(Text[Index]);
		}
		const FUTF8ToTCHAR Decoded(Bytes.GetData(), Bytes.Num());
		return FString(Decoded.Length(), Decoded.Get());
	}

	// Length bytes from Offset of the buffer file Uri names. A downloaded model may name any path (absolute, "../..",
	// a link leading out, a FIFO whose open would hold the editor's thread for ever): only a regular file inside
	// the model's own folder, once ".." and links are followed, is read. Anything else holds nothing.
	bool ReadBufferFile(const FString& ModelFile, const FString& Uri, int64 Offset, int64 Length, TArray<uint8>& Out)
	{
		using TessaronRegularFiles::EOpen;
		const FString Folder = FPaths::GetPath(ModelFile);
		const FString Name = DecodeUri(Uri);
		if (Name.IsEmpty() || !FPaths::IsRelative(Name) || Length > MAX_int32)
		{
			return false;
		}
		const FString RealFolder = TessaronPlatformFiles::RealPath(Folder);
		const FString RealFile = TessaronPlatformFiles::RealPath(FPaths::Combine(Folder, Name));
		TessaronRegularFiles::FReader Reader;
		if (RealFolder.IsEmpty() || RealFile.IsEmpty() || RealFile == RealFolder || !FPaths::IsUnderDirectory(RealFile, RealFolder)
			|| Reader.Open(RealFile) != EOpen::Opened || Offset > Reader.Size() - Length)
		{
			return false;
		}
		// The reader only goes forward: what lies before the view is read past.
		TArray<uint8> Skipped;
		Skipped.SetNumUninitialized(static_cast<int32>(FMath::Min<int64>(Offset, 64 * 1024)));
		for (int64 Left = Offset; Left > 0;)
		{
			const int64 Done = Reader.Read(Skipped.GetData(), FMath::Min<int64>(Left, Skipped.Num()));
			if (Done <= 0)
			{
				return false;
			}
			Left -= Done;
		}
		Out.SetNumUninitialized(static_cast<int32>(Length));
		for (int64 Filled = 0; Filled < Length;)
		{
			const int64 Done = Reader.Read(Out.GetData() + Filled, Length - Filled);
			if (Done <= 0)
			{
				return false;
			}
			Filled += Done;
		}
		return true;
	}

	bool DecodeDataUri(const FString& Uri, TArray<uint8>& Out)
	{
		int32 Comma = INDEX_NONE;
		return Uri.FindChar(TEXT(','), Comma) && Uri.Left(Comma).EndsWith(TEXT(";base64"), ESearchCase::IgnoreCase) && FBase64::Decode(Uri.Mid(Comma + 1), Out);
	}

	// Whether the image's buffer view holds exactly Picture: read from the buffer's data URI, the file it names or
	// the model's own binary chunk.
	bool ViewHolds(const FString& ModelFile, const FModelDocument& Document, int64 ViewIndex, const TArray<uint8>& Picture)
	{
		const TSharedPtr<FJsonObject> View = ObjectAt(Document.Json, TEXT("bufferViews"), ViewIndex);
		const int64 Offset = IndexField(View, TEXT("byteOffset"), 0);
		const int64 Length = IndexField(View, TEXT("byteLength"));
		const TSharedPtr<FJsonObject> Buffer = ObjectAt(Document.Json, TEXT("buffers"), IndexField(View, TEXT("buffer")));
		if (!Buffer.IsValid() || Offset < 0 || Length != Picture.Num())
		{
			return false;
		}
		TArray<uint8> Bytes;
		FString Uri;
		if (!Buffer->TryGetStringField(TEXT("uri"), Uri))
		{
			if (Document.BinLength < 0 || Offset > Document.BinLength - Length || !ReadRegion(ModelFile, Document.BinStart + Offset, Length, Bytes))
			{
				return false;
			}
		}
		else if (Uri.StartsWith(TEXT("data:"), ESearchCase::IgnoreCase))
		{
			TArray<uint8> Whole;
			if (!DecodeDataUri(Uri, Whole) || Offset > Whole.Num() - Length)
			{
				return false;
			}
			Bytes.Append(Whole.GetData() + Offset, static_cast<int32>(Length));
		}
		else if (!ReadBufferFile(ModelFile, Uri, Offset, Length, Bytes))
		{
			return false;
		}
		return Bytes == Picture;
	}
}

bool TessaronAssetImport::IsPictureOfModel(const FString& ModelFile, const FString& PictureFile)
{
	using namespace TessaronModelPicturesLocal;
	FModelDocument Document;
	const TArray<TSharedPtr<FJsonValue>>* Images = nullptr;
	if (!ReadDocument(ModelFile, Document) || !Document.Json->TryGetArrayField(TEXT("images"), Images))
	{
		return false;
	}
	TArray<uint8> Picture;
	bool bPictureRead = false;
	bool bPictureReadable = false;
	for (int32 Index = 0; Index < Images->Num(); ++Index)
	{
		const TSharedPtr<FJsonObject> Image = ObjectAt(Document.Json, TEXT("images"), Index);
		FString Uri;
		if (Image.IsValid() && Image->TryGetStringField(TEXT("uri"), Uri) && !Uri.StartsWith(TEXT("data:"), ESearchCase::IgnoreCase))
		{
			if (FPaths::IsSamePath(FPaths::Combine(FPaths::GetPath(ModelFile), DecodeUri(Uri)), PictureFile))
			{
				return true;
			}
			continue;
		}
		if (!Image.IsValid())
		{
			continue;
		}
		if (!bPictureRead)
		{
			bPictureRead = true;
			bPictureReadable = FFileHelper::LoadFileToArray(Picture, *PictureFile) && !Picture.IsEmpty();
		}
		if (!bPictureReadable)
		{
			continue;
		}
		TArray<uint8> Held;
		if (Uri.IsEmpty() ? ViewHolds(ModelFile, Document, IndexField(Image, TEXT("bufferView")), Picture) : (DecodeDataUri(Uri, Held) && Held == Picture))
		{
			return true;
		}
	}
	return false;
}
