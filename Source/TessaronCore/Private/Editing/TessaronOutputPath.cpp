#include "TessaronOutputPath.h"

#include "HAL/FileManager.h"
#include "Instance/TessaronPlatformFiles.h"
#include "Misc/Paths.h"
#include "TessaronOwnedFiles.h"

namespace Tessaron::OutputPath
{
	namespace OutputPathLocal
	{
		// What the editor calls the kind of link it refuses at a path's own name.
		const TCHAR* const LinkWord = PLATFORM_WINDOWS ? TEXT("symbolic link or junction") : TEXT("symbolic link");

		FString WithoutTrailingSlash(FString Path)
		{
			while (Path.Len() > 1 && Path.EndsWith(TEXT("/")) && !Path.EndsWith(TEXT(":/")))
			{
				Path.LeftChopInline(1);
			}
			return Path;
		}

		FString ProjectRoot()
		{
			return WithoutTrailingSlash(FPaths::ConvertRelativePathToFull(FPaths::ProjectDir()));
		}

		bool IsAtOrBelow(const FString& Path, const FString& Folder)
		{
			return Path == Folder || FPaths::IsUnderDirectory(Path, Folder);
		}

		// Root followed by what lies below Folder in Path (Path at or below Folder).
		FString RespelledBelow(const FString& Root, const FString& Folder, const FString& Path)
		{
			const FString Rest = Path.Mid(Folder.Len());
			return Rest.IsEmpty() || Rest.StartsWith(TEXT("/")) ? Root + Rest : Root + TEXT("/") + Rest;
		}

		// A path whose folders reach the project through a link outside it (the agent's shell went through a folder
		// of links to the user's work, and its working folder keeps the link's name): the first of its folders, from
		// the top, that the system finds at or below the project's real folder, and the rest of the path after it,
		// re-spelled in the editor's spelling. Only that outside part is resolved: the rest keeps its names, so the
		// user's links inside the project are judged as for any inside path, and the path's own name is never
		// followed. Empty when no folder of it leads into the project.
		FString ThroughLinksOutside(const FString& Root, const FString& Real, const FString& Full)
		{
			for (int32 Slash = Full.Find(TEXT("/"), ESearchCase::CaseSensitive, ESearchDir::FromStart, 1); Slash != INDEX_NONE;
				 Slash = Full.Find(TEXT("/"), ESearchCase::CaseSensitive, ESearchDir::FromStart, Slash + 1))
			{
				const FString Folder = Full.Left(Slash);
				if (Folder.EndsWith(TEXT(":")))
				{
					continue;
				}
				const FString Resolved = WithoutTrailingSlash(TessaronPlatformFiles::RealPath(Folder));
				if (Resolved.IsEmpty())
				{
					// Nothing deeper exists either.
					return FString();
				}
				if (IsAtOrBelow(Resolved, Real))
				{
					return RespelledBelow(Root, Real, Resolved) + Full.Mid(Slash);
				}
			}
			return FString();
		}

		// Path absolute, ".." collapsed, in the editor's spelling of the project folder. A project opened through a
		// link has a second spelling, its real path: what an agent's shell reports as its working folder; and a shell
		// that went through a link outside the project to reach it reports that link's name. The user's links below
		// the project keep their names here; they are followed when the path is looked at.
		FString FullInProjectSpelling(const FString& Root, const FString& Path)
		{
			const FString Full = WithoutTrailingSlash(FPaths::ConvertRelativePathToFull(Root, Path));
			if (IsAtOrBelow(Full, Root))
			{
				return Full;
			}
			const FString Real = WithoutTrailingSlash(TessaronPlatformFiles::RealPath(Root));
			if (Real.IsEmpty())
			{
				return Full;
			}
			if (!Real.Equals(Root, ESearchCase::CaseSensitive) && IsAtOrBelow(Full, Real))
			{
				return RespelledBelow(Root, Real, Full);
			}
			const FString Through = ThroughLinksOutside(Root, Real, Full);
			return Through.IsEmpty() ? Full : Through;
		}

