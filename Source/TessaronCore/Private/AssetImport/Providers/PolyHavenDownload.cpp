#include "AssetImport/Providers/PolyHavenAssetImportProvider.h"

#include "AssetImport/AssetImportOrigins.h"
#include "AssetImport/Providers/GltfAlphaMerge.h"
#include "AssetImport/Providers/ImportProviderFiles.h"
#include "AssetImport/TessaronAssetImportInternal.h"
#include "AssetImportHttp.h"
#include "Async/Async.h"
#include "Async/Future.h"
#include "HAL/FileManager.h"
#include "Misc/Paths.h"
#include "Modules/ModuleManager.h"
#include "TessaronAsyncJobRegistry.h"
#include "TessaronLogCategories.h"
#include "TessaronSettings.h"

#include <atomic>

namespace PolyHavenDownloadLocal
{
	struct FTextureMapRow
	{
		const TCHAR* Key;
		const TCHAR* Role;
		const TCHAR* First;
		const TCHAR* Second;
	};

	const FTextureMapRow PolyHavenTextureMaps[] = {
		{ TEXT("Diffuse"), TEXT("baseColor"), TEXT("jpg"), TEXT("png") },
		{ TEXT("nor_gl"), TEXT("normal"), TEXT("png"), TEXT("jpg") },
		{ TEXT("AO"), TEXT("ao"), TEXT("png"), TEXT("jpg") },
		{ TEXT("Rough"), TEXT("roughness"), TEXT("png"), TEXT("jpg") },
		{ TEXT("Metal"), TEXT("metallic"), TEXT("png"), TEXT("jpg") },
		{ TEXT("Displacement"), TEXT("height"), TEXT("png"), TEXT("jpg") },
		{ TEXT("Alpha"), TEXT("opacity"), TEXT("png"), TEXT("jpg") },
	};

	struct FPolyHavenDownloadContext
	{
		FAssetImportDownloadRequest Request;
		FString JobId;
		FString StagingDir;
		FAssetImportSearchHit Meta;
		int32 AssetType = -1;
		FAssetImportDownloadCallback OnDone;
		TMap<FString, bool> Flags;
		TArray<FString> Warnings;
		std::atomic<bool> bFinished{false};
	};
	using FContextRef = TSharedRef<FPolyHavenDownloadContext, ESPMode::ThreadSafe>;

	void Progress(const FContextRef& Context, float Value, const FString& Text)
	{
		FTessaronAsyncJobRegistry::Get().UpdateProgress(Context->JobId, Value, Text);
	}

	void FinishDownload(const FContextRef& Context, bool bSuccess, const FString& Error, EAssetImportPayloadKind Kind, TArray<FAssetImportFile> Files)
	{
		if (Context->bFinished.exchange(true))
		{
			return;
		}
		FAssetImportDownloadResult Result;
		Result.bSuccess = bSuccess;
		Result.Error = Error;
		Result.Kind = Kind;
		Result.Files = MoveTemp(Files);
		Result.Meta = Context->Meta;
		Result.Flags = Context->Flags;
		Result.Warnings = Context->Warnings;
		FAssetImportDownloadCallback Done = MoveTemp(Context->OnDone);
		Done(MoveTemp(Result));
	}

	void Fail(const FContextRef& Context, const FString& Error, EAssetImportPayloadKind Kind)
	{
		FinishDownload(Context, false, Error, Kind, {});
	}

	struct FBlockingReply
	{
		bool bOk = false;
		TArray<uint8> Bytes;
		FString Error;
	};

	// Waits on this worker for a GET that the game thread delivers; the request's own time-out bounds it.
	FBlockingReply DownloadBlocking(const FString& Url)
	{
		if (IsInGameThread())
		{
			return { false, {}, TEXT("Download failed (a blocking download cannot run on the game thread)") };
		}
		TSharedRef<TPromise<FBlockingReply>, ESPMode::ThreadSafe> Promise = MakeShared<TPromise<FBlockingReply>, ESPMode::ThreadSafe>();
		TFuture<FBlockingReply> Future = Promise->GetFuture();
		AssetImportHttp::GetBytes(Url, {}, [Promise](bool bOk, const TArray<uint8>& Bytes, const FString&, const FString& Error)
		{
			Promise->SetValue(FBlockingReply{ bOk, Bytes, Error });
		});
		return Future.Get();
	}

