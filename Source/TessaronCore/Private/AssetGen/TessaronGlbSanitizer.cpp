/*
 * Rewrites a GLB model on disk so that WebP images embedded in its binary chunk become PNG, and
 * supplies the helpers that read and build GLB bytes and data URIs. SanitizeGlb drives the flow:
 * ParseGlb locates the chunks, ConvertWebpToPng turns image bytes into PNG through a PowerShell
 * child process, and the JSON is edited to match before ComposeGlb rebuilds the container in the
 * same buffer. New bytes are only appended after the old binary data, so existing buffer view
 * offsets stay valid. The loaded byte array must not change between parsing and composing, because
 * the layout and the growing binary refer to positions inside it.
 */
#include "AssetGen/TessaronGlbSanitizer.h"
#include "TessaronPowerShellQuote.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "FalHttp.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "TessaronClientFiles.h"
#include "TessaronJsonUtils.h"

namespace TessaronGlbSanitizerLocal
{
	// These tags are compared with ReadUInt32LE results and written by PutUInt32LE, so reading and
	// writing agree on byte order whatever the host uses.
	constexpr uint32 GlbMagic = 0x46546C67u;
	constexpr uint32 JsonChunk = 0x4E4F534Au;
	constexpr uint32 BinChunk = 0x004E4942u;
	const TCHAR* const WebpExtension = TEXT("EXT_texture_webp");

	// Json is dereferenced unchecked, so the caller must pass a parsed object. The element type is
	// tested first because TryGetString also succeeds on numbers. RemoveStringFromArrayField uses
	// the same match, so what is found here is also what gets removed there.
	bool ListsString(const TSharedPtr<FJsonObject>& Json, const TCHAR* Field, const FString& Value)
	{
		const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
		if (!Json->TryGetArrayField(Field, Values))
		{
			return false;
		}
		for (const TSharedPtr<FJsonValue>& Element : *Values)
		{
			FString Text;
			if (Element.IsValid() && Element->Type == EJson::String && Element->TryGetString(Text) && Text.Equals(Value, ESearchCase::IgnoreCase))
			{
				return true;
			}
		}
		return false;
	}

	// A whole JSON number in int64 range, or false.
	bool ReadInteger(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field, int64& Out)
	{
		const TSharedPtr<FJsonValue> Value = Object.IsValid() ? Object->TryGetField(Field) : nullptr;
		if (!Value.IsValid() || Value->Type != EJson::Number)
		{
			return false;
		}
		const double Number = Value->AsNumber();
		// The negated range test also rejects NaN, for which both comparisons are false. Within
		// 9.0e15 a double still holds whole numbers exactly, and the sum of two accepted values
		// cannot overflow int64, which the offset checks in SanitizeGlb rely on. On false, Out
		// keeps the caller's default: 12.0 gives 12, while 12.5 leaves Out alone.
		if (!(Number >= -9.0e15 && Number <= 9.0e15) || Number != FMath::FloorToDouble(Number))
		{
			return false;
		}
		Out = static_cast<int64>(Number);
		return true;
	}

	// Where the chunks of a GLB lie in its bytes: the binary chunk is read in place, not copied.
	struct FGlbLayout
	{
		bool bIsGlb = false;
		TSharedPtr<FJsonObject> Json;
		int64 BinStart = 0;
		int64 BinLength = 0;
	};
	bool ParseGlb(const TArray<uint8>& Bytes, FGlbLayout& Out);

	// The binary chunk as the file holds it, followed by what the clean-up appends.
	struct FGrowingBin
	{
		// Points into the file's byte array without owning it, so that array must neither be
		// resized nor freed while this is read.
		const uint8* Original = nullptr;
		int64 OriginalLength = 0;
		TArray<uint8> Tail;

		int64 Num() const
		{
			return OriginalLength + Tail.Num();
		}

		void PadWithZeros()
		{
			// Counts from the start of the chunk, not of Tail: with 10 original bytes and an empty
			// Tail two zeros are added, and the next image starts at offset 12.
			while (Num() % 4 != 0)
			{
				Tail.Add(0);
			}
		}

