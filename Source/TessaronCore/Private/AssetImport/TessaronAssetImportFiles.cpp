#include "AssetImport/TessaronAssetImportInternal.h"

#include "AssetGen/TessaronAssetGenFiles.h"
#include "HAL/FileManager.h"
#include "HttpModule.h"
#include "Interfaces/IHttpResponse.h"
#include "Misc/Paths.h"
#include "Net/TessaronHttpDownload.h"
#include "Serialization/JsonSerializer.h"
#include "Serialization/JsonWriter.h"
#include "TessaronZipArchive.h"

namespace TessaronAssetImport
{
	namespace ImportFilesLocal
	{
		const TCHAR* const RecognisedExtensions =
			TEXT(".fbx/.glb/.gltf/.obj (mesh), .png/.jpg/.jpeg/.bmp/.tga/.dds/.exr/.hdr/.psd/.tif/.tiff (texture), .wav/.mp3/.ogg/.flac (audio)");
		const TCHAR* const SettingPath = TEXT("Project Settings → Plugins → Dravik → Asset Import → Quaternius → Max Files Per Pack");
		const TCHAR* const IniSection = TEXT("/Script/TessaronCore.TessaronSettings");
		// Where the settings object keeps its values.
		const TCHAR* const IniFile = TEXT("Config/DefaultDravik.ini");

		// How many of the entries a walk passed over the refusal of a folder with nothing to import names itself.
		constexpr int32 MaxNamedNotRead = 5;

		// Why a walk passed over what it met, and what to do: the folder's files are read where they lie, so a link
		// or a FIFO among them is replaced by what it stands for.
		FString PassedOverReason(const FFolderWalkPassedOver& Entry)
		{
			const TCHAR* const LinkWord = PLATFORM_WINDOWS ? TEXT("symbolic link or junction") : TEXT("symbolic link");
			switch (Entry.Kind)
			{
			case EFolderWalkPassedOver::LinkToFolder:
				return FString::Printf(TEXT("'%s' is a %s to a folder, which the walk does not enter: put a copy of the folder in its place, or import "
											"the folder it leads to by that folder's own path when it lies inside the project"),
					*Entry.Path, LinkWord);
			case EFolderWalkPassedOver::Special:
				return FString::Printf(TEXT("'%s' is a FIFO, socket or device, not a regular file, and is never read: put the file itself in its place"),
					*Entry.Path);
			case EFolderWalkPassedOver::Link:
			default:
				if (!FPaths::FileExists(Entry.Path))
				{
					return FString::Printf(TEXT("'%s' is a %s that leads to nothing: put the file itself in its place"), *Entry.Path, LinkWord);
				}
				return FString::Printf(TEXT("'%s' is a %s, not a regular file, and links in the folder are not followed: put a copy of the file it "
											"leads to in its place"),
					*Entry.Path, LinkWord);
			}
		}

		bool IsOneOf(const FString& Extension, std::initializer_list<const TCHAR*> List)
		{
			for (const TCHAR* Item : List)
			{
				if (Extension.Equals(Item, ESearchCase::IgnoreCase))
				{
					return true;
				}
			}
			return false;
		}
	}

	FString ClassifyImportExtension(const FString& Extension)
	{
		using namespace ImportFilesLocal;
		if (IsOneOf(Extension, { TEXT("fbx"), TEXT("glb"), TEXT("gltf"), TEXT("obj") }))
		{
			return TEXT("mesh");
		}
		if (IsOneOf(Extension, { TEXT("png"), TEXT("jpg"), TEXT("jpeg"), TEXT("bmp"), TEXT("tga"), TEXT("dds"), TEXT("exr"), TEXT("hdr"),
								   TEXT("psd"), TEXT("tif"), TEXT("tiff") }))
		{
			return TEXT("texture");
		}
		if (IsOneOf(Extension, { TEXT("wav"), TEXT("mp3"), TEXT("ogg"), TEXT("flac") }))
		{
			return TEXT("audio");
		}
		return FString();
	}

	bool IsDirectlyImportableExtension(const FString& Extension)
	{
		using namespace ImportFilesLocal;
		return IsOneOf(Extension, { TEXT("glb"), TEXT("gltf"), TEXT("fbx"), TEXT("usdz"), TEXT("usd"), TEXT("usda"), TEXT("obj"), TEXT("vrm"),
									  TEXT("vrma"), TEXT("wav"), TEXT("mp3"), TEXT("ogg"), TEXT("flac") });
	}

	FString MakeUrlStagingDir(const FString& Name)
	{
		const FString Dir = FPaths::ProjectIntermediateDir() / TEXT("TessaronAssetImport") / TEXT("url") / Name;
		if (!IFileManager::Get().DirectoryExists(*Dir))
		{
			IFileManager::Get().MakeDirectory(*Dir, true);
		}
		return Dir;
	}