	// Straight to the file as it arrives, renamed into place once whole: a reader never sees half a file, and a
	// large map is never held in memory.
	bool DownloadToFile(const FString& Url, const FString& Path, FString& OutError)
	{
		return AssetImportHttp::GetFileBlocking(Url, {}, Path, OutError);
	}

	void RunInBackground(const FContextRef& Context, EAssetImportPayloadKind Kind, TFunction<void()> Work)
	{
		AsyncTask(ENamedThreads::AnyBackgroundThreadNormalTask, [Context, Kind, Work = MoveTemp(Work)]()
		{
			// Downloads of one asset share its staging folder: they must not interleave.
			const TessaronImportProviderFiles::FScopedAssetLock Lock(TEXT("polyhaven"), Context->Request.ModelUid);
			FString Error;
			if (!TessaronImportProviderFiles::ResetWorkFolder(Context->StagingDir, Error))
			{
				Fail(Context, FString::Printf(TEXT("Poly Haven staging folder: %s"), *Error), Kind);
				return;
			}
			Work();
		});
	}

	FString SettingOr2k(FString UTessaronSettings::*Member)
	{
		const UTessaronSettings* Settings = UTessaronSettings::Get();
		return Settings ? Settings->*Member : FString(TEXT("2k"));
	}

	void DownloadTextureSet(const FContextRef& Context, const TSharedPtr<FJsonObject>& FileMap)
	{
		const FString Wanted = SettingOr2k(&UTessaronSettings::PolyHavenTextureResolution);
		struct FPlanned
		{
			FString Url;
			FString Path;
			FString Role;
		};
		TArray<FPlanned> Planned;
		for (const FTextureMapRow& Row : PolyHavenTextureMaps)
		{
			const TSharedPtr<FJsonObject>* Node = nullptr;
			if (!FileMap->TryGetObjectField(Row.Key, Node) || !Node)
			{
				continue;
			}
			const FString Tier = PolyHavenImport::PickResolutionTier(*Node, Wanted);
			FString Format;
			FString Url;
			if (Tier.IsEmpty() || !PolyHavenImport::PickFormatUrl(*Node, Tier, { Row.First, Row.Second }, Format, Url))
			{
				continue;
			}
			const FString Name = FString::Printf(TEXT("%s_%s_%s.%s"), *Context->Request.ModelUid, Row.Role, *Tier, *Format);
			Planned.Add({ Url, FPaths::Combine(Context->StagingDir, Name), Row.Role });
		}
		if (Planned.Num() == 0)
		{
			Fail(Context, TEXT("Poly Haven texture: no PBR maps found in /files response."), EAssetImportPayloadKind::TextureSet);
			return;
		}
		RunInBackground(Context, EAssetImportPayloadKind::TextureSet, [Context, Planned]()
		{
			TArray<FAssetImportFile> Files;
			const int32 Count = Planned.Num();
			for (int32 Index = 0; Index < Count; ++Index)
			{
				const FPlanned& File = Planned[Index];
				Progress(Context, 0.4f + 0.55f * float(Index + 1) / float(FMath::Max(Count, 1)),
					FString::Printf(TEXT("Poly Haven: %d/%d %s"), Index + 1, Count, *File.Role));
				FString Error;
				if (!DownloadToFile(File.Url, File.Path, Error))
				{
					Fail(Context, FString::Printf(TEXT("Texture map %s: %s"), *File.Role, *Error), EAssetImportPayloadKind::TextureSet);
					return;
				}
				Files.Add({ File.Path, File.Role });
			}
			Progress(Context, 1.0f, TEXT("Poly Haven: texture set ready"));
			FinishDownload(Context, true, FString(), EAssetImportPayloadKind::TextureSet, MoveTemp(Files));
		});
	}

