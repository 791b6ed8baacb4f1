#include "AssetGen/TessaronGlbSanitizer.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "FalHttp.h"
#include "HAL/FileManager.h"
#include "HAL/PlatformProcess.h"
#include "HAL/PlatformTime.h"
#include "Misc/Base64.h"
#include "Misc/FileHelper.h"
#include "Misc/Guid.h"
#include "Misc/Paths.h"
#include "TessaronJsonUtils.h"

namespace TessaronGlbSanitizerLocal
{
	constexpr uint32 GlbMagic = 0x46546C67u;
	constexpr uint32 JsonChunk = 0x4E4F534Au;
	constexpr uint32 BinChunk = 0x004E4942u;
	const TCHAR* const WebpExtension = TEXT("EXT_texture_webp");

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
		if (!(Number >= -9.0e15 && Number <= 9.0e15) || Number != FMath::FloorToDouble(Number))
		{
			return false;
		}
		Out = static_cast<int64>(Number);
		return true;
	}

	void PadWithZeros(TArray<uint8>& Bytes)
	{
		while (Bytes.Num() % 4 != 0)
		{
			Bytes.Add(0);
		}
	}

	// Single-quoted PowerShell literal: a quote inside is doubled, so no path can end the string early.
	FString PowerShellLiteral(const FString& Path)
	{
		return TEXT("'") + Path.Replace(TEXT("'"), TEXT("''")) + TEXT("'");
	}

	void DeleteQuietly(const FString& Path)
	{
		if (IFileManager::Get().FileExists(*Path) && !IFileManager::Get().Delete(*Path, false, true, true))
		{
			UE_LOG(LogTemp, Warning, TEXT("could not delete %s"), *Path);
		}
	}

	// Runs the conversion process, killing it when it runs past the limit. The exit code, or -1.
	int32 RunConversion(const FString& Params)
	{
		FProcHandle Process = FPlatformProcess::CreateProc(TEXT("powershell.exe"), *Params, false, true, true, nullptr, 0, nullptr, nullptr);
		if (!Process.IsValid())
		{
			return -1;
		}
		const double Start = FPlatformTime::Seconds();
		while (FPlatformProcess::IsProcRunning(Process))
		{
			if (FPlatformTime::Seconds() - Start > TessaronAssetGen::WebpConversionTimeoutSeconds)
			{
				UE_LOG(LogTemp, Warning, TEXT("WebP conversion ran past %.0f s; stopped"), TessaronAssetGen::WebpConversionTimeoutSeconds);
				FPlatformProcess::TerminateProc(Process, true);
				FPlatformProcess::CloseProc(Process);
				return -1;
			}
			FPlatformProcess::Sleep(0.01f);
		}
		int32 ExitCode = -1;
		FPlatformProcess::GetProcReturnCode(Process, &ExitCode);
		FPlatformProcess::CloseProc(Process);
		return ExitCode;
	}
}

uint32 TessaronAssetGen::ReadUInt32LE(const TArray<uint8>& Bytes, int64 Index)
{
	if (Index < 0 || Index + 4 > Bytes.Num())
	{
		return 0;
	}
	return uint32(Bytes[Index]) | (uint32(Bytes[Index + 1]) << 8) | (uint32(Bytes[Index + 2]) << 16) | (uint32(Bytes[Index + 3]) << 24);
}

void TessaronAssetGen::AppendUInt32LE(TArray<uint8>& Bytes, uint32 Value)
{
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
	TArray<TSharedPtr<FJsonValue>> Kept;
	for (const TSharedPtr<FJsonValue>& Element : *Values)
	{
		FString Text;
		if (!(Element.IsValid() && Element->Type == EJson::String && Element->TryGetString(Text) && Text.Equals(Value, ESearchCase::IgnoreCase)))
		{
			Kept.Add(Element);
		}
	}
	if (Kept.Num() == 0)
	{
		Object->RemoveField(Field);
	}
	else
	{
		Object->SetArrayField(Field, Kept);
	}
}

