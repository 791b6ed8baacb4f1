#pragma once

#include "CoreMinimal.h"

// The Windows batch files that install a staged update after the editor has exited.
namespace TessaronUpdateScripts
{
	// The values put into the scripts' markers; every path absolute with backslashes.
	struct FSwapValues
	{
		FString Plugin;
		FString Parent;
		FString Backup;
		FString Staging;
		FString StagingRoot;
		FString Result;
		FString Editor;
		FString Project;
		FString Pid;
		FString Version;
		FString Relaunch;
		FString Core;
	};

	// Script templates with their markers, lines ended by LF.
	const TCHAR* GetCoreTemplate();
	const TCHAR* GetOuterTemplate();

	// Both scripts with their markers replaced and CR LF line ends.
	FString FillCoreScript(const FString& Template, const FSwapValues& Values);
	FString FillOuterScript(const FString& Template, const FSwapValues& Values);
	// The three-line launcher that opens the outer script in its own console window.
	FString MakeLauncher(const FString& OuterScriptPath);

	// Every CR LF becomes LF, then every LF becomes CR LF.
	FString NormalizeToCrLf(const FString& Text);
	// Whether Text holds a character that cmd.exe would read as syntax inside the scripts: " % & | < > ^ or a line break.
	bool HasCmdMetacharacter(const FString& Text);
	// The name of the first value that cannot go into a script safely, or empty when all can.
	FString FindUnsafeValue(const FSwapValues& Values);
}