	void DownloadHdri(const FContextRef& Context, const TSharedPtr<FJsonObject>& FileMap)
	{
		const TSharedPtr<FJsonObject>* Node = nullptr;
		if (!FileMap->TryGetObjectField(TEXT("hdri"), Node) || !Node)
		{
			Fail(Context, TEXT("Poly Haven HDRI: 'hdri' key missing in /files response."), EAssetImportPayloadKind::Hdri);
			return;
		}
		const FString Tier = PolyHavenImport::PickResolutionTier(*Node, SettingOr2k(&UTessaronSettings::PolyHavenHDRIResolution));
		if (Tier.IsEmpty())
		{
			Fail(Context, TEXT("Poly Haven HDRI: no resolutions available."), EAssetImportPayloadKind::Hdri);
			return;
		}
		FString Format;
		FString Url;
		if (!PolyHavenImport::PickFormatUrl(*Node, Tier, { TEXT("exr"), TEXT("hdr") }, Format, Url))
		{
			Fail(Context, TEXT("Poly Haven HDRI: neither .exr nor .hdr available at chosen resolution."), EAssetImportPayloadKind::Hdri);
			return;
		}
		const FString Path = FPaths::Combine(Context->StagingDir, FString::Printf(TEXT("%s_%s.%s"), *Context->Request.ModelUid, *Tier, *Format));
		RunInBackground(Context, EAssetImportPayloadKind::Hdri, [Context, Url, Path]()
		{
			Progress(Context, 0.6f, TEXT("Poly Haven: downloading HDRI"));
			FString Error;
			if (!DownloadToFile(Url, Path, Error))
			{
				Fail(Context, FString::Printf(TEXT("HDRI download failed: %s"), *Error), EAssetImportPayloadKind::Hdri);
				return;
			}
			Progress(Context, 1.0f, TEXT("Poly Haven: HDRI ready"));
			FinishDownload(Context, true, FString(), EAssetImportPayloadKind::Hdri, { FAssetImportFile{ Path, TEXT("hdri") } });
		});
	}

