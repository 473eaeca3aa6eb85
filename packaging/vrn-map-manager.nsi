; The installer of VRN Map Manager for Windows: the program into the user's own programs folder, a
; Start-menu entry and an uninstall entry. makensis gets VERSION, STAGE (the folder of files to
; install), OUTFILE, PROGRAM_EXE, ICON, VERSION4 (VERSION in four numbers, as the version
; resource holds it), COPYRIGHT and PICTURE (the BMP beside the last page).
; It is also the update the program downloads, which starts it with CreateProcess and the switches
; /S (silent, NSIS's own), /UPDATE (the program is closing: wait until its file is free) and /R
; (start the program again when done). CreateProcess cannot start a program that asks for
; elevation, so the installer installs for the user and never asks for it.
; A 64-bit installer: it installs a 64-bit program, and Wine runs it without 32-bit support.
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define APP_NAME "VRN Map Manager"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VRN Map Manager"
; The program's data folder (platform/folders.hpp's app_identifier under the local application data).
!define DATA_DIR "$LOCALAPPDATA\com.vrn.mapmanager"

Name "${APP_NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel user
SetCompressor /SOLID lzma
; The line under every page names the program, not the tool that made the installer.
BrandingText "${APP_NAME} ${VERSION}"

; The version resource the programs carry (cmake/program-resources.cmake); the uninstaller the
; installer writes is made from the installer's own head and carries it too.
VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 "CompanyName" "VRN"
VIAddVersionKey /LANG=1033 "FileDescription" "${APP_NAME} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"
VIAddVersionKey /LANG=1033 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

Var StartAfter

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The program's own picture beside the last page, not nsis's stock one.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PICTURE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; The last page offers to start the program (an update started with /R starts it by itself).
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM_EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${APP_NAME}"
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFinishWhenStarting
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/R" $1
  ${IfNot} ${Errors}
    StrCpy $StartAfter 1
  ${EndIf}
FunctionEnd

; The program's file stays locked while it runs: it cannot be replaced or removed until then.
; The program that started an update (/UPDATE) exits right after; any other running copy is asked
; to close, by a message box, or in a silent run waited for (30 seconds), and when it still runs
; nothing is touched and the run fails (exit code 2), rather than report success for what it did
; not do.
!macro WAIT_FOR_PROGRAM_TO_CLOSE UN
Function ${UN}ProgramIsRunning
  ClearErrors
  FileOpen $3 "$INSTDIR\${PROGRAM_EXE}" a
  ${If} ${Errors}
    StrCpy $3 1
  ${Else}
    FileClose $3
    StrCpy $3 0
  ${EndIf}
FunctionEnd

Function ${UN}WaitForProgramToClose
  ${IfNot} ${FileExists} "$INSTDIR\${PROGRAM_EXE}"
    Return
  ${EndIf}
  ${Do}
    StrCpy $2 0
    ${Do}
      Call ${UN}ProgramIsRunning
      ${If} $3 == 0
        Return
      ${EndIf}
      Sleep 500
      IntOp $2 $2 + 1
    ${LoopUntil} $2 >= 60
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${APP_NAME} is running. Close it, then choose Retry." /SD IDCANCEL IDRETRY again
    SetErrorLevel 2
    Abort "${APP_NAME} is running: nothing was changed. Close it and run this again."
    again:
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM_TO_CLOSE ""
!insertmacro WAIT_FOR_PROGRAM_TO_CLOSE "un."

Section "Install"
  Call WaitForProgramToClose
  SetOutPath "$INSTDIR"
  ; A file that cannot be written fails the installation: never skipped in silence.
  AllowSkipFiles off
  ClearErrors
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${If} ${Errors}
    SetErrorLevel 2
    Abort "Not every file could be installed into $INSTDIR."
  ${EndIf}
  CreateDirectory "$SMPROGRAMS\${APP_NAME}"
  CreateShortCut "$SMPROGRAMS\${APP_NAME}\${APP_NAME}.lnk" "$INSTDIR\${PROGRAM_EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "VRN"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In KiB, as Windows' list of installed programs reads it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function .onInstSuccess
  ${If} $StartAfter == 1
    Exec '"$INSTDIR\${PROGRAM_EXE}"'
  ${EndIf}
FunctionEnd

; A run that starts the program itself (/R) offers no second start.
Function SkipFinishWhenStarting
  ${If} $StartAfter == 1
    Abort
  ${EndIf}
FunctionEnd

; A running program keeps its files: the uninstaller asks each copy run from this folder to end, as
; Windows asks a windowed program, with WM_CLOSE to its hidden window (platform/win/signals.cpp),
; found by its class and its program's path as title; the program then ends in order. Then it is
; waited for as above: a silent uninstall started the ordinary way runs from a temporary copy whose
; exit code nobody sees, so ending the program is what lets it succeed.
Function un.AskProgramToEnd
  StrCpy $0 0
  ${Do}
    FindWindow $0 "${APP_NAME}" "$INSTDIR\${PROGRAM_EXE}" "" $0
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
  ${Loop}
FunctionEnd

