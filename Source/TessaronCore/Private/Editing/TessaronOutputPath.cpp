#include "TessaronOutputPath.h"

#include "HAL/FileManager.h"
#include "Misc/Paths.h"

namespace Tessaron::OutputPath
{
	namespace OutputPathLocal
	{
		FString WithoutTrailingSlash(FString Path)
		{
			while (Path.Len() > 1 && Path.EndsWith(TEXT("/")))
			{
				Path.LeftChopInline(1);
			}
			return Path;
		}

		// The first existing link on the way from Folder (exclusive) down to Full (inclusive), or empty.
		FString FindLinkBelow(const FString& Folder, const FString& Full)
		{
			IFileManager& FileManager = IFileManager::Get();
			for (int32 Slash = Folder.Len(); Slash != INDEX_NONE && Slash < Full.Len();)
			{
				const int32 Next = Full.Find(TEXT("/"), ESearchCase::CaseSensitive, ESearchDir::FromStart, Slash + 1);
				const FString Prefix = Next == INDEX_NONE ? Full : Full.Left(Next);
				if (FileManager.IsSymlink(*Prefix))
				{
					return Prefix;
				}
				Slash = Next;
			}
			return FString();
		}
	}

	bool ResolveInsideFolder(const FString& Path, const FString& AllowedFolder, FString& OutFullPath, FString& OutError)
	{
		using namespace OutputPathLocal;
		const FString ProjectRoot = WithoutTrailingSlash(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()));
		const FString Folder = WithoutTrailingSlash(AllowedFolder.IsEmpty() ? FPaths::ConvertRelativePathToFull(FPaths::ProjectSavedDir())
																			 : FPaths::ConvertRelativePathToFull(ProjectRoot, AllowedFolder));
		if (Path.IsEmpty())
		{
			OutError = FString::Printf(TEXT("output path is empty; it must lie inside '%s'"), *Folder);
			return false;
		}
		if (!FPaths::IsUnderDirectory(Folder, ProjectRoot))
		{
			OutError = FString::Printf(TEXT("output folder '%s' is not inside the project folder '%s'"), *Folder, *ProjectRoot);
			return false;
		}
		const FString Full = WithoutTrailingSlash(FPaths::ConvertRelativePathToFull(ProjectRoot, Path));
		if (Full == Folder || !FPaths::IsUnderDirectory(Full, Folder))
		{
			OutError = FString::Printf(TEXT("output path '%s' is outside the allowed folder '%s'"), *Path, *Folder);
			return false;
		}
		// The allowed folder and the folders above it are the project's, laid out by the user (Saved/ may be a link to
		// another disk) and taken as the system finds them; below it the path is the caller's, and there a link
		// could lead anywhere.
		const FString Link = FindLinkBelow(Folder, Full);
		if (!Link.IsEmpty())
		{
			OutError = FString::Printf(TEXT("output path '%s' goes through the symbolic link '%s'; links are not followed, use a folder inside '%s'"),
				*Path, *Link, *Folder);
			return false;
		}
		OutFullPath = Full;
		return true;
	}

	bool ResolveInsideProject(const FString& Path, FString& OutFullPath, FString& OutError, TFunctionRef<FString(const FString& ProjectRoot)> Refusal)
	{
		using namespace OutputPathLocal;
		const FString ProjectRoot = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
		FString Ignored;
		if (ResolveInsideFolder(Path, ProjectRoot, OutFullPath, Ignored))
		{
			return true;
		}
		// Inside the project by its name but through a link (a folder the user keeps on another disk, a link at the
		// file's own name): told as such, or the user looks for a path outside the project that is not there.
		const FString Root = WithoutTrailingSlash(ProjectRoot);
		const FString Full = Path.IsEmpty() ? FString() : WithoutTrailingSlash(FPaths::ConvertRelativePathToFull(Root, Path));
		const FString Link = Full != Root && FPaths::IsUnderDirectory(Full, Root) ? FindLinkBelow(Root, Full) : FString();
		OutError = Link.IsEmpty() ? Refusal(ProjectRoot)
								  : FString::Printf(TEXT("'%s' goes through the symbolic link '%s': a file a tool reads from the project and sends on is never "
														 "taken through a link; copy the file into a folder of the project that is no link, and pass that path"),
										*Path, *Link);
		return false;
	}
}