	void DownloadModelFiles(const FContextRef& Context, const TSharedPtr<FJsonObject>& FileMap)
	{
		const FString& Slug = Context->Request.ModelUid;
		FString Format;
		PolyHavenImport::FPolyHavenModelFiles Model;
		FString Error;
		if (!PolyHavenImport::ResolveModelFiles(FileMap, SettingOr2k(&UTessaronSettings::PolyHavenModelResolution), Format, Model, Error))
		{
			Fail(Context, Error, EAssetImportPayloadKind::Mesh);
			return;
		}
		// Names from the reply become paths below the staging folder: nothing may lead out of it.
		if (!TessaronImportProviderFiles::IsConfinedFileName(Model.FileName))
		{
			Fail(Context, FString::Printf(TEXT("Main file download failed: the file name '%s' in /files is not a plain relative name."), *Model.FileName),
				EAssetImportPayloadKind::Mesh);
			return;
		}

		FString AlphaUrl;
		const TSharedPtr<FJsonObject>* AlphaNode = nullptr;
		if (FileMap->TryGetObjectField(TEXT("Alpha"), AlphaNode) && AlphaNode)
		{
			const FString AlphaTier = PolyHavenImport::PickResolutionTier(*AlphaNode, Model.Resolution);
			FString AlphaFormat;
			if (!Format.Equals(TEXT("gltf"), ESearchCase::IgnoreCase))
			{
				Context->Flags.Add(TEXT("alpha_merged"), false);
				Context->Warnings.Add(FString::Printf(
					TEXT("Alpha map not merged: only the glTF import path can be patched, this model resolved to '%s'. Expect an opaque material."), *Format));
			}
			else if (AlphaTier.IsEmpty() || !PolyHavenImport::PickFormatUrl(*AlphaNode, AlphaTier, { TEXT("png"), TEXT("jpg") }, AlphaFormat, AlphaUrl))
			{
				AlphaUrl.Empty();
				Context->Flags.Add(TEXT("alpha_merged"), false);
				Context->Warnings.Add(TEXT("Alpha map listed in /files but no png/jpg URL resolved; material stays opaque."));
			}
			else if (!AlphaTier.Equals(Model.Resolution, ESearchCase::IgnoreCase))
			{
				UE_LOG(LogPolyHavenImport, Log, TEXT("Poly Haven %s: Alpha map at %s for a %s model; it will be resized."), *Slug, *AlphaTier, *Model.Resolution);
			}
		}

		RunInBackground(Context, EAssetImportPayloadKind::Mesh, [Context, Model, AlphaUrl]()
		{
			const FString& Slug = Context->Request.ModelUid;
			Progress(Context, 0.5f, FString::Printf(TEXT("Poly Haven: downloading %s"), *Model.FileName));
			const FString MainPath = FPaths::Combine(Context->StagingDir, Model.FileName);
			FString Error;
			if (!DownloadToFile(Model.Url, MainPath, Error))
			{
				Fail(Context, FString::Printf(TEXT("Main file download failed: %s"), *Error), EAssetImportPayloadKind::Mesh);
				return;
			}
			const int32 Count = Model.Include.Num();
			for (int32 Index = 0; Index < Count; ++Index)
			{
				const FString& Relative = Model.Include[Index].Key;
				Progress(Context, 0.5f + 0.4f * float(Index + 1) / float(FMath::Max(Count, 1)),
					FString::Printf(TEXT("Poly Haven: %d/%d %s"), Index + 1, Count, *Relative));
				if (!TessaronImportProviderFiles::IsConfinedFileName(Relative))
				{
					Fail(Context, FString::Printf(TEXT("Sidecar %s failed: the path leads outside the staging folder."), *Relative), EAssetImportPayloadKind::Mesh);
					return;
				}
				// Names of either case meet in one file on Windows.
				if (Relative.Equals(Model.FileName, ESearchCase::IgnoreCase))
				{
					Fail(Context, FString::Printf(TEXT("Sidecar %s failed: it has the main file's name."), *Relative), EAssetImportPayloadKind::Mesh);
					return;
				}
				if (!DownloadToFile(Model.Include[Index].Value, FPaths::Combine(Context->StagingDir, Relative), Error))
				{
					Fail(Context, FString::Printf(TEXT("Sidecar %s failed: %s"), *Relative, *Error), EAssetImportPayloadKind::Mesh);
					return;
				}
			}
			if (!AlphaUrl.IsEmpty())
			{
				Progress(Context, 0.95f, TEXT("Poly Haven: merging Alpha map into diffuse"));
				const FBlockingReply Reply = DownloadBlocking(AlphaUrl);
				FString Message;
				bool bMerged = false;
				if (Reply.bOk)
				{
					bMerged = GltfAlphaMerge::MergeAlphaIntoGltf(MainPath, Reply.Bytes, Model.Resolution, Message);
				}
				else
				{
					Message = FString::Printf(TEXT("Alpha map download failed: %s."), *Reply.Error);
				}
				Context->Flags.Add(TEXT("alpha_merged"), bMerged);
				if (bMerged)
				{
					UE_LOG(LogPolyHavenImport, Log, TEXT("Poly Haven %s: %s"), *Slug, *Message);
				}
				else
				{
					UE_LOG(LogPolyHavenImport, Warning, TEXT("Poly Haven %s: %s"), *Slug, *Message);
					Context->Warnings.Add(Message + TEXT(" Material imports opaque."));
				}
			}
			Progress(Context, 1.0f, TEXT("Poly Haven: ready"));
			FinishDownload(Context, true, FString(), EAssetImportPayloadKind::Mesh, { FAssetImportFile{ MainPath, TEXT("mesh") } });
		});
	}
}

namespace PolyHavenImport
{
	const TArray<FString>& ResolutionTiers()
	{
		static const TArray<FString> Tiers = { TEXT("24k"), TEXT("20k"), TEXT("16k"), TEXT("12k"), TEXT("8k"), TEXT("4k"), TEXT("2k"), TEXT("1k") };
		return Tiers;
	}

