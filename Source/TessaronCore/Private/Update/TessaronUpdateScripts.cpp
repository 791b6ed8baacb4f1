#include "Update/TessaronUpdateScripts.h"

#include "TessaronPowerShellQuote.h"
#include "TessaronUpdateSubsystem.h"

namespace TessaronUpdateScripts
{
	const TCHAR* GetCoreTemplate()
	{
		return TEXT(R"BAT(@echo off
chcp 65001 >nul
setlocal DisableDelayedExpansion
title Dravik Updater
echo.
echo Installing Dravik {VERSION} into
echo   {PLUGIN}
echo.

if exist "{BACKUP}" rmdir /s /q "{BACKUP}"

set MOVE_TRY=0
:move_retry
set /a MOVE_TRY+=1
move "{PLUGIN}" "{BACKUP}" >nul 2>&1
if not errorlevel 1 goto move_done
if %MOVE_TRY% GEQ 10 goto move_failed
echo Access denied, retrying in 3 seconds... attempt %MOVE_TRY%/10
timeout /t 3 /nobreak >nul
goto move_retry

:move_failed
>"{RESULT}" echo fail could not rename {PLUGIN} - files are locked or the folder is not writable
echo.
echo ERROR: Could not rename plugin folder after 10 attempts.
echo Something is locking files. Check Windows Defender, Search Indexer,
echo or any IDE/editor with the plugin folder open.
pause
exit /b 1

:move_done
echo Installing new version...
xcopy /s /e /i /q /h /y "{STAGING}\*" "{PLUGIN}\"
if errorlevel 1 goto copy_failed

echo Normalizing file timestamps...
powershell -NoProfile -Command "Get-ChildItem -Recurse -File -LiteralPath '{PLUGIN_PS}' | ForEach-Object { $_.LastWriteTime = Get-Date }"

if exist "{BACKUP}\.git" xcopy /s /e /i /q /h /y "{BACKUP}\.git" "{PLUGIN}\.git\"
if exist "{BACKUP}\.gitignore" copy /y "{BACKUP}\.gitignore" "{PLUGIN}\.gitignore"
if exist "{BACKUP}\.github" xcopy /s /e /i /q /h /y "{BACKUP}\.github" "{PLUGIN}\.github\"
if exist "{BACKUP}\Saved" xcopy /s /e /i /q /h /y "{BACKUP}\Saved" "{PLUGIN}\Saved\"

echo Cleaning up...
rmdir /s /q "{BACKUP}"
rmdir /s /q "{STAGING_ROOT}"
>"{RESULT}" echo ok {VERSION}
echo.
echo ========================================
echo Dravik {VERSION} installed successfully!
echo ========================================
echo.
echo C++ projects: Rebuild before launching
echo (run UBT or build from your IDE).
timeout /t 3 /nobreak >nul
exit /b 0

:copy_failed
echo ERROR: Copy failed, restoring backup...
if exist "{PLUGIN}" rmdir /s /q "{PLUGIN}"
move "{BACKUP}" "{PLUGIN}" >nul 2>&1
>"{RESULT}" echo fail copying the new files failed - previous version restored
pause
exit /b 1
)BAT");
	}

	// The write test removes the test folder first: one left behind (its removal failed while a scanner held
	// it) would otherwise make every later update ask for administrator rights.
	const TCHAR* GetOuterTemplate()
	{
		return TEXT(R"BAT(@echo off
chcp 65001 >nul
setlocal DisableDelayedExpansion
title Dravik Updater
echo.
echo ========================================
echo Dravik Update Ready
echo ========================================
echo.
echo Waiting for Unreal Editor to close...
echo.

set WAIT_COUNT=0
:wait_loop
tasklist /FI "PID eq {PID}" /NH 2>nul | find /I "UnrealEditor" >nul
if errorlevel 1 goto editor_closed
set /a WAIT_COUNT+=2
if %WAIT_COUNT% GEQ 120 goto wait_failed
echo Editor still running... %WAIT_COUNT%s elapsed
timeout /t 2 /nobreak >nul
goto wait_loop

:wait_failed
>"{RESULT}" echo fail the editor did not close within 120 seconds
echo.
echo ERROR: Editor did not close within 120 seconds.
pause
exit /b 1

:editor_closed
echo Editor closed.
timeout /t 2 /nobreak >nul

rmdir "{PARENT}\.dravik_write_test" >nul 2>&1
mkdir "{PARENT}\.dravik_write_test" >nul 2>&1
if errorlevel 1 goto needs_admin
rmdir "{PARENT}\.dravik_write_test" >nul 2>&1
call "{CORE}"
goto relaunch

:needs_admin
echo The plugin folder needs administrator rights:
echo   {PLUGIN}
echo Please confirm the Windows permission prompt.
powershell -NoProfile -Command "try { Start-Process -FilePath 'cmd.exe' -ArgumentList '/c \"\"{CORE_PS}\"\"' -Verb RunAs -Wait -ErrorAction Stop } catch { exit 1 }"
if errorlevel 1 (
  >"{RESULT}" echo fail administrator permission was declined
  echo Administrator permission was declined - update not installed.
  timeout /t 5 /nobreak >nul
)

:relaunch
if "{RELAUNCH}"=="1" (
  echo Starting Unreal Editor...
  start "" "{EDITOR}" "{PROJECT}"
)
exit /b 0
)BAT");
	}

