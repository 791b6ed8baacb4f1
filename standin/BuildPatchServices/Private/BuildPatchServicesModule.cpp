#include "Interfaces/IBuildPatchServicesModule.h"

#include "BuildInstaller.h"
#include "BuildManifest.h"
#include "Modules/ModuleManager.h"

namespace BuildPatchServices
{
	FInstallerAction FInstallerAction::MakeInstall(const IBuildManifestRef& Manifest, TSet<FString> InstallTags, FString InstallSubdirectory,
		FString CloudSubdirectory)
	{
		FInstallerAction Action(Manifest);
		Action.InstallTags = MoveTemp(InstallTags);
		Action.InstallSubdirectory = MoveTemp(InstallSubdirectory);
		Action.CloudSubdirectory = MoveTemp(CloudSubdirectory);
		return Action;
	}
}

namespace BuildPatchServicesModuleLocal
{
	class FSharedContext : public IBuildInstallerSharedContext
	{
	public:
		explicit FSharedContext(const TCHAR* InName) : Name(InName ? InName : TEXT("")) {}
		virtual FString GetDebugName() const override { return Name; }

	private:
		FString Name;
	};
}

class FBuildPatchServicesModule : public IBuildPatchServicesModule
{
public:
	virtual IBuildManifestPtr MakeManifestFromData(const TArray<uint8>& ManifestData) override
	{
		return StandIn::BuildPatch::FStandInBuildManifest::Parse(ManifestData);
	}

	virtual IBuildInstallerSharedContextRef CreateBuildInstallerSharedContext(const TCHAR* DebugName) const override
	{
		StandIn::BuildPatch::NoteSharedContext(DebugName ? FString(DebugName) : FString());
		return MakeShared<BuildPatchServicesModuleLocal::FSharedContext, ESPMode::ThreadSafe>(DebugName);
	}

	virtual IBuildInstallerRef CreateBuildInstaller(BuildPatchServices::FBuildInstallerConfiguration Configuration,
		FBuildPatchInstallerDelegate OnComplete) const override
	{
		return StandIn::BuildPatch::MakeInstaller(MoveTemp(Configuration), MoveTemp(OnComplete));
	}
};

IMPLEMENT_MODULE(FBuildPatchServicesModule, BuildPatchServices)
