/*
 * Tells whether a path names the project file this process runs with, putting both paths through
 * the same resolution before comparing them; an empty path on either side gives false.
 */
#include "TessaronProjectIdentity.h"

#include "Instance/TessaronPlatformFiles.h"
#include "Misc/Paths.h"

namespace TessaronProjectIdentityLocal
{
	FString Resolved(const FString& Path)
	{
		const FString Full = FPaths::ConvertRelativePathToFull(Path);
		const FString Real = TessaronPlatformFiles::RealPath(Full);
		// A path RealPath gives nothing for is still compared, in its absolute form.
		return Real.IsEmpty() ? Full : Real;
	}
}

FString TessaronProjectIdentity::GetProjectFile()
{
	const FString ProjectFile = FPaths::GetProjectFilePath();
	return ProjectFile.IsEmpty() ? FString() : TessaronProjectIdentityLocal::Resolved(ProjectFile);
}

bool TessaronProjectIdentity::IsThisProjectFile(const FString& ProjectFile)
{
	const FString Own = GetProjectFile();
	return !ProjectFile.IsEmpty() && !Own.IsEmpty() && FPaths::IsSamePath(TessaronProjectIdentityLocal::Resolved(ProjectFile), Own);
}
