@echo off
chcp 65001 >nul
setlocal DisableDelayedExpansion
title Dravik Updater
echo.
echo Installing Dravik 0.36.0 into
echo   C:\Projects\O'Brien Game\Plugins\Dravik
echo.

if exist "C:\Projects\O'Brien Game\Plugins\Dravik_Backup" rmdir /s /q "C:\Projects\O'Brien Game\Plugins\Dravik_Backup"

set MOVE_TRY=0
:move_retry
set /a MOVE_TRY+=1
move "C:\Projects\O'Brien Game\Plugins\Dravik" "C:\Projects\O'Brien Game\Plugins\Dravik_Backup" >nul 2>&1
if not errorlevel 1 goto move_done
if %MOVE_TRY% GEQ 10 goto move_failed
echo Access denied, retrying in 3 seconds... attempt %MOVE_TRY%/10
timeout /t 3 /nobreak >nul
goto move_retry

:move_failed
>"C:\Projects\O'Brien Game\Saved\Tessaron\swap_result.txt" echo fail could not rename C:\Projects\O'Brien Game\Plugins\Dravik - files are locked or the folder is not writable
echo.
echo ERROR: Could not rename plugin folder after 10 attempts.
echo Something is locking files. Check Windows Defender, Search Indexer,
echo or any IDE/editor with the plugin folder open.
pause
exit /b 1

:move_done
echo Installing new version...
xcopy /s /e /i /q /h /y "C:\Projects\O'Brien Game\Saved\Tessaron\Staging\Dravik\*" "C:\Projects\O'Brien Game\Plugins\Dravik\"
if errorlevel 1 goto copy_failed

echo Normalizing file timestamps...
powershell -NoProfile -Command "Get-ChildItem -Recurse -File -LiteralPath 'C:\Projects\O''Brien Game\Plugins\Dravik' | ForEach-Object { $_.LastWriteTime = Get-Date }"

if exist "C:\Projects\O'Brien Game\Plugins\Dravik_Backup\.git" xcopy /s /e /i /q /h /y "C:\Projects\O'Brien Game\Plugins\Dravik_Backup\.git" "C:\Projects\O'Brien Game\Plugins\Dravik\.git\"
if exist "C:\Projects\O'Brien Game\Plugins\Dravik_Backup\.gitignore" copy /y "C:\Projects\O'Brien Game\Plugins\Dravik_Backup\.gitignore" "C:\Projects\O'Brien Game\Plugins\Dravik\.gitignore"
if exist "C:\Projects\O'Brien Game\Plugins\Dravik_Backup\.github" xcopy /s /e /i /q /h /y "C:\Projects\O'Brien Game\Plugins\Dravik_Backup\.github" "C:\Projects\O'Brien Game\Plugins\Dravik\.github\"
if exist "C:\Projects\O'Brien Game\Plugins\Dravik_Backup\Saved" xcopy /s /e /i /q /h /y "C:\Projects\O'Brien Game\Plugins\Dravik_Backup\Saved" "C:\Projects\O'Brien Game\Plugins\Dravik\Saved\"

echo Cleaning up...
rmdir /s /q "C:\Projects\O'Brien Game\Plugins\Dravik_Backup"
rmdir /s /q "C:\Projects\O'Brien Game\Saved\Tessaron\Staging"
>"C:\Projects\O'Brien Game\Saved\Tessaron\swap_result.txt" echo ok 0.36.0
echo.
echo ========================================
echo Dravik 0.36.0 installed successfully!
echo ========================================
echo.
echo C++ projects: Rebuild before launching
echo (run UBT or build from your IDE).
timeout /t 3 /nobreak >nul
exit /b 0

:copy_failed
echo ERROR: Copy failed, restoring backup...
if exist "C:\Projects\O'Brien Game\Plugins\Dravik" rmdir /s /q "C:\Projects\O'Brien Game\Plugins\Dravik"
move "C:\Projects\O'Brien Game\Plugins\Dravik_Backup" "C:\Projects\O'Brien Game\Plugins\Dravik" >nul 2>&1
>"C:\Projects\O'Brien Game\Saved\Tessaron\swap_result.txt" echo fail copying the new files failed - previous version restored
pause
exit /b 1