bool TessaronAssetGen::ReadGlbChunks(const TArray<uint8>& Bytes, FGlbChunks& Out)
{
	using namespace TessaronGlbSanitizerLocal;
	Out = FGlbChunks();
	if (Bytes.Num() < 20 || ReadUInt32LE(Bytes, 0) != GlbMagic)
	{
		return false;
	}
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
	if (BinHeader + 8 <= static_cast<int64>(Bytes.Num()) && ReadUInt32LE(Bytes, BinHeader + 4) == BinChunk)
	{
		const int64 Available = static_cast<int64>(Bytes.Num()) - BinHeader - 8;
		const int64 Length = FMath::Min<int64>(ReadUInt32LE(Bytes, BinHeader), Available);
		Out.Bin.Append(Bytes.GetData() + BinHeader + 8, static_cast<int32>(Length));
	}
	return true;
}

TArray<uint8> TessaronAssetGen::WriteGlbChunks(const TSharedPtr<FJsonObject>& Json, const TArray<uint8>& Bin)
{
	const FString Text = FTessaronJsonUtils::Serialize(Json);
	FTCHARToUTF8 Utf8(*Text);
	TArray<uint8> JsonBytes(reinterpret_cast<const uint8*>(Utf8.Get()), Utf8.Length());
	while (JsonBytes.Num() % 4 != 0)
	{
		JsonBytes.Add(' ');
	}
	TArray<uint8> BinBytes = Bin;
	TessaronGlbSanitizerLocal::PadWithZeros(BinBytes);
	TArray<uint8> Out;
	const int64 Total = 20 + int64(JsonBytes.Num()) + (BinBytes.Num() > 0 ? 8 + int64(BinBytes.Num()) : 0);
	Out.Reserve(static_cast<int32>(FMath::Min<int64>(Total, MAX_int32)));
	AppendUInt32LE(Out, TessaronGlbSanitizerLocal::GlbMagic);
	AppendUInt32LE(Out, 2);
	AppendUInt32LE(Out, static_cast<uint32>(Total));
	AppendUInt32LE(Out, static_cast<uint32>(JsonBytes.Num()));
	AppendUInt32LE(Out, TessaronGlbSanitizerLocal::JsonChunk);
	Out.Append(JsonBytes);
	if (BinBytes.Num() > 0)
	{
		AppendUInt32LE(Out, static_cast<uint32>(BinBytes.Num()));
		AppendUInt32LE(Out, TessaronGlbSanitizerLocal::BinChunk);
		Out.Append(BinBytes);
	}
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
	FGlbChunks Glb;
	if (!ReadGlbChunks(Bytes, Glb))
	{
		return !Glb.bIsGlb;
	}
	Bytes.Empty();
	const TSharedPtr<FJsonObject>& Json = Glb.Json;
	if (!ListsString(Json, TEXT("extensionsRequired"), WebpExtension) && !ListsString(Json, TEXT("extensionsUsed"), WebpExtension))
	{
		return true;
	}

	TArray<uint8>& Bin = Glb.Bin;
	const TArray<TSharedPtr<FJsonValue>>* ImagesField = nullptr;
	TArray<TSharedPtr<FJsonValue>> Images = Json->TryGetArrayField(TEXT("images"), ImagesField) ? *ImagesField : TArray<TSharedPtr<FJsonValue>>();
	const TArray<TSharedPtr<FJsonValue>>* ViewsField = nullptr;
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
			ReadInteger(View, TEXT("byteOffset"), Offset);
			ReadInteger(View, TEXT("byteLength"), Length);
		}
		if (!View || Offset < 0 || Length < 1 || Offset + Length > static_cast<int64>(Bin.Num()))
		{
			++Failed;
			continue;
		}
		const TArray<uint8> Webp(Bin.GetData() + Offset, static_cast<int32>(Length));
		const TArray<uint8> Png = ConvertWebpToPng(Webp);
		if (Png.Num() == 0)
		{
			++Failed;
			continue;
		}
		PadWithZeros(Bin);
		TSharedPtr<FJsonObject> NewView = MakeShared<FJsonObject>();
		NewView->SetNumberField(TEXT("buffer"), 0);
		NewView->SetNumberField(TEXT("byteOffset"), Bin.Num());
		NewView->SetNumberField(TEXT("byteLength"), Png.Num());
		Views.Add(MakeShared<FJsonValueObject>(NewView));
		Bin.Append(Png);
		Image->SetNumberField(TEXT("bufferView"), Views.Num() - 1);
		Image->SetStringField(TEXT("mimeType"), TEXT("image/png"));
		++Converted;
	}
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
			const bool bHasSource = ReadInteger(*Webp, TEXT("source"), Source);
			(*Extensions)->RemoveField(WebpExtension);
			if ((*Extensions)->Values.Num() == 0)
			{
				Texture->RemoveField(TEXT("extensions"));
			}
			if (bHasSource && !Texture->HasField(TEXT("source")))
			{
				Texture->SetNumberField(TEXT("source"), static_cast<double>(Source));
			}
		}
	}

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
	RemoveStringFromArrayField(Json, TEXT("extensionsRequired"), WebpExtension);
	RemoveStringFromArrayField(Json, TEXT("extensionsUsed"), WebpExtension);

	const TArray<TSharedPtr<FJsonValue>>* Buffers = nullptr;
	if (Json->TryGetArrayField(TEXT("buffers"), Buffers) && Buffers->Num() > 0 && (*Buffers)[0].IsValid() && (*Buffers)[0]->Type == EJson::Object)
	{
		(*Buffers)[0]->AsObject()->SetNumberField(TEXT("byteLength"), Bin.Num());
	}

	// Written beside the file and renamed over it: a save that breaks off leaves the original whole.
	if (!SaveBytesReplacing(WriteGlbChunks(Json, Bin), Path))
	{
		return false;
	}
	OutNote = Failed > 0
		? FString::Printf(TEXT("%d WebP texture(s) could not be converted to PNG on this host — imported without textures."), Failed)
		: FString::Printf(TEXT("Converted %d WebP texture(s) to PNG (UE can't import EXT_texture_webp)."), Converted);
	return true;
}