	FString PickResolutionTier(const TSharedPtr<FJsonObject>& Node, const FString& Wanted)
	{
		if (!Node.IsValid())
		{
			return FString();
		}
		if (!Wanted.IsEmpty() && Node->HasField(Wanted))
		{
			return Wanted;
		}
		const TArray<FString>& Tiers = ResolutionTiers();
		int32 Start = INDEX_NONE;
		for (int32 Index = 0; Index < Tiers.Num(); ++Index)
		{
			if (Tiers[Index].Equals(Wanted, ESearchCase::IgnoreCase))
			{
				Start = Index;
				break;
			}
		}
		if (Start == INDEX_NONE)
		{
			int64 Number = 0;
			for (const TCHAR Char : Wanted)
			{
				if (Char < TEXT('0') || Char > TEXT('9') || Number > 1000000)
				{
					break;
				}
				Number = Number * 10 + (Char - TEXT('0'));
			}
			if (Number > 0)
			{
				Start = Tiers.Num() - 1;
				for (int32 Index = 0; Index < Tiers.Num(); ++Index)
				{
					if (FCString::Atoi(*Tiers[Index]) <= Number)
					{
						Start = Index;
						break;
					}
				}
			}
			else
			{
				Start = Tiers.IndexOfByKey(FString(TEXT("4k")));
			}
		}
		for (int32 Index = Start; Index < Tiers.Num(); ++Index)
		{
			if (Node->HasField(Tiers[Index]))
			{
				return Tiers[Index];
			}
		}
		for (int32 Index = Start - 1; Index >= 0; --Index)
		{
			if (Node->HasField(Tiers[Index]))
			{
				return Tiers[Index];
			}
		}
		return FString();
	}

	bool PickFormatUrl(const TSharedPtr<FJsonObject>& Node, const FString& Tier, const TArray<FString>& Formats, FString& OutFormat, FString& OutUrl)
	{
		const TSharedPtr<FJsonObject>* TierNode = nullptr;
		if (!Node.IsValid() || !Node->TryGetObjectField(Tier, TierNode) || !TierNode)
		{
			return false;
		}
		for (const FString& Format : Formats)
		{
			const TSharedPtr<FJsonObject>* FormatNode = nullptr;
			FString Url;
			if ((*TierNode)->TryGetObjectField(Format, FormatNode) && FormatNode && (*FormatNode)->TryGetStringField(TEXT("url"), Url) && !Url.IsEmpty())
			{
				OutFormat = Format;
				OutUrl = Url;
				return true;
			}
		}
		return false;
	}

	bool ResolveModelFiles(const TSharedPtr<FJsonObject>& FileMap, const FString& WantedTier, FString& OutFormat, FPolyHavenModelFiles& OutFiles,
		FString& OutError)
	{
		for (const TCHAR* Format : { TEXT("gltf"), TEXT("fbx"), TEXT("blend") })
		{
			const TSharedPtr<FJsonObject>* FormatNode = nullptr;
			if (!FileMap.IsValid() || !FileMap->TryGetObjectField(Format, FormatNode) || !FormatNode)
			{
				continue;
			}
			const FString Tier = PickResolutionTier(*FormatNode, WantedTier);
			const TSharedPtr<FJsonObject>* TierNode = nullptr;
			const TSharedPtr<FJsonObject>* FileNode = nullptr;
			FString Url;
			if (Tier.IsEmpty() || !(*FormatNode)->TryGetObjectField(Tier, TierNode) || !TierNode || !(*TierNode)->TryGetObjectField(Format, FileNode)
				|| !FileNode || !(*FileNode)->TryGetStringField(TEXT("url"), Url) || Url.IsEmpty())
			{
				continue;
			}
			OutFormat = Format;
			OutFiles = FPolyHavenModelFiles();
			OutFiles.Url = Url;
			const FString Path = TessaronAssetImport::StripUrlQuery(Url);
			int32 Slash = INDEX_NONE;
			OutFiles.FileName = Path.FindLastChar(TEXT('/'), Slash) ? Path.Mid(Slash + 1) : Path;
			OutFiles.Resolution = Tier;
			const TSharedPtr<FJsonObject>* Include = nullptr;
			if ((*FileNode)->TryGetObjectField(TEXT("include"), Include) && Include)
			{
				for (const auto& Member : (*Include)->Values)
				{
					const TSharedPtr<FJsonObject>* Entry = nullptr;
					FString EntryUrl;
					if (Member.Value.IsValid() && Member.Value->TryGetObject(Entry) && Entry && (*Entry)->TryGetStringField(TEXT("url"), EntryUrl)
						&& !EntryUrl.IsEmpty())
					{
						OutFiles.Include.Add(TPair<FString, FString>(Member.Key, EntryUrl));
					}
				}
			}
			return true;
		}
		OutError = TEXT("No usable model format in /files response.");
		return false;
	}