Section "Uninstall"
  Call un.AskProgramToEnd
  Call un.WaitForProgramToClose
  ; Only what the installer put there: the user's maps live elsewhere, and the data folder goes
  ; only when the user asks for it (un.AskAboutDataFolder). The Start-menu and uninstall entries
  ; go last, once the program is gone, so that a program left behind can still be uninstalled.
  Delete "$INSTDIR\grleconvert\grleconvert.exe"
  RMDir "$INSTDIR\grleconvert"
  Delete "$INSTDIR\${PROGRAM_EXE}"
  ${If} ${FileExists} "$INSTDIR\${PROGRAM_EXE}"
  ${OrIf} ${FileExists} "$INSTDIR\grleconvert\grleconvert.exe"
    SetErrorLevel 2
    Abort "${APP_NAME} could not be removed from $INSTDIR: close it and uninstall again."
  ${EndIf}
  Delete "$SMPROGRAMS\${APP_NAME}\${APP_NAME}.lnk"
  RMDir "$SMPROGRAMS\${APP_NAME}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Call un.AskAboutDataFolder
SectionEnd

; The data folder holds the user's own work (working copies of zipped maps, the backups of every
; change, settings, the library list): it is removed only when the user says so, and a silent
; uninstall keeps it. Either way the user is told where it is.
Function un.AskAboutDataFolder
  ${IfNot} ${FileExists} "${DATA_DIR}\*.*"
    Return
  ${EndIf}
  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also remove the data of ${APP_NAME}?$\n$\n${DATA_DIR} holds the working copies of your zipped maps, the backups of every change (which undo them), your settings and the list of your maps. Your maps themselves are not in it.$\n$\nChoose No to keep it there; you can remove that folder yourself later." /SD IDNO IDYES remove
  DetailPrint "Your data stays in ${DATA_DIR}."
  Return
  remove:
  RMDir /r "${DATA_DIR}"
  ${If} ${FileExists} "${DATA_DIR}\*.*"
    DetailPrint "The data folder ${DATA_DIR} could not be removed completely."
    MessageBox MB_OK|MB_ICONEXCLAMATION "Not everything in ${DATA_DIR} could be removed. What is left stays there." /SD IDOK
  ${Else}
    DetailPrint "The data folder ${DATA_DIR} was removed."
  ${EndIf}
FunctionEnd

; Started the ordinary way (the uninstall entry's uninstall.exe, without _?=), the uninstaller runs
; a copy of itself from a ~nsu*.tmp folder in the temporary folder, which nsis only marks for removal
; at the next restart. That copy, as it ends, starts a hidden helper that removes it and its folder
; once it has ended (a running program's file cannot be removed), giving up after about a minute,
; and then removes itself. It removes nothing else: the copy's own file, then the folder only if
; that left it empty. The helper is a batch file beside the folder, not in it, so that removing the
; folder never waits on the helper's own file; its paths come as arguments, which keep every
; character of a user's name, where the file's text would not.
Function un.RemoveTemporaryCopyWhenDone
  Push $0
  Push $1
  Push $2
  ${GetParent} "$EXEDIR" $0
  ${GetFileName} "$EXEDIR" $1
  StrCpy $2 $1 4
  StrCpy $1 $1 "" -4
  ${If} $0 == $TEMP
  ${AndIf} $2 == "~nsu"
  ${AndIf} $1 == ".tmp"
    ClearErrors
    FileOpen $0 "$EXEDIR.cmd" w
    ${IfNot} ${Errors}
      FileWrite $0 '@echo off$\r$\n'
      FileWrite $0 'cd /d "%~dp0"$\r$\n'
      FileWrite $0 'set tries=0$\r$\n'
      FileWrite $0 ':wait$\r$\n'
      FileWrite $0 'del /q "%~1\%~2" >nul 2>&1$\r$\n'
      FileWrite $0 'if not exist "%~1\%~2" goto gone$\r$\n'
      FileWrite $0 'set /a tries+=1$\r$\n'
      FileWrite $0 'if %tries% geq 60 goto done$\r$\n'
      FileWrite $0 'ping -n 2 127.0.0.1 >nul$\r$\n'
      FileWrite $0 'goto wait$\r$\n'
      FileWrite $0 ':gone$\r$\n'
      FileWrite $0 'rd "%~1" >nul 2>&1$\r$\n'
      FileWrite $0 ':done$\r$\n'
      FileWrite $0 'del "%~f0"$\r$\n'
      FileClose $0
      ; Neither the copy nor the helper may keep the folder as its working folder.
      SetOutPath "$TEMP"
      ExecShell "open" "$SYSDIR\cmd.exe" '/c ""$EXEDIR.cmd" "$EXEDIR" "$EXEFILE""' SW_HIDE
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The end of every run: with a window, when it closes (however the run went); silent, when the
; uninstall has succeeded or failed.
Function un.onGUIEnd
  Call un.RemoveTemporaryCopyWhenDone
FunctionEnd

Function un.onUninstSuccess
  ${If} ${Silent}
    Call un.RemoveTemporaryCopyWhenDone
  ${EndIf}
FunctionEnd

Function un.onUninstFailed
  ${If} ${Silent}
    Call un.RemoveTemporaryCopyWhenDone
  ${EndIf}
FunctionEnd
