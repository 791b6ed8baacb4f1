#include "ImportActions.h"

#include "AssetRegistry/AssetRegistryModule.h"
#include "EditorAssetLibrary.h"
#include "Engine/Texture2D.h"
#include "Misc/Base64.h"
#include "Misc/PackageName.h"
#include "Sound/SoundWave.h"
#include "StandIn/MediaFiles.h"
#include "TessaronJsonUtils.h"
#include "TessaronParamSchema.h"
#include "TessaronToolRegistry.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

namespace StandInEditor
{
	namespace ImportActionsLocal
	{
		const TCHAR* const UiNamespace = TEXT("ui");
		// The actions this file registered (another module's own stay untouched).
		TArray<FString> GRegistered;

		FTessaronActionResult InvalidParams(const FString& Message)
		{
			return FTessaronActionResult::Error(Message, FTessaronJsonUtils::ErrInvalidParams);
		}

		// The package and asset name of a destination: a long package name, or an existing content folder
		// in which the asset gets DefaultName (with a number added until it is free).
		bool ResolveDestination(const TSharedPtr<FJsonObject>& Params, const FString& DefaultName, FString& OutPackage, FString& OutName, FString& OutError)
		{
			FString Destination;
			Params->TryGetStringField(TEXT("destination"), Destination);
			while (Destination.Len() > 1 && Destination.EndsWith(TEXT("/")))
			{
				Destination.LeftChopInline(1);
			}
			if (Destination.IsEmpty())
			{
				OutError = TEXT("Missing or empty required param: destination");
				return false;
			}
			FText Reason;
			if (!FPackageName::IsValidLongPackageName(Destination, false, &Reason))
			{
				OutError = FString::Printf(TEXT("destination is not a valid long package name: %s (%s)"), *Destination, *Reason.ToString());
				return false;
			}
			if (!UEditorAssetLibrary::DoesDirectoryExist(Destination))
			{
				OutPackage = Destination;
				OutName = FPackageName::GetShortName(Destination);
				return true;
			}
			OutName = DefaultName;
			for (int32 Suffix = 1; UEditorAssetLibrary::DoesAssetExist(Destination / OutName); ++Suffix)
			{
				OutName = FString::Printf(TEXT("%s_%d"), *DefaultName, Suffix);
			}
			OutPackage = Destination / OutName;
			return true;
		}

		// A sound that may not replace what is at its destination takes the next free name: "_1", "_2" …
		void TakeFreeName(FString& InOutPackage, FString& InOutName)
		{
			auto IsTaken = [](const FString& PackageName, const FString& Name)
			{
				return StaticFindObject(UObject::StaticClass(), nullptr, *(PackageName + TEXT(".") + Name)) || FindPackage(nullptr, *PackageName)
					|| FPackageName::DoesPackageExist(PackageName);
			};
			const FString BasePackage = InOutPackage;
			const FString BaseName = InOutName;
			for (int32 Suffix = 1; IsTaken(InOutPackage, InOutName); ++Suffix)
			{
				InOutPackage = FString::Printf(TEXT("%s_%d"), *BasePackage, Suffix);
				InOutName = FString::Printf(TEXT("%s_%d"), *BaseName, Suffix);
			}
		}

		bool DecodeBytes(const TSharedPtr<FJsonObject>& Params, TArray<uint8>& OutBytes, FString& OutError)
		{
			FString Encoded;
			Params->TryGetStringField(TEXT("bytes_b64"), Encoded);
			if (Encoded.IsEmpty())
			{
				OutError = TEXT("Missing or empty required param: bytes_b64");
				return false;
			}
			if (!FBase64::Decode(Encoded, OutBytes))
			{
				OutError = TEXT("bytes_b64 is not valid Base64");
				return false;
			}
			return true;
		}

