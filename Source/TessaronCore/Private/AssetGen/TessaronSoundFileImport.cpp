/*
 * Imports a sound file as a SoundWave asset and answers with a JSON reply that describes it. The
 * plain import checks the format and the target, then leaves the sound dirty in memory, unsaved.
 * The saving import wraps it: it waits for its turn, settles the target package, keeps that
 * package's earlier state, imports and saves. If the import or the save fails, the kept state is
 * put back before the caller hears of it.
 */
#include "AssetGen/TessaronSoundFileImport.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "AssetGen/TessaronImportTask.h"
#include "AssetGen/TessaronPackageBackup.h"
#include "Misc/PackageName.h"
#include "Misc/Paths.h"
#include "Registry/TessaronJobFinish.h"
#include "Sound/SoundWave.h"
#include "TessaronJsonUtils.h"
#include "UObject/Package.h"
#include "UObject/UObjectGlobals.h"

namespace TessaronSoundFileImportLocal
{
	FTessaronActionResult Refuse(const FString& Message)
	{
		return FTessaronActionResult::Error(Message, FTessaronJsonUtils::ErrInternalError);
	}

	// What a replacing import may import over: nothing, or a sound wave of the package's own name. A package
	// that holds something else keeps it.
	bool CheckReplaceTarget(const FString& Package, FString& OutError)
	{
		// An asset is looked up under its package's short name: /Game/Audio/Rain becomes
		// /Game/Audio/Rain.Rain.
		const FString ObjectPath = Package + TEXT(".") + FPackageName::GetShortName(Package);
		UObject* Existing = StaticFindObject(UObject::StaticClass(), nullptr, *ObjectPath);
		const bool bPackageExists = FindPackage(nullptr, *Package) != nullptr || FPackageName::DoesPackageExist(Package);
		if (!Existing && bPackageExists)
		{
			// The package may be on disk but not loaded, so the object must be loaded before its
			// class can be judged.
			Existing = LoadObject<UObject>(nullptr, *ObjectPath, nullptr, LOAD_NoWarn | LOAD_Quiet);
		}
		if (!Existing)
		{
			if (bPackageExists)
			{
				OutError = FString::Printf(TEXT("%s already holds a package without an asset named %s"), *Package, *FPackageName::GetShortName(Package));
				return false;
			}
			return true;
		}
		if (!Existing->IsA<USoundWave>())
		{
			OutError = FString::Printf(TEXT("%s is a %s, not a SoundWave"), *Package, *Existing->GetClass()->GetName());
			return false;
		}
		return true;
	}
}

// Format is the bare extension in either case: "WAV" passes, ".wav" does not.
bool TessaronAssetGen::IsImportableSoundFormat(const FString& Format)
{
	for (const TCHAR* Known : {TEXT("wav"), TEXT("mp3"), TEXT("ogg"), TEXT("flac")})
	{
		if (Format.Equals(Known, ESearchCase::IgnoreCase))
		{
			return true;
		}
	}
	return false;
}

FTessaronActionResult TessaronAssetGen::ImportSoundFile(const FString& File, const FString& Package, bool bLoop, bool bReplaceExisting)
{
	using namespace TessaronSoundFileImportLocal;
	const FString Format = FPaths::GetExtension(File).ToLower();
	if (!IsImportableSoundFormat(Format))
	{
		return Refuse(FString::Printf(TEXT("%s is no sound file the import reads (wav, mp3, ogg, flac)"), *File));
	}
	FString Target = Package;
	FString Error;
	if (!bReplaceExisting)
	{
		Target = FreeAssetPackage(Package);
	}
	else if (!CheckReplaceTarget(Package, Error))
	{
		return Refuse(Error);
	}
	USoundWave* Sound = nullptr;
	for (UObject* Object : ImportFileUnattended(File, Target, bReplaceExisting))
	{
		// Keeps the first sound wave among the imported objects and passes over the rest.
		Sound = Sound ? Sound : Cast<USoundWave>(Object);
	}
	if (!Sound)
	{
		return Refuse(FString::Printf(TEXT("the audio file %s could not be imported as a sound (its bytes are not the %s its name says, or it is damaged)"),
			*File, *Format));
	}
	Sound->bLooping = bLoop;
	// The loop flag is set after the import, so the package is marked as changed for a later save
	// to write it.
	Sound->MarkPackageDirty();
	TSharedPtr<FJsonObject> Reply = MakeShared<FJsonObject>();
	// The package name, without the object part; ImportSoundFileAndSave reads this field to know
	// what to save.
	Reply->SetStringField(TEXT("asset_path"), Sound->GetOutermost()->GetName());
	Reply->SetStringField(TEXT("object_path"), Sound->GetPathName());
	Reply->SetStringField(TEXT("format"), Format);
	Reply->SetNumberField(TEXT("duration_seconds"), Sound->GetDuration());
	Reply->SetNumberField(TEXT("sample_rate"), Sound->GetImportedSampleRate());
	Reply->SetNumberField(TEXT("num_channels"), Sound->NumChannels);
	Reply->SetBoolField(TEXT("looping"), bLoop);
	return FTessaronActionResult::Success(Reply);
}

void TessaronAssetGen::ImportSoundFileAndSave(const FString& File, const FString& Package, bool bLoop, bool bReplaceExisting,
	TFunction<void(const FTessaronActionResult&)> OnDone)
{
	FTessaronPackageBackup::Begin([File, Package, bLoop, bReplaceExisting, OnDone = MoveTemp(OnDone)](FTessaronPackageBackup Backup) mutable
	{
		// The package the sound lands in is the one kept: a sound that took the next free name and cannot be
		// saved is taken away again, not left in memory for a later save of all to write. Chosen in its turn,
		// so an import of the same name just before has taken its own.
		const FString Target = bReplaceExisting ? Package : FreeAssetPackage(Package);
		// Backup is captured by value to hold the import's turn: were its last copy gone earlier,
		// the next import could start before this one has saved or put back.
		Backup.Keep({ Target }, [Backup, File, Target, bLoop, bReplaceExisting, OnDone = MoveTemp(OnDone)]() mutable
		{
			FTessaronActionResult Imported = ImportSoundFile(File, Target, bLoop, bReplaceExisting);
			if (Imported.bSuccess)
			{
				const TArray<FString> Unsaved = TessaronJobFinish::SaveAndCheck({ Imported.Result->GetStringField(TEXT("asset_path")) });
				if (Unsaved.IsEmpty())
				{
					OnDone(Imported);
					return;
				}
				Imported = TessaronSoundFileImportLocal::Refuse(TessaronJobFinish::DescribeUnsaved(Unsaved));
			}
			// Reached by a refused import as well as a failed save, since either may leave a
			// changed or new package behind.
			Backup.PutBack(Imported.ErrorMessage, [Imported, OnDone = MoveTemp(OnDone)](const FString& Error) mutable
			{
				FTessaronActionResult Failed = Imported;
				// The put-back hands back the first message, with whatever could not be restored
				// added to it.
				Failed.ErrorMessage = Error;
				OnDone(Failed);
			});
		});
	});
}