		// The bytes [Offset, Offset + Length), which lie inside; copied to Scratch only when they straddle the end of the original.
		TConstArrayView<uint8> Range(int64 Offset, int64 Length, TArray<uint8>& Scratch) const
		{
			// The view stays valid only until Tail grows or Scratch is used again, so the caller
			// must be done with it before appending. With 100 original bytes, offset 96 and length
			// 10, neither shortcut applies: 4 bytes come from the original and 6 from the start of
			// Tail.
			if (Offset + Length <= OriginalLength)
			{
				return TConstArrayView<uint8>(Original + Offset, static_cast<int32>(Length));
			}
			if (Offset >= OriginalLength)
			{
				return TConstArrayView<uint8>(Tail.GetData() + (Offset - OriginalLength), static_cast<int32>(Length));
			}
			Scratch.Reset();
			Scratch.Append(Original + Offset, static_cast<int32>(OriginalLength - Offset));
			Scratch.Append(Tail.GetData(), static_cast<int32>(Length - (OriginalLength - Offset)));
			return Scratch;
		}
	};

	int64 RoundUpTo4(int64 Value)
	{
		// Adding 3 and clearing the two low bits gives 8 for 5 and leaves 8 at 8.
		return (Value + 3) & ~int64(3);
	}

	// Writes in place, so four bytes must already exist at At; AppendUInt32LE is the counterpart
	// that grows an array.
	void PutUInt32LE(uint8* At, uint32 Value)
	{
		for (int32 Shift = 0; Shift < 32; Shift += 8)
		{
			*At++ = static_cast<uint8>((Value >> Shift) & 0xFF);
		}
	}

	// Makes Buffer the GLB container of Json and a binary chunk made of Buffer[BinStart, BinStart + BinLength)
	// followed by Tail, both padded to multiples of 4. The chunk moves inside Buffer by the change in the
	// JSON's length; nothing else of its size is copied. False, with Buffer untouched, past 2 GB.
	bool ComposeGlb(TArray<uint8>& Buffer, const TSharedPtr<FJsonObject>& Json, int64 BinStart, int64 BinLength, TConstArrayView<uint8> Tail)
	{
		const FString Text = FTessaronJsonUtils::Serialize(Json);
		FTCHARToUTF8 Utf8(*Text);
		const int64 JsonPadded = RoundUpTo4(Utf8.Length());
		const int64 BinData = BinLength + Tail.Num();
		const int64 BinPadded = RoundUpTo4(BinData);
		// 20 is the 12-byte file header plus the 8-byte header of the JSON chunk. JSON of 13 bytes
		// pads to 16 and binary data of 5 bytes to 8, giving 20 + 16 + 8 + 8 = 52. Without binary
		// data the second chunk is left out, header included.
		const int64 Total = 20 + JsonPadded + (BinPadded > 0 ? 8 + BinPadded : 0);
		if (Total > MAX_int32)
		{
			return false;
		}
		const int64 NewBinStart = 20 + JsonPadded + 8;
		if (Total > Buffer.Num())
		{
			// Growing comes before the move, since longer JSON pushes the chunk past the old end.
			// The data pointer is taken only afterwards because growing may reallocate.
			Buffer.SetNumUninitialized(static_cast<int32>(Total), EAllowShrinking::No);
		}
		uint8* Data = Buffer.GetData();
		// The binary data must move before the header and JSON are written, as longer JSON would
		// overwrite its first bytes. Source and destination usually overlap, which Memmove allows
		// and Memcpy does not.
		FMemory::Memmove(Data + NewBinStart, Data + BinStart, static_cast<SIZE_T>(BinLength));
		FMemory::Memcpy(Data + NewBinStart + BinLength, Tail.GetData(), static_cast<SIZE_T>(Tail.Num()));
		FMemory::Memzero(Data + NewBinStart + BinData, static_cast<SIZE_T>(BinPadded - BinData));
		PutUInt32LE(Data, GlbMagic);
		PutUInt32LE(Data + 4, 2);
		PutUInt32LE(Data + 8, static_cast<uint32>(Total));
		PutUInt32LE(Data + 12, static_cast<uint32>(JsonPadded));
		PutUInt32LE(Data + 16, JsonChunk);
		FMemory::Memcpy(Data + 20, Utf8.Get(), static_cast<SIZE_T>(Utf8.Length()));
		// JSON is padded with spaces, which a JSON parser ignores, while the binary chunk is
		// padded with zeros.
		FMemory::Memset(Data + 20 + Utf8.Length(), ' ', static_cast<SIZE_T>(JsonPadded - Utf8.Length()));
		if (BinPadded > 0)
		{
			PutUInt32LE(Data + 20 + JsonPadded, static_cast<uint32>(BinPadded));
			PutUInt32LE(Data + 24 + JsonPadded, BinChunk);
		}
		// Cuts off leftover bytes when the new container is shorter than the old one, and keeps
		// the allocation.
		Buffer.SetNum(static_cast<int32>(Total), EAllowShrinking::No);
		return true;
	}