		// The asset at the package: a new one, or the existing one when it may be replaced.
		template <typename TAsset>
		TAsset* MakeAsset(const FString& PackageName, const FString& Name, bool bReplace, FString& OutError)
		{
			const FString ObjectPath = PackageName + TEXT(".") + Name;
			UObject* Existing = StaticFindObject(UObject::StaticClass(), nullptr, *ObjectPath);
			if (!Existing && FPackageName::DoesPackageExist(PackageName))
			{
				Existing = LoadObject<UObject>(nullptr, *ObjectPath);
			}
			if (!Existing && (FindPackage(nullptr, *PackageName) || FPackageName::DoesPackageExist(PackageName)))
			{
				OutError = FString::Printf(TEXT("%s already holds a package without an asset named %s"), *PackageName, *Name);
				return nullptr;
			}
			if (Existing)
			{
				TAsset* Asset = Cast<TAsset>(Existing);
				if (!Asset)
				{
					OutError = FString::Printf(TEXT("%s is a %s, not a %s"), *PackageName, *Existing->GetClass()->GetName(), *TAsset::StaticClass()->GetName());
					return nullptr;
				}
				if (!bReplace)
				{
					OutError = FString::Printf(TEXT("An asset already exists at %s; pass replace_existing to overwrite it"), *PackageName);
					return nullptr;
				}
				Asset->Modify();
				return Asset;
			}
			TAsset* Asset = NewObject<TAsset>(CreatePackage(*PackageName), FName(*Name), (EObjectFlags)(RF_Public | RF_Standalone | RF_Transactional));
			if (!Asset)
			{
				OutError = FString::Printf(TEXT("could not create %s"), *ObjectPath);
				return nullptr;
			}
			FAssetRegistryModule::AssetCreated(Asset);
			return Asset;
		}

		// A format hint names the format the bytes must have; the bytes decide when there is none.
		bool CheckHint(const TSharedPtr<FJsonObject>& Params, const TArray<FString>& Known, const FString& Actual, FString& OutError)
		{
			FString Hint;
			Params->TryGetStringField(TEXT("format_hint"), Hint);
			Hint = Hint.ToLower();
			if (Hint == TEXT("jpeg"))
			{
				Hint = TEXT("jpg");
			}
			if (Hint.IsEmpty())
			{
				return true;
			}
			if (!Known.Contains(Hint))
			{
				OutError = FString::Printf(TEXT("format_hint must be one of %s"), *FString::Join(Known, TEXT(" | ")));
				return false;
			}
			if (Hint != Actual)
			{
				OutError = FString::Printf(TEXT("format_hint is %s but the bytes are %s"), *Hint, *Actual);
				return false;
			}
			return true;
		}

		TSharedPtr<FJsonObject> Settings(const TSharedPtr<FJsonObject>& Params)
		{
			const TSharedPtr<FJsonObject>* Object = nullptr;
			return Params->TryGetObjectField(TEXT("settings"), Object) && Object->IsValid() ? *Object : MakeShared<FJsonObject>();
		}

		// The asset on disk when the caller asks for it; otherwise its package is left dirty for the user to save.
		bool SaveIfAsked(const TSharedPtr<FJsonObject>& Params, UObject& Asset, FString& OutError)
		{
			bool bSave = false;
			Params->TryGetBoolField(TEXT("save"), bSave);
			if (bSave && !UEditorAssetLibrary::SaveLoadedAsset(&Asset, false))
			{
				OutError = FString::Printf(TEXT("could not save %s"), *Asset.GetOutermost()->GetName());
				return false;
			}
			return true;
		}

		TSharedPtr<FJsonObject> AssetReply(const UObject& Asset)
		{
			TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
			Reply->SetStringField(TEXT("asset_path"), Asset.GetOutermost()->GetName());
			Reply->SetStringField(TEXT("object_path"), Asset.GetPathName());
			return Reply;
		}

