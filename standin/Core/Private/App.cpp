#include "Misc/App.h"

#include "CoreGlobals.h"
#include "Misc/CommandLine.h"
#include "Misc/Parse.h"
#include "OsText.h"
#include "ProjectState.h"

#include <atomic>

using namespace StandIn::Os;

namespace
{
	std::atomic<double> DeltaTime{1.0 / 30.0};
	std::atomic<double> CurrentTime{0.0};
}

const TCHAR* FApp::GetProjectName()
{
	const std::u16string Override = Project::ProjectNameOverride();
	if (!Override.empty())
	{
		return Intern(Override);
	}
	const std::u16string_view Path = View(Project::ProjectFilePath());
	const size_t Slash = Path.find_last_of(u'/');
	std::u16string_view Name = Slash == std::u16string_view::npos ? Path : Path.substr(Slash + 1);
	const size_t Dot = Name.find_last_of(u'.');
	if (Dot != std::u16string_view::npos)
	{
		Name = Name.substr(0, Dot);
	}
	return Intern(Name);
}

void FApp::SetProjectName(const TCHAR* InProjectName)
{
	Project::SetProjectNameOverride(std::u16string(View(InProjectName)));
}

bool FApp::HasProjectName()
{
	const TCHAR* Name = GetProjectName();
	return Name && *Name;
}

const TCHAR* FApp::GetBuildVersion()
{
	return TEXT("++UE5+Release-5.8-CL-0");
}

const TCHAR* FApp::GetBranchName()
{
	return TEXT("++UE5+Release-5.8");
}

const TCHAR* FApp::GetBuildDate()
{
	return TEXT(__DATE__);
}

bool FApp::IsUnattended()
{
	// Only the command line: the engine's unattended-script flag is a separate global.
	return FParse::Param(FCommandLine::Get(), TEXT("unattended"));
}

bool FApp::CanEverRender()
{
	return !FParse::Param(FCommandLine::Get(), TEXT("nullrhi"));
}

double FApp::GetDeltaTime() { return DeltaTime.load(); }
void FApp::SetDeltaTime(double Seconds) { DeltaTime.store(Seconds); }
double FApp::GetCurrentTime() { return CurrentTime.load(); }
void FApp::SetCurrentTime(double Seconds) { CurrentTime.store(Seconds); }
