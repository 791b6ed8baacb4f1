#include "AssetImport/Providers/GltfAlphaMerge.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetImport/Providers/ImportProviderFiles.h"
#include "ImageCore.h"
#include "ImageUtils.h"
#include "Misc/FileHelper.h"
#include "Misc/Paths.h"
#include "Serialization/JsonReader.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"

namespace GltfAlphaMergeLocal
{
	// Index Value into an array of Count, or -1 when it is not a whole number in range.
	int32 IndexInto(const TSharedPtr<FJsonObject>& Object, const TCHAR* Field, int32 Count)
	{
		double Number = 0.0;
		if (!Object.IsValid() || !Object->TryGetNumberField(Field, Number) || !(Number >= 0.0) || Number >= Count)
		{
			return -1;
		}
		return static_cast<int32>(Number);
	}

	const TSharedPtr<FJsonObject>* ObjectAt(const TArray<TSharedPtr<FJsonValue>>& Array, int32 Index)
	{
		const TSharedPtr<FJsonObject>* Object = nullptr;
		if (Index < 0 || Index >= Array.Num() || !Array[Index].IsValid() || !Array[Index]->TryGetObject(Object) || !Object || !Object->IsValid())
		{
			return nullptr;
		}
		return Object;
	}

	EGammaSpace GammaFor(const FImage& Image)
	{
		return (Image.Format == ERawImageFormat::G8 || Image.Format == ERawImageFormat::BGRA8) ? Image.GammaSpace : EGammaSpace::Linear;
	}
}

namespace GltfAlphaMerge
{
	int32 FindAlphaTargetImage(const TSharedPtr<FJsonObject>& Gltf, FString& OutReason)
	{
		using namespace GltfAlphaMergeLocal;
		const TArray<TSharedPtr<FJsonValue>>* Materials = nullptr;
		const TArray<TSharedPtr<FJsonValue>>* Textures = nullptr;
		const TArray<TSharedPtr<FJsonValue>>* Images = nullptr;
		if (!Gltf.IsValid() || !Gltf->TryGetArrayField(TEXT("materials"), Materials) || !Gltf->TryGetArrayField(TEXT("textures"), Textures)
			|| !Gltf->TryGetArrayField(TEXT("images"), Images))
		{
			OutReason = TEXT("glTF has no materials/textures/images arrays");
			return -1;
		}
		TArray<int32> Candidates;
		for (int32 MaterialIndex = 0; MaterialIndex < Materials->Num(); ++MaterialIndex)
		{
			const TSharedPtr<FJsonObject>* Material = ObjectAt(*Materials, MaterialIndex);
			if (!Material)
			{
				continue;
			}
			FString AlphaMode = TEXT("OPAQUE");
			(*Material)->TryGetStringField(TEXT("alphaMode"), AlphaMode);
			if (AlphaMode.Equals(TEXT("OPAQUE"), ESearchCase::IgnoreCase))
			{
				continue;
			}
			const TSharedPtr<FJsonObject>* Pbr = nullptr;
			const TSharedPtr<FJsonObject>* BaseColor = nullptr;
			if (!(*Material)->TryGetObjectField(TEXT("pbrMetallicRoughness"), Pbr) || !Pbr
				|| !(*Pbr)->TryGetObjectField(TEXT("baseColorTexture"), BaseColor) || !BaseColor)
			{
				continue;
			}
			const int32 TextureIndex = IndexInto(*BaseColor, TEXT("index"), Textures->Num());
			const TSharedPtr<FJsonObject>* Texture = ObjectAt(*Textures, TextureIndex);
			const int32 ImageIndex = Texture ? IndexInto(*Texture, TEXT("source"), Images->Num()) : -1;
			if (ImageIndex >= 0)
			{
				Candidates.AddUnique(ImageIndex);
			}
		}
		if (Candidates.Num() > 1)
		{
			TArray<int32> Named;
			for (const int32 Candidate : Candidates)
			{
				const TSharedPtr<FJsonObject>* Image = ObjectAt(*Images, Candidate);
				FString Name;
				if (Image && (*Image)->TryGetStringField(TEXT("name"), Name) && Name.Contains(TEXT("alpha"), ESearchCase::IgnoreCase))
				{
					Named.Add(Candidate);
				}
			}
			if (Named.Num() == 1)
			{
				Candidates = Named;
			}
		}
		if (Candidates.Num() == 1)
		{
			return Candidates[0];
		}
		OutReason = Candidates.Num() > 1
			? FString::Printf(TEXT("%d MASK/BLEND materials use different base-color images; cannot tell which one the Alpha map belongs to"), Candidates.Num())
			: FString(TEXT("no MASK/BLEND material with a baseColorTexture in the glTF"));
		return -1;
	}