	namespace
	{
		// The markers of both scripts, in the order they are replaced.
		void ReplaceCommonMarkers(FString& Text, const FSwapValues& Values)
		{
			Text.ReplaceInline(TEXT("{PLUGIN}"), *Values.Plugin, ESearchCase::IgnoreCase);
			Text.ReplaceInline(TEXT("{PARENT}"), *Values.Parent, ESearchCase::IgnoreCase);
			Text.ReplaceInline(TEXT("{BACKUP}"), *Values.Backup, ESearchCase::IgnoreCase);
			Text.ReplaceInline(TEXT("{STAGING}"), *Values.Staging, ESearchCase::IgnoreCase);
			Text.ReplaceInline(TEXT("{STAGING_ROOT}"), *Values.StagingRoot, ESearchCase::IgnoreCase);
			Text.ReplaceInline(TEXT("{RESULT}"), *Values.Result, ESearchCase::IgnoreCase);
			Text.ReplaceInline(TEXT("{EDITOR}"), *Values.Editor, ESearchCase::IgnoreCase);
			Text.ReplaceInline(TEXT("{PROJECT}"), *Values.Project, ESearchCase::IgnoreCase);
			Text.ReplaceInline(TEXT("{PID}"), *Values.Pid, ESearchCase::IgnoreCase);
			Text.ReplaceInline(TEXT("{VERSION}"), *Values.Version, ESearchCase::IgnoreCase);
			Text.ReplaceInline(TEXT("{RELAUNCH}"), *Values.Relaunch, ESearchCase::IgnoreCase);
		}
	}

	FString NormalizeToCrLf(const FString& Text)
	{
		FString Out = Text.Replace(TEXT("\r\n"), TEXT("\n"));
		return Out.Replace(TEXT("\n"), TEXT("\r\n"));
	}

	FString FillCoreScript(const FString& Template, const FSwapValues& Values)
	{
		FString Text = Template;
		ReplaceCommonMarkers(Text, Values);
		Text.ReplaceInline(TEXT("{PLUGIN_PS}"), *TessaronEscapePowerShellSingleQuoted(Values.Plugin), ESearchCase::IgnoreCase);
		return NormalizeToCrLf(Text);
	}

	FString FillOuterScript(const FString& Template, const FSwapValues& Values)
	{
		FString Text = Template;
		ReplaceCommonMarkers(Text, Values);
		Text.ReplaceInline(TEXT("{CORE}"), *Values.Core, ESearchCase::IgnoreCase);
		Text.ReplaceInline(TEXT("{CORE_PS}"), *TessaronEscapePowerShellSingleQuoted(Values.Core), ESearchCase::IgnoreCase);
		return NormalizeToCrLf(Text);
	}

	FString MakeLauncher(const FString& OuterScriptPath)
	{
		return FString::Printf(TEXT("@echo off\r\nchcp 65001 >nul\r\nstart \"Dravik Updater\" cmd /c \"\"%s\"\"\r\n"), *OuterScriptPath);
	}

	bool HasCmdMetacharacter(const FString& Text)
	{
		for (const TCHAR Char : Text)
		{
			switch (Char)
			{
			case TEXT('"'):
			case TEXT('%'):
			case TEXT('&'):
			case TEXT('|'):
			case TEXT('<'):
			case TEXT('>'):
			case TEXT('^'):
			case TEXT('\r'):
			case TEXT('\n'):
				return true;
			default:
				break;
			}
		}
		return false;
	}

	FString FindUnsafeValue(const FSwapValues& Values)
	{
		if (!UTessaronUpdateSubsystem::IsSafeReleaseVersion(Values.Version))
		{
			return TEXT("version");
		}
		const TPair<const TCHAR*, const FString*> Paths[] = {
			{TEXT("plug-in folder"), &Values.Plugin},
			{TEXT("plug-in parent folder"), &Values.Parent},
			{TEXT("backup folder"), &Values.Backup},
			{TEXT("staged content"), &Values.Staging},
			{TEXT("staging area"), &Values.StagingRoot},
			{TEXT("swap result file"), &Values.Result},
			{TEXT("editor executable"), &Values.Editor},
			{TEXT("project file"), &Values.Project},
			{TEXT("core script"), &Values.Core},
		};
		for (const TPair<const TCHAR*, const FString*>& Path : Paths)
		{
			if (HasCmdMetacharacter(*Path.Value))
			{
				return Path.Key;
			}
		}
		return FString();
	}
}