		FTessaronActionResult ImportTexture(const TSharedPtr<FJsonObject>& Params)
		{
			FString Error;
			TArray<uint8> Bytes;
			if (!DecodeBytes(Params, Bytes, Error))
			{
				return InvalidParams(Error);
			}
			StandIn::FImageFileInfo Info;
			if (!StandIn::ReadImageFile(Bytes, Info, Error))
			{
				return InvalidParams(FString::Printf(TEXT("only PNG and JPEG images can be imported: %s"), *Error));
			}
			const FString Format = Info.Format == ETextureSourceCompressionFormat::TSCF_PNG ? TEXT("png") : TEXT("jpg");
			if (!CheckHint(Params, {TEXT("png"), TEXT("jpg")}, Format, Error))
			{
				return InvalidParams(Error);
			}
			const TSharedPtr<FJsonObject> ImportSettings = Settings(Params);
			TEnumAsByte<TextureCompressionSettings> Compression = TC_Default;
			FString CompressionName;
			if (ImportSettings->TryGetStringField(TEXT("compression_settings"), CompressionName))
			{
				const int64 Value = StaticEnum<TextureCompressionSettings>()->GetValueByNameString(CompressionName);
				if (Value == INDEX_NONE)
				{
					return InvalidParams(FString::Printf(TEXT("settings.compression_settings: unknown value %s"), *CompressionName));
				}
				Compression = TextureCompressionSettings(Value);
			}
			bool bSrgb = true;
			ImportSettings->TryGetBoolField(TEXT("srgb"), bSrgb);
			bool bReplace = false;
			Params->TryGetBoolField(TEXT("replace_existing"), bReplace);

			FString PackageName;
			FString Name;
			if (!ResolveDestination(Params, TEXT("T_Imported"), PackageName, Name, Error))
			{
				return InvalidParams(Error);
			}
			UTexture2D* Texture = MakeAsset<UTexture2D>(PackageName, Name, bReplace, Error);
			if (!Texture)
			{
				return FTessaronActionResult::Error(Error, FTessaronJsonUtils::ErrInternalError);
			}
			Texture->Source.SetStandInFile(MoveTemp(Bytes), Info.Format, Info.Width, Info.Height);
			Texture->CompressionSettings = Compression;
			Texture->SRGB = bSrgb;
			Texture->MarkPackageDirty();
			if (!SaveIfAsked(Params, *Texture, Error))
			{
				return FTessaronActionResult::Error(Error, FTessaronJsonUtils::ErrInternalError);
			}
			TSharedPtr<FJsonObject> Reply = AssetReply(*Texture);
			Reply->SetNumberField(TEXT("width"), Info.Width);
			Reply->SetNumberField(TEXT("height"), Info.Height);
			Reply->SetStringField(TEXT("format"), Format);
			return FTessaronActionResult::Success(Reply);
		}

		FTessaronActionResult ImportSound(const TSharedPtr<FJsonObject>& Params)
		{
			FString Error;
			TArray<uint8> Bytes;
			if (!DecodeBytes(Params, Bytes, Error))
			{
				return InvalidParams(Error);
			}
			StandIn::FSoundFileInfo Info;
			if (!StandIn::ReadSoundFile(Bytes, Info, Error))
			{
				return InvalidParams(FString::Printf(TEXT("only WAV, MP3, Ogg and FLAC files can be imported: %s"), *Error));
			}
			if (!CheckHint(Params, {TEXT("wav"), TEXT("mp3"), TEXT("ogg"), TEXT("flac")}, Info.Format, Error))
			{
				return InvalidParams(Error);
			}
			bool bLoop = false;
			Settings(Params)->TryGetBoolField(TEXT("loop"), bLoop);
			bool bReplace = false;
			Params->TryGetBoolField(TEXT("replace_existing"), bReplace);

			FString PackageName;
			FString Name;
			if (!ResolveDestination(Params, TEXT("S_Imported"), PackageName, Name, Error))
			{
				return InvalidParams(Error);
			}
			if (!bReplace)
			{
				TakeFreeName(PackageName, Name);
			}
			USoundWave* Sound = MakeAsset<USoundWave>(PackageName, Name, bReplace, Error);
			if (!Sound)
			{
				return FTessaronActionResult::Error(Error, FTessaronJsonUtils::ErrInternalError);
			}
			Sound->SetStandInFile(MoveTemp(Bytes), Info.Format);
			Sound->bLooping = bLoop;
			Sound->NumChannels = Info.NumChannels;
			Sound->SampleRate = Info.SampleRate;
			Sound->Duration = float(Info.Duration);
			Sound->MarkPackageDirty();
			if (!SaveIfAsked(Params, *Sound, Error))
			{
				return FTessaronActionResult::Error(Error, FTessaronJsonUtils::ErrInternalError);
			}
			TSharedPtr<FJsonObject> Reply = AssetReply(*Sound);
			Reply->SetStringField(TEXT("format"), Info.Format);
			Reply->SetNumberField(TEXT("duration_seconds"), Info.Duration);
			Reply->SetNumberField(TEXT("sample_rate"), Info.SampleRate);
			Reply->SetNumberField(TEXT("num_channels"), Info.NumChannels);
			Reply->SetBoolField(TEXT("looping"), bLoop);
			return FTessaronActionResult::Success(Reply);
		}

