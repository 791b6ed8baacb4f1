@echo off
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
tasklist /FI "PID eq 4242" /NH 2>nul | find /I "UnrealEditor" >nul
if errorlevel 1 goto editor_closed
set /a WAIT_COUNT+=2
if %WAIT_COUNT% GEQ 120 goto wait_failed
echo Editor still running... %WAIT_COUNT%s elapsed
timeout /t 2 /nobreak >nul
goto wait_loop

:wait_failed
>"C:\Projects\O'Brien Game\Saved\Tessaron\swap_result.txt" echo fail the editor did not close within 120 seconds
echo.
echo ERROR: Editor did not close within 120 seconds.
pause
exit /b 1

:editor_closed
echo Editor closed.
timeout /t 2 /nobreak >nul

rmdir "C:\Projects\O'Brien Game\Plugins\.dravik_write_test" >nul 2>&1
mkdir "C:\Projects\O'Brien Game\Plugins\.dravik_write_test" >nul 2>&1
if errorlevel 1 goto needs_admin
rmdir "C:\Projects\O'Brien Game\Plugins\.dravik_write_test" >nul 2>&1
call "C:\Projects\O'Brien Game\Saved\Tessaron\tessaron_swap_core.bat"
goto relaunch

:needs_admin
echo The plugin folder needs administrator rights:
echo   C:\Projects\O'Brien Game\Plugins\Dravik
echo Please confirm the Windows permission prompt.
powershell -NoProfile -Command "try { Start-Process -FilePath 'cmd.exe' -ArgumentList '/c \"\"C:\Projects\O''Brien Game\Saved\Tessaron\tessaron_swap_core.bat\"\"' -Verb RunAs -Wait -ErrorAction Stop } catch { exit 1 }"
if errorlevel 1 (
  >"C:\Projects\O'Brien Game\Saved\Tessaron\swap_result.txt" echo fail administrator permission was declined
  echo Administrator permission was declined - update not installed.
  timeout /t 5 /nobreak >nul
)

:relaunch
if "1"=="1" (
  echo Starting Unreal Editor...
  start "" "C:\UE_5.8\Engine\Binaries\Win64\UnrealEditor.exe" "C:\Projects\O'Brien Game\Game.uproject"
)
exit /b 0