TArray<uint8> TessaronAssetGen::ConvertWebpToPng(const TArray<uint8>& WebpBytes)
{
	using namespace TessaronGlbSanitizerLocal;
	TArray<uint8> Png;
	const FString Folder = FPaths::ConvertRelativePathToFull(FPaths::ProjectIntermediateDir() / TEXT("TessaronAssetGen") / TEXT("webp"));
	IFileManager::Get().MakeDirectory(*Folder, true);
	const FString Stem = Folder / FGuid::NewGuid().ToString(EGuidFormats::Digits);
	const FString WebpPath = Stem + TEXT(".webp");
	const FString PngPath = Stem + TEXT(".png");
	// The script travels inside double quotes: a folder name holding one could not be passed intact.
	if (Folder.Contains(TEXT("\"")) || !FFileHelper::SaveArrayToFile(WebpBytes, *WebpPath))
	{
		return Png;
	}
	const FString Script = FString::Printf(
		TEXT("Add-Type -AssemblyName PresentationCore; $s=[IO.File]::OpenRead(%s); $d=[Windows.Media.Imaging.BitmapDecoder]::Create($s,'None','OnLoad'); ")
		TEXT("$e=New-Object Windows.Media.Imaging.PngBitmapEncoder; $e.Frames.Add($d.Frames[0]); $o=[IO.File]::Create(%s); $e.Save($o); $o.Close(); $s.Close()"),
		*PowerShellLiteral(WebpPath), *PowerShellLiteral(PngPath));
	if (RunConversion(FString::Printf(TEXT("-NoProfile -Command \"%s\""), *Script)) == 0)
	{
		FFileHelper::LoadFileToArray(Png, *PngPath);
	}
	DeleteQuietly(WebpPath);
	DeleteQuietly(PngPath);
	return Png;
}

FString TessaronAssetGen::MakeDataUri(const FString& Path)
{
	TArray<uint8> Bytes;
	if (!FFileHelper::LoadFileToArray(Bytes, *Path) || Bytes.Num() == 0)
	{
		return FString();
	}
	const FString Extension = FPaths::GetExtension(Path).ToLower();
	const bool bModel = Extension == TEXT("glb") || Extension == TEXT("gltf") || Extension == TEXT("fbx") || Extension == TEXT("obj") || Extension == TEXT("stl");
	const FString ContentType = bModel ? FString(TEXT("application/octet-stream")) : FalHttp::MimeTypeForFile(Path);
	return FString::Printf(TEXT("data:%s;base64,%s"), *ContentType, *FBase64::Encode(Bytes.GetData(), Bytes.Num()));
}