	bool MergeAlphaIntoGltf(const FString& GltfPath, const TArray<uint8>& AlphaBytes, const FString& ModelTier, FString& OutMessage)
	{
		using namespace GltfAlphaMergeLocal;
		FString Text;
		if (!FFileHelper::LoadFileToString(Text, *GltfPath))
		{
			OutMessage = FString::Printf(TEXT("Alpha merge: cannot read %s."), *GltfPath);
			return false;
		}
		TSharedPtr<FJsonObject> Gltf;
		if (!FJsonSerializer::Deserialize(TJsonReaderFactory<>::Create(Text), Gltf) || !Gltf.IsValid())
		{
			OutMessage = FString::Printf(TEXT("Alpha merge: %s is not valid JSON."), *GltfPath);
			return false;
		}
		FString Reason;
		const int32 Index = FindAlphaTargetImage(Gltf, Reason);
		if (Index < 0)
		{
			OutMessage = FString::Printf(TEXT("Alpha merge skipped: %s."), *Reason);
			return false;
		}
		const TArray<TSharedPtr<FJsonValue>>& Images = Gltf->GetArrayField(TEXT("images"));
		const TSharedPtr<FJsonObject>* Image = ObjectAt(Images, Index);
		FString Uri;
		if (!Image || !(*Image)->TryGetStringField(TEXT("uri"), Uri) || Uri.IsEmpty() || Uri.StartsWith(TEXT("data:"), ESearchCase::IgnoreCase)
			|| Uri.Contains(TEXT("://")) || !FPaths::IsRelative(Uri))
		{
			OutMessage = FString::Printf(
				TEXT("Alpha merge skipped: base-color image %d is not a relative file URI (embedded or bufferView images are not handled)."), Index);
			return false;
		}
		// The URI is read and written beside the glTF: it must not lead out of that folder.
		if (!TessaronImportProviderFiles::IsConfinedFileName(Uri))
		{
			OutMessage = FString::Printf(TEXT("Alpha merge skipped: base-color image %d URI '%s' leads outside the glTF's folder."), Index, *Uri);
			return false;
		}
		const FString Folder = FPaths::GetPath(GltfPath);
		TArray<uint8> DiffuseBytes;
		if (!FFileHelper::LoadFileToArray(DiffuseBytes, *FPaths::Combine(Folder, Uri)))
		{
			OutMessage = FString::Printf(TEXT("Alpha merge: diffuse '%s' not found beside the glTF."), *Uri);
			return false;
		}
		FImage Diffuse;
		if (!FImageUtils::DecompressImage(DiffuseBytes.GetData(), DiffuseBytes.Num(), Diffuse))
		{
			OutMessage = FString::Printf(TEXT("Alpha merge: cannot decode diffuse '%s'."), *Uri);
			return false;
		}
		FImage Alpha;
		if (!FImageUtils::DecompressImage(AlphaBytes.GetData(), AlphaBytes.Num(), Alpha))
		{
			OutMessage = TEXT("Alpha merge: cannot decode the Alpha map.");
			return false;
		}
		Diffuse.ChangeFormat(ERawImageFormat::BGRA8, GammaFor(Diffuse));
		Alpha.ChangeFormat(ERawImageFormat::G8, GammaFor(Alpha));
		if (Alpha.SizeX != Diffuse.SizeX || Alpha.SizeY != Diffuse.SizeY)
		{
			FImage Resized;
			Alpha.ResizeTo(Resized, Diffuse.SizeX, Diffuse.SizeY, ERawImageFormat::G8, Alpha.GammaSpace);
			Alpha = MoveTemp(Resized);
		}
		const int64 PixelCount = Alpha.RawData.Num();
		if (Diffuse.RawData.Num() / 4 != PixelCount)
		{
			OutMessage = TEXT("Alpha merge: pixel count mismatch after resize.");
			return false;
		}
		for (int64 Pixel = 0; Pixel < PixelCount; ++Pixel)
		{
			Diffuse.RawData[4 * Pixel + 3] = Alpha.RawData[Pixel];
		}
		TArray64<uint8> Png;
		if (!FImageUtils::CompressImage(Png, TEXT(".png"), Diffuse, 0))
		{
			OutMessage = TEXT("Alpha merge: PNG encode failed.");
			return false;
		}

		const FString Suffix = TEXT("_") + ModelTier;
		FString BaseName = FPaths::GetBaseFilename(Uri);
		if (!ModelTier.IsEmpty() && BaseName.EndsWith(Suffix, ESearchCase::IgnoreCase))
		{
			BaseName = BaseName.LeftChop(Suffix.Len()) + TEXT("_alpha") + BaseName.Right(Suffix.Len());
		}
		else
		{
			BaseName += TEXT("_alpha");
		}
		int32 Slash = INDEX_NONE;
		const FString UriFolder = Uri.FindLastChar(TEXT('/'), Slash) ? Uri.Left(Slash) : FString();
		const FString NewUri = UriFolder.IsEmpty() ? BaseName + TEXT(".png") : UriFolder + TEXT("/") + BaseName + TEXT(".png");
		const FString NewPath = FPaths::Combine(Folder, NewUri);
		TArray<uint8> PngBytes;
		PngBytes.Append(Png.GetData(), static_cast<int32>(Png.Num()));
		if (!TessaronAssetGen::SaveBytesReplacing(PngBytes, NewPath))
		{
			OutMessage = FString::Printf(TEXT("Alpha merge: cannot write %s."), *NewPath);
			return false;
		}

		(*Image)->SetStringField(TEXT("uri"), NewUri);
		(*Image)->SetStringField(TEXT("mimeType"), TEXT("image/png"));
		FString Rewritten;
		const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Rewritten);
		bool bSaved = FJsonSerializer::Serialize(Gltf.ToSharedRef(), Writer);
		if (bSaved)
		{
			const FTCHARToUTF8 Utf8(*Rewritten, Rewritten.Len());
			TArray<uint8> Bytes;
			Bytes.Append(reinterpret_cast<const uint8*>(Utf8.Get()), Utf8.Length());
			bSaved = TessaronAssetGen::SaveBytesReplacing(Bytes, GltfPath);
		}
		if (!bSaved)
		{
			OutMessage = FString::Printf(TEXT("Alpha merge: cannot rewrite %s."), *GltfPath);
			return false;
		}
		OutMessage = FString::Printf(TEXT("merged Alpha map into '%s' (%dx%d) → '%s'."), *Uri, Diffuse.SizeX, Diffuse.SizeY, *NewUri);
		return true;
	}
}