	// Single-quoted PowerShell literal: a quote inside is doubled, so no path can end the string early.
	FString PowerShellLiteral(const FString& Path)
	{
		return TEXT("'") + TessaronEscapePowerShellSingleQuoted(Path) + TEXT("'");
	}

	void DeleteQuietly(const FString& Path)
	{
		// The existence test keeps a failed conversion, which may leave no PNG, from logging a
		// warning. Read-only files are deleted too.
		if (IFileManager::Get().FileExists(*Path) && !IFileManager::Get().Delete(*Path, false, true, true))
		{
			UE_LOG(LogTemp, Warning, TEXT("could not delete %s"), *Path);
		}
	}

	// Runs the conversion process, killing it when it runs past the deadline. The exit code, or -1.
	int32 RunConversion(const FString& Params, double DeadlineSeconds)
	{
		// Blocks the calling thread until the process ends or the deadline passes. The deadline is
		// an absolute FPlatformTime::Seconds() value, not a duration, so one value can be shared
		// by several conversions.
		if (FPlatformTime::Seconds() > DeadlineSeconds)
		{
			return -1;
		}
		FProcHandle Process = FPlatformProcess::CreateProc(TEXT("powershell.exe"), *Params, false, true, true, nullptr, 0, nullptr, nullptr);
		if (!Process.IsValid())
		{
			return -1;
		}
		// Short waits first: a quick conversion is not held up by a long sleep, a slow one costs few checks.
		float Wait = 0.0005f;
		while (FPlatformProcess::IsProcRunning(Process))
		{
			if (FPlatformTime::Seconds() > DeadlineSeconds)
			{
				UE_LOG(LogTemp, Warning, TEXT("WebP conversion ran past the %.0f s the file may take; stopped"), TessaronAssetGen::WebpConversionTimeoutSeconds);
				FPlatformProcess::TerminateProc(Process, true);
				FPlatformProcess::CloseProc(Process);
				return -1;
			}
			FPlatformProcess::Sleep(Wait);
			// The wait doubles from 0.5 ms through 1, 2, 4, 8, 16 and 32 ms, then stays at 50 ms,
			// which also bounds how late a passed deadline is noticed by roughly one sleep.
			Wait = FMath::Min(Wait * 2.0f, 0.05f);
		}
		int32 ExitCode = -1;
		FPlatformProcess::GetProcReturnCode(Process, &ExitCode);
		FPlatformProcess::CloseProc(Process);
		return ExitCode;
	}
}

uint32 TessaronAssetGen::ReadUInt32LE(const TArray<uint8>& Bytes, int64 Index)
{
	// Out of range reads as 0, which a caller cannot tell from a stored 0, so callers check the
	// size where that matters.
	if (Index < 0 || Index + 4 > Bytes.Num())
	{
		return 0;
	}
	// Each byte is widened before shifting; a plain uint8 would become a signed int, and shifting
	// by 24 could reach its sign bit. Bytes 10 02 00 00 (hex) give 0x210, which is 528.
	return uint32(Bytes[Index]) | (uint32(Bytes[Index + 1]) << 8) | (uint32(Bytes[Index + 2]) << 16) | (uint32(Bytes[Index + 3]) << 24);
}

void TessaronAssetGen::AppendUInt32LE(TArray<uint8>& Bytes, uint32 Value)
{
	// Lowest byte first: 0x12345678 is appended as 78 56 34 12.
	for (int32 Shift = 0; Shift < 32; Shift += 8)
	{
		Bytes.Add(static_cast<uint8>((Value >> Shift) & 0xFF));
	}
}