		void AddCommonParams(TSharedPtr<FJsonObject>& Schema, const TCHAR* Formats)
		{
			Tessaron::AddSchemaParam(Schema, TEXT("destination"), TEXT("string"), TEXT("Long package name of the new asset, or an existing content folder to import into."), true);
			Tessaron::AddSchemaParam(Schema, TEXT("bytes_b64"), TEXT("string"), TEXT("The file, Base64."), true);
			Tessaron::AddSchemaParam(Schema, TEXT("format_hint"), TEXT("string"), Formats, false);
			Tessaron::AddSchemaParam(Schema, TEXT("settings"), TEXT("object"), TEXT("Import settings."), false);
			Tessaron::AddSchemaParam(Schema, TEXT("replace_existing"), TEXT("boolean"), TEXT("Overwrite an asset of the same type at the destination."), false);
			Tessaron::AddSchemaParam(Schema, TEXT("save"), TEXT("boolean"), TEXT("Save the new asset's package at once (default false: left unsaved)."), false);
		}
	}

	void RegisterImportActions()
	{
		using namespace ImportActionsLocal;
		FTessaronToolRegistry& Registry = FTessaronToolRegistry::Get();
		if (!Registry.HasAction(UiNamespace, TEXT("import_texture_from_bytes")))
		{
			TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
			AddCommonParams(Schema, TEXT("png | jpg (checked against the bytes)."));
			Registry.RegisterAction(UiNamespace, TEXT("import_texture_from_bytes"),
				TEXT("Import a PNG or JPEG image given as Base64 bytes as a Texture2D asset (settings: compression_settings, srgb)."),
				FTessaronActionHandler::CreateStatic(&ImportTexture), Schema, FString());
			GRegistered.Add(TEXT("import_texture_from_bytes"));
		}
		if (!Registry.HasAction(UiNamespace, TEXT("import_sound_from_bytes")))
		{
			TSharedPtr<FJsonObject> Schema = MakeShared<FJsonObject>();
			AddCommonParams(Schema, TEXT("wav | mp3 | ogg | flac (checked against the bytes)."));
			Registry.RegisterAction(UiNamespace, TEXT("import_sound_from_bytes"),
				TEXT("Import a WAV, MP3, Ogg or FLAC file given as Base64 bytes as a SoundWave asset (settings: loop)."),
				FTessaronActionHandler::CreateStatic(&ImportSound), Schema, FString());
			GRegistered.Add(TEXT("import_sound_from_bytes"));
		}
	}

	void UnregisterImportActions()
	{
		using namespace ImportActionsLocal;
		for (const FString& Action : GRegistered)
		{
			FTessaronToolRegistry::Get().UnregisterAction(UiNamespace, Action);
		}
		GRegistered.Reset();
	}
}
