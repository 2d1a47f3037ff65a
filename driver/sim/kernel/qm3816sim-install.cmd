@echo off
rem SPDX-License-Identifier: MIT
rem Installs and removes qm3816sim.sys, the simulated QM3816 card as a kernel-mode driver.
rem   qm3816sim-install.cmd install [SETTINGS]   creates the service for qm3816sim.sys beside this
rem                                              script, writes SETTINGS (QM3816_SIM's key=value
rem                                              text, in double quotes) as its Parameters value
rem                                              and starts it
rem   qm3816sim-install.cmd settings [SETTINGS]  new settings: the next open of \\.\QM3816 reads them
rem Without SETTINGS, the variable QM3816_SIM gives them (as for the card in process).
rem   qm3816sim-install.cmd remove               stops the service and deletes it
rem Run it as an administrator; on a Windows machine the driver must be test-signed (see
rem docs/windows.md).
setlocal
set settings=%~2
if "%~2"=="" set settings=%QM3816_SIM%
set service=qm3816sim
set key=HKLM\System\CurrentControlSet\Services\%service%
set target=%~dp0%service%.sys
if /i "%~1"=="install" goto install
if /i "%~1"=="settings" goto settings
if /i "%~1"=="remove" goto remove
echo usage: qm3816sim-install.cmd install [SETTINGS] ^| settings SETTINGS ^| remove
exit /b 2

:install
if not exist "%target%" (echo no %service%.sys beside this script & exit /b 1)
sc create %service% type= kernel start= demand binPath= "%target%" >nul
if errorlevel 1 (echo cannot create the service & exit /b 1)
reg add %key% /v Parameters /t REG_SZ /d "%settings%" /f >nul
if errorlevel 1 (echo cannot write the settings & exit /b 1)
sc start %service% >nul
if errorlevel 1 (echo cannot start the driver & exit /b 1)
exit /b 0

:settings
reg add %key% /v Parameters /t REG_SZ /d "%settings%" /f >nul
if errorlevel 1 (echo cannot write the settings & exit /b 1)
exit /b 0

:remove
sc stop %service% >nul
sc delete %service% >nul
if errorlevel 1 (echo no such service & exit /b 1)
exit /b 0