void TessaronAssetGen::RemoveStringFromArrayField(const TSharedPtr<FJsonObject>& Object, const FString& Field, const FString& Value)
{
	const TArray<TSharedPtr<FJsonValue>>* Values = nullptr;
	if (!Object.IsValid() || !Object->TryGetArrayField(Field, Values))
	{
		return;
	}
	// The survivors go to a separate array because Values points into the array that SetArrayField
	// replaces. Elements that are not strings are kept.
	TArray<TSharedPtr<FJsonValue>> Kept;
	for (const TSharedPtr<FJsonValue>& Element : *Values)
	{
		FString Text;
		if (!(Element.IsValid() && Element->Type == EJson::String && Element->TryGetString(Text) && Text.Equals(Value, ESearchCase::IgnoreCase)))
		{
			Kept.Add(Element);
		}
	}
	// glTF does not allow these extension lists to be empty, so the field goes when its last entry
	// does.
	if (Kept.Num() == 0)
	{
		Object->RemoveField(Field);
	}
	else
	{
		Object->SetArrayField(Field, Kept);
	}
}

bool TessaronGlbSanitizerLocal::ParseGlb(const TArray<uint8>& Bytes, FGlbLayout& Out)
{
	using TessaronAssetGen::ReadUInt32LE;
	Out = FGlbLayout();
	if (Bytes.Num() < 20 || ReadUInt32LE(Bytes, 0) != GlbMagic)
	{
		return false;
	}
	// Set before the remaining checks, so after a false result the caller can tell a damaged GLB
	// from a file of another format.
	Out.bIsGlb = true;
	// Lengths are 32-bit fields added to offsets in 64 bits: no sum can wrap around.
	const int64 JsonLength = ReadUInt32LE(Bytes, 12);
	if (ReadUInt32LE(Bytes, 16) != JsonChunk || 20 + JsonLength > static_cast<int64>(Bytes.Num()))
	{
		return false;
	}
	FUTF8ToTCHAR Converter(reinterpret_cast<const ANSICHAR*>(Bytes.GetData() + 20), static_cast<int32>(JsonLength));
	Out.Json = FTessaronJsonUtils::Parse(FString(Converter.Length(), Converter.Get()));
	if (!Out.Json.IsValid())
	{
		return false;
	}
	const int64 BinHeader = 20 + JsonLength;
	// The binary chunk is optional: without one, start and length stay 0 and parsing still
	// succeeds.
	if (BinHeader + 8 <= static_cast<int64>(Bytes.Num()) && ReadUInt32LE(Bytes, BinHeader + 4) == BinChunk)
	{
		const int64 Available = static_cast<int64>(Bytes.Num()) - BinHeader - 8;
		Out.BinStart = BinHeader + 8;
		// A stated length beyond the end of the file is cut to the bytes present, so later reads
		// through BinStart and BinLength stay inside the array.
		Out.BinLength = FMath::Min<int64>(ReadUInt32LE(Bytes, BinHeader), Available);
	}
	return true;
}

bool TessaronAssetGen::ReadGlbChunks(const TArray<uint8>& Bytes, FGlbChunks& Out)
{
	TessaronGlbSanitizerLocal::FGlbLayout Layout;
	const bool bRead = TessaronGlbSanitizerLocal::ParseGlb(Bytes, Layout);
	Out = FGlbChunks();
	// Carried over even on failure, when Json and Bin stay at their defaults.
	Out.bIsGlb = Layout.bIsGlb;
	if (!bRead)
	{
		return false;
	}
	Out.Json = Layout.Json;
	Out.Bin.Append(Bytes.GetData() + Layout.BinStart, static_cast<int32>(Layout.BinLength));
	return true;
}

TArray<uint8> TessaronAssetGen::WriteGlbChunks(const TSharedPtr<FJsonObject>& Json, const TArray<uint8>& Bin)
{
	TArray<uint8> Out;
	// Starts from an empty buffer, so the whole binary chunk comes in as the tail. If the result
	// would pass the size limit, the returned array is empty.
	TessaronGlbSanitizerLocal::ComposeGlb(Out, Json, 0, 0, Bin);
	return Out;
}