		// Where the link at a path's own name leads, in the editor's spelling, when that is a Wanted (a file or a
		// folder) below Folder that a client may name; empty otherwise. Folder may itself be a link the user made
		// (Saved/ on another disk), so the target is placed by the real paths of both.
		FString LinkTargetInside(const FString& Root, const FString& Link, const FString& Folder, TessaronOwnedFiles::EKind Wanted)
		{
			const FString Target = WithoutTrailingSlash(TessaronPlatformFiles::RealPath(Link));
			const FString RealFolder = WithoutTrailingSlash(TessaronPlatformFiles::RealPath(Folder));
			if (Target.IsEmpty() || RealFolder.IsEmpty() || !FPaths::IsUnderDirectory(Target, RealFolder))
			{
				return FString();
			}
			const FString Candidate = RespelledBelow(Folder, RealFolder, Target);
			TessaronOwnedFiles::EKind Kind = TessaronOwnedFiles::EKind::Missing;
			FString Error;
			return TessaronOwnedFiles::Inspect(Root, Candidate, Kind, Error) && Kind == Wanted ? Candidate : FString();
		}

		// What to name instead of the link at a path's own name, for what the caller does with it: a place that works
		// for that use.
		FString LinkAdvice(EClientUse Use, const FString& Root, const FString& Link, const FString& Folder)
		{
			switch (Use)
			{
			case EClientUse::ReadFile:
				return FString::Printf(TEXT("name a file inside '%s' that is no link (a copy of what the link leads to will do)"), *Folder);
			case EClientUse::ReadFileOrFolder:
				return FString::Printf(TEXT("name a file or folder inside '%s' that is no link (a copy of what the link leads to will do)"), *Folder);
			case EClientUse::WriteFile:
			{
				const FString Target = LinkTargetInside(Root, Link, Folder, TessaronOwnedFiles::EKind::File);
				return Target.IsEmpty()
					? FString::Printf(TEXT("name a file inside '%s' that is no link (another name beside it will do)"), *Folder)
					: FString::Printf(TEXT("name a file inside '%s' that is no link (another name beside it will do, or the file it leads to, '%s')"),
						*Folder, *Target);
			}
			case EClientUse::WriteFolder:
			default:
			{
				if (!IFileManager::Get().DirectoryExists(*Link))
				{
					return FString::Printf(TEXT("name a folder inside '%s' that is no link (another name beside it will do)"), *Folder);
				}
				const FString Target = LinkTargetInside(Root, Link, Folder, TessaronOwnedFiles::EKind::Folder);
				return Target.IsEmpty()
					? FString::Printf(TEXT("name a folder inside '%s' that is no link: a folder below this one will do, such as '%s/Out', since the "
										   "folders on the way may be links"),
						*Folder, *Link)
					: FString::Printf(TEXT("name a folder inside '%s' that is no link: a folder below this one will do, such as '%s/Out', since the "
										   "folders on the way may be links, or the folder it leads to, '%s'"),
						*Folder, *Link, *Target);
			}
			}
		}

		// What to name instead of a FIFO, socket or device, for what the caller does with the path.
		FString DeviceAdvice(EClientUse Use, const FString& Folder)
		{
			switch (Use)
			{
			case EClientUse::ReadFile:
				return FString::Printf(TEXT("name a regular file inside '%s'"), *Folder);
			case EClientUse::ReadFileOrFolder:
				return FString::Printf(TEXT("name a regular file or a folder inside '%s'"), *Folder);
			case EClientUse::WriteFile:
				return FString::Printf(TEXT("name a regular file inside '%s', or a name where nothing is yet"), *Folder);
			case EClientUse::WriteFolder:
			default:
				return FString::Printf(TEXT("name a folder inside '%s', or a name where nothing is yet"), *Folder);
			}
		}
	}

