#include "TessaronProjectIdentity.h"

#include "Instance/TessaronPlatformFiles.h"
#include "Misc/Paths.h"

FString TessaronProjectIdentity::GetProjectFile()
{
	const FString ProjectFile = FPaths::GetProjectFilePath();
	return ProjectFile.IsEmpty() ? FString() : FPaths::ConvertRelativePathToFull(ProjectFile);
}

bool TessaronProjectIdentity::IsThisProjectFile(const FString& ProjectFile)
{
	const FString Own = GetProjectFile();
	if (ProjectFile.IsEmpty() || Own.IsEmpty())
	{
		return false;
	}
	const FString Given = FPaths::ConvertRelativePathToFull(ProjectFile);
	if (FPaths::IsSamePath(Given, Own))
	{
		return true;
	}
	// The system's own names of both: a link on the way (the same checkout opened through a linked folder) is
	// the same project, another checkout is not.
	const FString RealOwn = TessaronPlatformFiles::RealPath(Own);
	const FString RealGiven = TessaronPlatformFiles::RealPath(Given);
	return !RealOwn.IsEmpty() && !RealGiven.IsEmpty() && FPaths::IsSamePath(RealOwn, RealGiven);
}