bool TessaronAssetGen::SanitizeGlb(const FString& Path, FString& OutNote)
{
	using namespace TessaronGlbSanitizerLocal;
	TArray<uint8> Bytes;
	if (!FFileHelper::LoadFileToArray(Bytes, *Path) || Bytes.Num() < 20)
	{
		return false;
	}
	FGlbLayout Glb;
	if (!ParseGlb(Bytes, Glb))
	{
		// A file that is not a GLB counts as success and is left alone; a GLB whose JSON cannot be
		// read is a failure.
		return !Glb.bIsGlb;
	}
	const TSharedPtr<FJsonObject>& Json = Glb.Json;
	// Files that do not name the extension return here without being rewritten, and OutNote is
	// left as it was.
	if (!ListsString(Json, TEXT("extensionsRequired"), WebpExtension) && !ListsString(Json, TEXT("extensionsUsed"), WebpExtension))
	{
		return true;
	}

	// One budget for the whole file: a model with many hanging images waits once, not once per image.
	const double Deadline = FPlatformTime::Seconds() + WebpConversionTimeoutSeconds;
	FGrowingBin Bin{Bytes.GetData() + Glb.BinStart, Glb.BinLength, {}};
	TArray<uint8> Scratch;
	const TArray<TSharedPtr<FJsonValue>>* ImagesField = nullptr;
	TArray<TSharedPtr<FJsonValue>> Images = Json->TryGetArrayField(TEXT("images"), ImagesField) ? *ImagesField : TArray<TSharedPtr<FJsonValue>>();
	const TArray<TSharedPtr<FJsonValue>>* ViewsField = nullptr;
	// A copy, because views are added during the loop and stored back afterwards. The image
	// objects are shared through pointers, so changes to them reach Json directly.
	TArray<TSharedPtr<FJsonValue>> Views = Json->TryGetArrayField(TEXT("bufferViews"), ViewsField) ? *ViewsField : TArray<TSharedPtr<FJsonValue>>();
	int32 Converted = 0;
	int32 Failed = 0;
	for (const TSharedPtr<FJsonValue>& ImageValue : Images)
	{
		const TSharedPtr<FJsonObject> Image = ImageValue.IsValid() && ImageValue->Type == EJson::Object ? ImageValue->AsObject() : nullptr;
		FString MimeType;
		if (!Image || !Image->TryGetStringField(TEXT("mimeType"), MimeType) || !MimeType.Equals(TEXT("image/webp"), ESearchCase::IgnoreCase))
		{
			continue;
		}
		int64 ViewIndex = -1;
		if (!ReadInteger(Image, TEXT("bufferView"), ViewIndex) || ViewIndex < 0 || ViewIndex >= Views.Num())
		{
			continue;
		}
		const TSharedPtr<FJsonObject> View = Views[ViewIndex].IsValid() && Views[ViewIndex]->Type == EJson::Object ? Views[ViewIndex]->AsObject() : nullptr;
		int64 Offset = 0;
		int64 Length = 0;
		if (View)
		{
			// A missing byteOffset leaves 0, the glTF default, whereas a missing byteLength leaves
			// 0 and fails the check below.
			ReadInteger(View, TEXT("byteOffset"), Offset);
			ReadInteger(View, TEXT("byteLength"), Length);
		}
		if (!View || Offset < 0 || Length < 1 || Offset + Length > Bin.Num())
		{
			++Failed;
			continue;
		}
		// Once the budget is spent, the remaining images fail here without a temporary file being
		// written. An empty result is the sign of failure.
		const TArray<uint8> Png = FPlatformTime::Seconds() > Deadline ? TArray<uint8>() : ConvertWebpToPng(Bin.Range(Offset, Length, Scratch), Deadline);
		if (Png.Num() == 0)
		{
			++Failed;
			continue;
		}
		// Padding must come before the offset is taken from Bin.Num(), and the PNG is appended
		// only after that, so the view points at its first byte.
		Bin.PadWithZeros();
		TSharedPtr<FJsonObject> NewView = MakeShared<FJsonObject>();
		NewView->SetNumberField(TEXT("buffer"), 0);
		NewView->SetNumberField(TEXT("byteOffset"), static_cast<double>(Bin.Num()));
		NewView->SetNumberField(TEXT("byteLength"), Png.Num());
		Views.Add(MakeShared<FJsonValueObject>(NewView));
		Bin.Tail.Append(Png);
		// The image moves to a new view at the end of the list. The old view and its WebP bytes
		// stay, so indices held elsewhere remain correct: with 5 views before, the new index is 5.
		Image->SetNumberField(TEXT("bufferView"), Views.Num() - 1);
		Image->SetStringField(TEXT("mimeType"), TEXT("image/png"));
		++Converted;
	}
	// Avoids adding an empty bufferViews array to a model that had none.
	if (Json->HasField(TEXT("bufferViews")) || Views.Num() > 0)
	{
		Json->SetArrayField(TEXT("bufferViews"), Views);
	}

	const TArray<TSharedPtr<FJsonValue>>* Textures = nullptr;
	if (Json->TryGetArrayField(TEXT("textures"), Textures))
	{
		for (const TSharedPtr<FJsonValue>& TextureValue : *Textures)
		{
			const TSharedPtr<FJsonObject> Texture = TextureValue.IsValid() && TextureValue->Type == EJson::Object ? TextureValue->AsObject() : nullptr;
			const TSharedPtr<FJsonObject>* Extensions = nullptr;
			const TSharedPtr<FJsonObject>* Webp = nullptr;
			if (!Texture || !Texture->TryGetObjectField(TEXT("extensions"), Extensions) || !(*Extensions)->TryGetObjectField(WebpExtension, Webp))
			{
				continue;
			}
			int64 Source = -1;
			// Read before the extension is removed, since Webp points into the object that removal
			// may destroy.
			const bool bHasSource = ReadInteger(*Webp, TEXT("source"), Source);
			(*Extensions)->RemoveField(WebpExtension);
			if ((*Extensions)->Values.Num() == 0)
			{
				Texture->RemoveField(TEXT("extensions"));
			}
			// A texture that already names an ordinary source keeps it; otherwise the extension's
			// image index moves up, and that image is PNG by now if its conversion succeeded.
			if (bHasSource && !Texture->HasField(TEXT("source")))
			{
				Texture->SetNumberField(TEXT("source"), static_cast<double>(Source));
			}
		}
	}

	// One failure drops all textures, including converted ones: with 2 converted and 1 failed, the
	// model is still saved, but untextured, and the note reports 1.
	if (Failed > 0)
	{
		Json->RemoveField(TEXT("textures"));
		Json->RemoveField(TEXT("images"));
		Json->RemoveField(TEXT("samplers"));
		const TArray<TSharedPtr<FJsonValue>>* Materials = nullptr;
		if (Json->TryGetArrayField(TEXT("materials"), Materials))
		{
			for (const TSharedPtr<FJsonValue>& MaterialValue : *Materials)
			{
				if (!MaterialValue.IsValid() || MaterialValue->Type != EJson::Object)
				{
					continue;
				}
				const TSharedPtr<FJsonObject> Material = MaterialValue->AsObject();
				// These slots, and the two below, refer to textures by index and would point at
				// nothing once the array is gone.
				for (const TCHAR* Field : {TEXT("normalTexture"), TEXT("occlusionTexture"), TEXT("emissiveTexture")})
				{
					Material->RemoveField(Field);
				}
				const TSharedPtr<FJsonObject>* Pbr = nullptr;
				if (Material->TryGetObjectField(TEXT("pbrMetallicRoughness"), Pbr))
				{
					(*Pbr)->RemoveField(TEXT("baseColorTexture"));
					(*Pbr)->RemoveField(TEXT("metallicRoughnessTexture"));
				}
			}
		}
	}
	// With the name gone from both lists, a second run on the saved file returns early.
	RemoveStringFromArrayField(Json, TEXT("extensionsRequired"), WebpExtension);
	RemoveStringFromArrayField(Json, TEXT("extensionsUsed"), WebpExtension);

	const TArray<TSharedPtr<FJsonValue>>* Buffers = nullptr;
	// Must happen before ComposeGlb serialises the JSON. The length here excludes the final
	// padding, while the chunk header includes it: 13 bytes of data give 13 here and 16 there.
	if (Json->TryGetArrayField(TEXT("buffers"), Buffers) && Buffers->Num() > 0 && (*Buffers)[0].IsValid() && (*Buffers)[0]->Type == EJson::Object)
	{
		(*Buffers)[0]->AsObject()->SetNumberField(TEXT("byteLength"), static_cast<double>(Bin.Num()));
	}

	// The new file takes the place of the old bytes in memory, then is written beside the file and renamed
	// over it: a save that breaks off leaves the original whole.
	if (!ComposeGlb(Bytes, Json, Glb.BinStart, Glb.BinLength, Bin.Tail) || !SaveBytesReplacing(Bytes, Path))
	{
		return false;
	}
	OutNote = Failed > 0
		? FString::Printf(TEXT("%d WebP texture(s) could not be converted to PNG on this host — imported without textures."), Failed)
		: FString::Printf(TEXT("Converted %d WebP texture(s) to PNG (UE can't import EXT_texture_webp)."), Converted);
	return true;
}