	FString MakePolyHavenStagingDir(const FString& Slug)
	{
		// Made (anew) by the download itself, under the asset's lock.
		return TessaronImportProviderFiles::WorkFolderPath(TEXT("polyhaven"), Slug);
	}
}

void FPolyHavenAssetImportProvider::DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnDone)
{
	using namespace PolyHavenDownloadLocal;
	FString Reason;
	if (!IsConfigured(Reason))
	{
		FAssetImportDownloadResult Result;
		Result.Error = Reason;
		OnDone(MoveTemp(Result));
		return;
	}
	if (Request.ModelUid.IsEmpty())
	{
		FAssetImportDownloadResult Result;
		Result.Error = TEXT("Poly Haven DownloadModel: ModelUid (slug) is empty.");
		OnDone(MoveTemp(Result));
		return;
	}
	// The slug becomes a URL segment and a folder name: only the characters Poly Haven slugs use.
	if (!TessaronImportProviderFiles::IsPlainAssetId(Request.ModelUid))
	{
		FAssetImportDownloadResult Result;
		Result.Error = FString::Printf(TEXT("Poly Haven DownloadModel: ModelUid '%s' is not a Poly Haven slug (it must match [A-Za-z0-9_-]+)."), *Request.ModelUid);
		OnDone(MoveTemp(Result));
		return;
	}

	FContextRef Context = MakeShared<FPolyHavenDownloadContext, ESPMode::ThreadSafe>();
	Context->Request = Request;
	Context->JobId = JobId;
	Context->OnDone = MoveTemp(OnDone);
	Context->StagingDir = PolyHavenImport::MakePolyHavenStagingDir(Request.ModelUid);
	if (IsInGameThread())
	{
		// Image codecs must be ready before the alpha merge runs on a worker.
		FModuleManager::Get().LoadModule(TEXT("ImageWrapper"));
	}

	const FString Base = AssetImportOrigins::PolyHavenApi();
	const FString Slug = Request.ModelUid;
	Progress(Context, 0.1f, TEXT("Poly Haven: fetching asset info"));
	AssetImportHttp::GetJson(Base + TEXT("/info/") + Slug, {}, [Context, Base, Slug](bool bOk, const TSharedPtr<FJsonObject>& Info, const FString& Error)
	{
		if (!bOk || !Info.IsValid())
		{
			Fail(Context, FString::Printf(TEXT("Poly Haven info failed: %s"), *Error), EAssetImportPayloadKind::Mesh);
			return;
		}
		Context->Meta = PolyHavenImport::MakePolyHavenHit(Slug, Info);
		int32 Type = -1;
		Context->AssetType = PolyHavenImport::TryGetInt32Field(Info, TEXT("type"), Type) ? Type : -1;
		FString LicenceError;
		if (!TessaronImportProviderFiles::CheckAcceptedLicense(Context->Meta.License, Context->Request.bAllowAnyLicense, LicenceError))
		{
			Fail(Context, LicenceError, EAssetImportPayloadKind::Mesh);
			return;
		}
		Progress(Context, 0.3f, TEXT("Poly Haven: fetching file map"));
		AssetImportHttp::GetJson(Base + TEXT("/files/") + Slug, {}, [Context, Slug](bool bFilesOk, const TSharedPtr<FJsonObject>& FileMap, const FString& FilesError)
		{
			if (!bFilesOk || !FileMap.IsValid())
			{
				Fail(Context, FString::Printf(TEXT("Poly Haven files failed: %s"), *FilesError), EAssetImportPayloadKind::Mesh);
				return;
			}
			switch (Context->AssetType)
			{
			case 1:
				DownloadTextureSet(Context, FileMap);
				return;
			case 2:
				DownloadModelFiles(Context, FileMap);
				return;
			case 0:
				DownloadHdri(Context, FileMap);
				return;
			default:
				Fail(Context, FString::Printf(TEXT("Poly Haven: unknown asset type %d for slug '%s'."), Context->AssetType, *Slug), EAssetImportPayloadKind::Mesh);
				return;
			}
		});
	});
}
