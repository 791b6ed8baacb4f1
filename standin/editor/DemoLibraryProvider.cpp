#include "DemoLibraryProvider.h"

#include "HAL/FileManager.h"
#include "Misc/Paths.h"
#include "TessaronAssetImportRegistry.h"
#include "TessaronAssetImportTypes.h"

namespace StandInEditor
{
	namespace DemoLibraryLocal
	{
		const TCHAR* const VendorId = TEXT("demolib");
		const TCHAR* const UrlPrefix = TEXT("https://demolib.invalid/asset/");

		// The uid becomes a folder name: letters, digits, "_" and "-" only.
		bool IsPlainUid(const FString& Uid)
		{
			if (Uid.IsEmpty() || Uid.Len() > 64)
			{
				return false;
			}
			for (TCHAR Char : Uid)
			{
				if (!FChar::IsAlnum(Char) && Char != TEXT('_') && Char != TEXT('-'))
				{
					return false;
				}
			}
			return true;
		}

		// The texture role a name suffix stands for, or empty.
		FString RoleForSuffix(const FString& Suffix)
		{
			static const TPair<const TCHAR*, const TCHAR*> Roles[] = {
				{ TEXT("basecolor"), TEXT("baseColor") }, { TEXT("color"), TEXT("baseColor") }, { TEXT("albedo"), TEXT("baseColor") },
				{ TEXT("diffuse"), TEXT("baseColor") }, { TEXT("normal"), TEXT("normal") }, { TEXT("roughness"), TEXT("roughness") },
				{ TEXT("metallic"), TEXT("metallic") }, { TEXT("ao"), TEXT("ao") }, { TEXT("ambientocclusion"), TEXT("ao") },
				{ TEXT("height"), TEXT("height") }, { TEXT("displacement"), TEXT("height") }, { TEXT("emissive"), TEXT("emissive") },
				{ TEXT("opacity"), TEXT("opacity") }, { TEXT("alpha"), TEXT("opacity") },
			};
			for (const auto& Role : Roles)
			{
				if (Suffix.Equals(Role.Key, ESearchCase::IgnoreCase))
				{
					return Role.Value;
				}
			}
			return FString();
		}

		FString LibraryDir() { return FPaths::ConvertRelativePathToFull(FPaths::ProjectDir() / TEXT("ImportSamples/Library")); }

		FAssetImportSearchHit MakeHit(const FString& Uid)
		{
			FAssetImportSearchHit Hit;
			Hit.Uid = Uid;
			Hit.Name = Uid;
			Hit.Author = TEXT("Dravik demo");
			Hit.License = TEXT("CC0");
			Hit.ViewerUrl = FString(UrlPrefix) + Uid;
			Hit.AssetType = TEXT("textures");
			return Hit;
		}

		class FDemoLibraryProvider : public ITessaronAssetImportProvider
		{
		public:
			FString GetVendorId() const override { return VendorId; }
			FString GetDisplayName() const override { return TEXT("Demo Library"); }
			bool IsConfigured(FString& OutReason) const override { return true; }

			bool TryParseUrl(const FString& Url, FString& OutModelUid) const override
			{
				if (!Url.StartsWith(UrlPrefix, ESearchCase::IgnoreCase))
				{
					return false;
				}
				FString Uid = Url.Mid(FCString::Strlen(UrlPrefix));
				Uid.RemoveFromEnd(TEXT("/"));
				if (!IsPlainUid(Uid))
				{
					return false;
				}
				OutModelUid = Uid;
				return true;
			}

			void Search(const FAssetImportSearchRequest& Request, const FString& JobId, FAssetImportSearchCallback OnComplete) override
			{
				TArray<FString> Folders;
				IFileManager::Get().FindFiles(Folders, *(LibraryDir() / TEXT("*")), false, true);
				Folders.Sort();
				FAssetImportSearchResult Result;
				Result.bSuccess = true;
				for (const FString& Folder : Folders)
				{
					if (IsPlainUid(Folder) && (Request.Query.IsEmpty() || Folder.Contains(Request.Query)))
					{
						Result.Hits.Add(MakeHit(Folder));
					}
				}
				OnComplete(MoveTemp(Result));
			}

			void DownloadModel(const FAssetImportDownloadRequest& Request, const FString& JobId, FAssetImportDownloadCallback OnComplete) override
			{
				FAssetImportDownloadResult Result;
				const FString Folder = LibraryDir() / Request.ModelUid;
				if (!IsPlainUid(Request.ModelUid) || !IFileManager::Get().DirectoryExists(*Folder))
				{
					Result.Error = FString::Printf(TEXT("Demo Library has no asset '%s'."), *Request.ModelUid);
					OnComplete(MoveTemp(Result));
					return;
				}
				TArray<FString> Names;
				IFileManager::Get().FindFiles(Names, *(Folder / TEXT("*")), true, false);
				Names.Sort();
				for (const FString& Name : Names)
				{
					const FString Base = FPaths::GetBaseFilename(Name);
					int32 Underscore = INDEX_NONE;
					const FString Role = Base.FindLastChar(TEXT('_'), Underscore) ? RoleForSuffix(Base.Mid(Underscore + 1)) : FString();
					if (!Role.IsEmpty())
					{
						Result.Files.Add({ Folder / Name, Role });
					}
				}
				if (Result.Files.Num() == 0)
				{
					Result.Error = FString::Printf(TEXT("Demo Library asset '%s' has no texture maps."), *Request.ModelUid);
					OnComplete(MoveTemp(Result));
					return;
				}
				Result.bSuccess = true;
				Result.Kind = EAssetImportPayloadKind::TextureSet;
				Result.Meta = MakeHit(Request.ModelUid);
				OnComplete(MoveTemp(Result));
			}
		};
	}

	void RegisterDemoLibraryProvider()
	{
		FTessaronAssetImportRegistry::Get().RegisterProvider(MakeUnique<DemoLibraryLocal::FDemoLibraryProvider>());
	}

	void UnregisterDemoLibraryProvider()
	{
		FTessaronAssetImportRegistry::Get().UnregisterProvider(DemoLibraryLocal::VendorId);
	}
}
