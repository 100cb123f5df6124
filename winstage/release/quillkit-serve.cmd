@echo off
rem quillkit serve: drop a table (.stf) onto this file to open it in the workbench,
rem or run  quillkit-serve.cmd TABLE.stf [--source SOURCE.stf] [--old OLD.stf]
rem The page opens in your browser; Quit on the page or Ctrl+C here ends it.
if "%~1"=="" (
    echo Drop a string table ^(.stf^) onto quillkit-serve.cmd to open it in the workbench.
    pause
    exit /b 2
)
"%~dp0quillkit.exe" serve %*
if errorlevel 1 pause