TArray<uint8> TessaronAssetGen::ConvertWebpToPng(TConstArrayView<uint8> WebpBytes)
{
	// A single conversion gets the full time allowance, whereas SanitizeGlb passes a deadline
	// shared by the whole file.
	return ConvertWebpToPng(WebpBytes, FPlatformTime::Seconds() + WebpConversionTimeoutSeconds);
}

TArray<uint8> TessaronAssetGen::ConvertWebpToPng(TConstArrayView<uint8> WebpBytes, double DeadlineSeconds)
{
	using namespace TessaronGlbSanitizerLocal;
	TArray<uint8> Png;
	// A full path is needed because the child process resolves relative paths against its own
	// current directory.
	const FString Folder = FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir() / TEXT("TessaronAssetGen") / TEXT("webp"));
	IFileManager::Get().MakeDirectory(*Folder, true);
	// A fresh GUID keeps simultaneous conversions from using each other's files.
	const FString Stem = Folder / FGuid::NewGuid().ToString(EGuidFormats::Digits);
	const FString WebpPath = Stem + TEXT(".webp");
	const FString PngPath = Stem + TEXT(".png");
	// The script travels inside double quotes: a folder name holding one could not be passed intact.
	if (Folder.Contains(TEXT("\"")) || !SaveBytesReplacing(TArray<uint8>(WebpBytes), WebpPath))
	{
		return Png;
	}
	const FString Script = FString::Printf(
		TEXT("Add-Type -AssemblyName PresentationCore; $s=[IO.File]::OpenRead(%s); $d=[Windows.Media.Imaging.BitmapDecoder]::Create($s,'None','OnLoad'); ")
		TEXT("$e=New-Object Windows.Media.Imaging.PngBitmapEncoder; $e.Frames.Add($d.Frames[0]); $o=[IO.File]::Create(%s); $e.Save($o); $o.Close(); $s.Close()"),
		*PowerShellLiteral(WebpPath), *PowerShellLiteral(PngPath));
	if (RunConversion(FString::Printf(TEXT("-NoProfile -Command \"%s\""), *Script), DeadlineSeconds) == 0)
	{
		FFileHelper::LoadFileToArray(Png, *PngPath);
	}
	// Reached after success, failure and timeout alike, so temporary files do not pile up.
	DeleteQuietly(WebpPath);
	DeleteQuietly(PngPath);
	return Png;
}

// Returns an empty string on failure. Base64 turns 3 bytes into 4 characters, so the URI is about
// a third longer than the file.
FString TessaronAssetGen::MakeDataUri(const FString& Path, int64 MaxBytes, FString& OutReason)
{
	TArray<uint8> Bytes;
	if (!TessaronClientFiles::Load(Path, MaxBytes, Bytes, OutReason))
	{
		return FString();
	}
	if (Bytes.Num() == 0)
	{
		OutReason = TEXT("the file is empty");
		return FString();
	}
	const FString Extension = FPaths::GetExtension(Path).ToLower();
	// Model formats get the generic binary type; other files are typed by FalHttp.
	const bool bModel = Extension == TEXT("glb") || Extension == TEXT("gltf") || Extension == TEXT("fbx") || Extension == TEXT("obj") || Extension == TEXT("stl");
	const FString ContentType = bModel ? FString(TEXT("application/octet-stream")) : FalHttp::MimeTypeForFile(Path);
	return FString::Printf(TEXT("data:%s;base64,%s"), *ContentType, *FBase64::Encode(Bytes.GetData(), Bytes.Num()));
}