	EClientPath ResolveClientPath(const FString& Path, const FString& AllowedFolder, EClientUse Use, FString& OutFullPath, FString& OutReason)
	{
		using namespace OutputPathLocal;
		using TessaronOwnedFiles::EKind;
		const FString Root = ProjectRoot();
		const FString Folder = WithoutTrailingSlash(FPaths::ConvertRelativePathToFull(Root, AllowedFolder));
		if (Path.IsEmpty() || !IsAtOrBelow(Folder, Root))
		{
			return EClientPath::Outside;
		}
		const FString Full = FullInProjectSpelling(Root, Path);
		if (Full == Folder || !FPaths::IsUnderDirectory(Full, Folder))
		{
			return EClientPath::Outside;
		}
		// The walk the plug-in's own writes take: every folder from the project down is followed, a link among them
		// being a folder the user keeps elsewhere; only what stands at the path's own name is looked at as it is.
		EKind Kind = EKind::Missing;
		FString WalkError;
		if (!TessaronOwnedFiles::Inspect(Root, Full, Kind, WalkError))
		{
			OutReason = FString::Printf(TEXT("'%s' cannot be used: %s; name a path inside '%s' whose folders on the way are folders or links to folders"),
				*Path, *WalkError, *Folder);
			return EClientPath::Refused;
		}
		if (Kind == EKind::Link)
		{
			OutReason = FString::Printf(TEXT("'%s' names the %s '%s'; a path a client names may lead through folders the user linked, but never "
											 "through a link at its own name: %s"),
				*Path, LinkWord, *Full, *LinkAdvice(Use, Root, Full, Folder));
			return EClientPath::Refused;
		}
		if (Kind == EKind::Other)
		{
			OutReason = FString::Printf(TEXT("'%s' names '%s', a FIFO, socket or device, which is never read or written: %s"), *Path, *Full,
				*DeviceAdvice(Use, Folder));
			return EClientPath::Refused;
		}
		OutFullPath = Full;
		return EClientPath::Inside;
	}

	bool ResolveInsideFolder(const FString& Path, const FString& AllowedFolder, EClientUse Use, FString& OutFullPath, FString& OutError)
	{
		using namespace OutputPathLocal;
		const FString Root = ProjectRoot();
		const FString Folder = WithoutTrailingSlash(AllowedFolder.IsEmpty() ? FPaths::ConvertRelativePathToFull(FPaths::ProjectSavedDir())
																			 : FPaths::ConvertRelativePathToFull(Root, AllowedFolder));
		if (Path.IsEmpty())
		{
			OutError = FString::Printf(TEXT("output path is empty; it must lie inside '%s'"), *Folder);
			return false;
		}
		if (!IsAtOrBelow(Folder, Root))
		{
			OutError = FString::Printf(TEXT("output folder '%s' is not inside the project folder '%s'"), *Folder, *Root);
			return false;
		}
		FString Reason;
		switch (ResolveClientPath(Path, Folder, Use, OutFullPath, Reason))
		{
		case EClientPath::Inside:
			return true;
		case EClientPath::Refused:
			OutError = TEXT("output path ") + Reason;
			return false;
		default:
			OutError = FString::Printf(TEXT("output path '%s' is outside the allowed folder '%s'"), *Path, *Folder);
			return false;
		}
	}

	bool ResolveInsideProject(const FString& Path, FString& OutFullPath, FString& OutError, TFunctionRef<FString(const FString& ProjectRoot)> Refusal)
	{
		const FString ProjectRoot = FPaths::ConvertRelativePathToFull(FPaths::ProjectDir());
		FString Reason;
		switch (ResolveClientPath(Path, ProjectRoot, EClientUse::ReadFile, OutFullPath, Reason))
		{
		case EClientPath::Inside:
			return true;
		case EClientPath::Refused:
			OutError = Reason;
			return false;
		default:
			OutError = Refusal(ProjectRoot);
			return false;
		}
	}
}