	FString StripUrlQuery(const FString& Url)
	{
		FString Path = Url;
		int32 Cut = INDEX_NONE;
		if (Path.FindChar(TEXT('?'), Cut))
		{
			Path.LeftInline(Cut);
		}
		if (Path.FindChar(TEXT('#'), Cut))
		{
			Path.LeftInline(Cut);
		}
		return Path;
	}

	FString ExtractUrlExtension(const FString& Url)
	{
		FString Path = StripUrlQuery(Url);
		// Only the path counts: a dot in the host name ("https://cdn.test") is no extension.
		const int32 Scheme = Path.Find(TEXT("://"), ESearchCase::CaseSensitive);
		if (Scheme != INDEX_NONE)
		{
			const int32 PathStart = Path.Find(TEXT("/"), ESearchCase::CaseSensitive, ESearchDir::FromStart, Scheme + 3);
			if (PathStart == INDEX_NONE)
			{
				return FString();
			}
			Path.RightChopInline(PathStart);
		}
		int32 Dot = INDEX_NONE;
		int32 Slash = INDEX_NONE;
		if (!Path.FindLastChar(TEXT('.'), Dot))
		{
			return FString();
		}
		Path.FindLastChar(TEXT('/'), Slash);
		if (Dot < Slash)
		{
			return FString();
		}
		return Path.Mid(Dot + 1).ToLower();
	}

	bool IsWebUrl(const FString& Url)
	{
		for (const TCHAR* Scheme : { TEXT("http://"), TEXT("https://") })
		{
			if (Url.StartsWith(Scheme, ESearchCase::IgnoreCase))
			{
				const FString Rest = Url.Mid(FCString::Strlen(Scheme));
				return !Rest.IsEmpty() && Rest[0] != TEXT('/');
			}
		}
		return false;
	}

	FString UrlFileStem(const FString& Url)
	{
		const FString Stem = FPaths::GetBaseFilename(StripUrlQuery(Url));
		const FTCHARToUTF8 Utf8(*Stem);
		auto HexValue = [](ANSICHAR Char) -> int32
		{
			return Char >= '0' && Char <= '9' ? Char - '0' : Char >= 'a' && Char <= 'f' ? Char - 'a' + 10 : Char >= 'A' && Char <= 'F' ? Char - 'A' + 10 : -1;
		};
		TArray<ANSICHAR> Decoded;
		const ANSICHAR* Text = Utf8.Get();
		for (int32 Index = 0; Index < Utf8.Length(); ++Index)
		{
			if (Text[Index] == '%' && Index + 2 < Utf8.Length() && HexValue(Text[Index + 1]) >= 0 && HexValue(Text[Index + 2]) >= 0)
			{
				Decoded.Add(static_cast<ANSICHAR>(HexValue(Text[Index + 1]) * 16 + HexValue(Text[Index + 2])));
				Index += 2;
				continue;
			}
			Decoded.Add(Text[Index]);
		}
		const FUTF8ToTCHAR Converted(Decoded.GetData(), Decoded.Num());
		return FString(Converted.Length(), Converted.Get());
	}

	FString MakeSafeAssetName(const FString& Text, const FString& Fallback)
	{
		return TessaronAssetGen::MakeSafeAssetName(Text, Fallback);
	}

	FString MakeCapExceededError(int32 CandidateFiles, int32 Cap, const FString& Source)
	{
		using namespace ImportFilesLocal;
		TSharedRef<FJsonObject> Error = MakeShared<FJsonObject>();
		Error->SetStringField(TEXT("error_code"), TEXT("asset_import_cap_exceeded"));
		Error->SetNumberField(TEXT("candidate_files"), CandidateFiles);
		Error->SetNumberField(TEXT("cap"), Cap);
		Error->SetStringField(TEXT("setting_path"), SettingPath);
		Error->SetStringField(TEXT("config_key"), TEXT("QuaterniusMaxFilesPerPack"));
		Error->SetStringField(TEXT("ini_section"), IniSection);
		Error->SetStringField(TEXT("ini_file"), IniFile);
		Error->SetStringField(TEXT("how_to_raise"),
			FString::Printf(TEXT("Open %s and increase to at least %d, then retry. Or edit %s ([%s] QuaterniusMaxFilesPerPack=%d)."), SettingPath,
				CandidateFiles, IniFile, IniSection, CandidateFiles));
		Error->SetArrayField(TEXT("alternatives"),
			{ MakeShared<FJsonValueString>(TEXT("Call import.from_folder with dry_run=true to preview planned_files before importing.")),
				MakeShared<FJsonValueString>(TEXT("Split the source into smaller batches under the current cap and import each separately.")) });
		Error->SetStringField(TEXT("source"), Source);
		FString Text;
		const TSharedRef<TJsonWriter<>> Writer = TJsonWriterFactory<>::Create(&Text);
		FJsonSerializer::Serialize(Error, Writer);
		return Text;
	}

	bool CollectImportableFiles(const FString& Folder, int32 MaxFiles, TArray<FAssetImportFile>& OutFiles, int32& OutSkipped,
		TArray<FNotImportedFile>& OutNotRead, FString& OutError)
	{
		using namespace ImportFilesLocal;
		OutFiles.Reset();
		OutSkipped = 0;
		OutNotRead.Reset();
		if (!IFileManager::Get().DirectoryExists(*Folder))
		{
			OutError = FString::Printf(TEXT("Folder not found: %s"), *Folder);
			return false;
		}
		TArray<FString> Files;
		TArray<FFolderWalkPassedOver> PassedOver;
		CollectFilesRecursive(Folder, Files, PassedOver);
		for (const FFolderWalkPassedOver& Entry : PassedOver)
		{
			if (Entry.Kind != EFolderWalkPassedOver::LinkToFolder && ClassifyImportExtension(FPaths::GetExtension(Entry.Path).ToLower()).IsEmpty())
			{
				// Passed over by its extension as a regular file of that name would be.
				++OutSkipped;
				continue;
			}
			OutNotRead.Add({ Entry.Path, PassedOverReason(Entry) });
		}
		int32 Recognised = 0;
		for (const FString& File : Files)
		{
			const FString Role = ClassifyImportExtension(FPaths::GetExtension(File).ToLower());
			if (Role.IsEmpty())
			{
				++OutSkipped;
				continue;
			}
			++Recognised;
			if (MaxFiles <= 0 || OutFiles.Num() < MaxFiles)
			{
				OutFiles.Add({ File, Role });
			}
		}
		if (MaxFiles > 0 && Recognised > MaxFiles)
		{
			OutFiles.Reset();
			OutError = MakeCapExceededError(Recognised, MaxFiles, Folder);
			return false;
		}
		if (OutFiles.Num() == 0)
		{
			OutError = FString::Printf(TEXT("No importable meshes or textures found under %s (walked %d file(s); recognised extensions: %s)."), *Folder,
				Files.Num(), RecognisedExtensions);
			if (OutNotRead.Num() > 0)
			{
				OutError += FString::Printf(TEXT(" %d entr%s passed over, each named in not_imported: "), OutNotRead.Num(),
					OutNotRead.Num() == 1 ? TEXT("y was") : TEXT("ies were"));
				for (int32 Index = 0; Index < FMath::Min(OutNotRead.Num(), MaxNamedNotRead); ++Index)
				{
					OutError += (Index > 0 ? TEXT("; ") : TEXT("")) + OutNotRead[Index].Reason;
				}
				if (OutNotRead.Num() > MaxNamedNotRead)
				{
					OutError += FString::Printf(TEXT("; and %d more"), OutNotRead.Num() - MaxNamedNotRead);
				}
				OutError += TEXT(".");
			}
			return false;
		}
		return true;
	}

	TArray<TSharedPtr<FJsonValue>> NotImportedJson(const TArray<FNotImportedFile>& Files)
	{
		TArray<TSharedPtr<FJsonValue>> Values;
		for (const FNotImportedFile& File : Files)
		{
			TSharedPtr<FJsonObject> Entry = MakeShared<FJsonObject>();
			Entry->SetStringField(TEXT("file"), File.File);
			Entry->SetStringField(TEXT("reason"), File.Reason);
			Values.Add(MakeShared<FJsonValueObject>(Entry));
		}
		return Values;
	}

	void DownloadUrlToFile(const FString& Url, const FString& Path, FUrlFileCallback OnComplete, const FString& JobId, int64 MaxBytes)
	{
		TSharedRef<IHttpRequest, ESPMode::ThreadSafe> Request = FHttpModule::Get().CreateRequest();
		Request->SetURL(Url);
		Request->SetVerb(TEXT("GET"));
		Request->SetTimeout(UrlDownloadTimeoutSeconds);
		TessaronHttpDownload::SendToFile(Request, Path, MaxBytes, JobId, [Url, Path, MaxBytes, OnComplete = MoveTemp(OnComplete)](const FTessaronDownloadOutcome& Outcome)
		{
			if (Outcome.bSaved)
			{
				OnComplete(true, FString());
			}
			else if (Outcome.bTooLarge)
			{
				OnComplete(false, FString::Printf(TEXT("Direct URL download of %s is larger than the %lld bytes allowed"), *Url, static_cast<long long>(MaxBytes)));
			}
			else if (Outcome.bCanceled)
			{
				OnComplete(false, TEXT("Direct URL download stopped: its job was canceled"));
			}
			else if (Outcome.bAnswered && (Outcome.Status < 200 || Outcome.Status > 299))
			{
				OnComplete(false, FString::Printf(TEXT("Direct URL download HTTP %d for %s"), Outcome.Status, *Url));
			}
			else if (Outcome.bWriteFailed)
			{
				OnComplete(false, FString::Printf(TEXT("Failed to write downloaded bytes to %s"), *Path));
			}
			else
			{
				OnComplete(false, TEXT("Direct URL download failed (no connection)"));
			}
		});
	}
}
