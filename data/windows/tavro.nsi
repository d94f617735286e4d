; The Windows installer, made by scripts/windows.sh:
;   makensis -DVERSION=... -DSTAGE=folder -DOUTFILE=setup.exe tavro.nsi
; Installs the program with its free TOS, a Start-menu entry and the .st,
; .msa and .dim file types; the uninstaller removes exactly those and leaves
; the user's home folder (%APPDATA%\Tavro) alone.
; A 64-bit installer, like the program (Wine without its 32-bit half runs it too).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "x64.nsh"

Name "Tavro ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tavro"
InstallDirRegKey HKLM "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavro" "InstallLocation"
RequestExecutionLevel admin

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavro"
!define TYPE "Tavro.DiskImage"

; Registers a file type when no other program owns it.
!macro Associate EXT
  ReadRegStr $0 HKLM "Software\Classes\${EXT}" ""
  StrCmp $0 "" 0 +2
  WriteRegStr HKLM "Software\Classes\${EXT}" "" "${TYPE}"
  WriteRegStr HKLM "Software\Classes\${EXT}\OpenWithProgids" "${TYPE}" ""
!macroend

; Removes the file type where it is still Tavro's.
!macro Dissociate EXT
  DeleteRegValue HKLM "Software\Classes\${EXT}\OpenWithProgids" "${TYPE}"
  DeleteRegKey /ifempty HKLM "Software\Classes\${EXT}\OpenWithProgids"
  ReadRegStr $0 HKLM "Software\Classes\${EXT}" ""
  StrCmp $0 "${TYPE}" 0 +2
  DeleteRegValue HKLM "Software\Classes\${EXT}" ""
  DeleteRegKey /ifempty HKLM "Software\Classes\${EXT}"
!macroend

Function .onInit
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Tavro"
  SetOutPath "$INSTDIR"
  File "${STAGE}\tavro.exe"
  File "${STAGE}\README.md"
  SetOutPath "$INSTDIR\tos"
  File "${STAGE}\tos\tos-free-256k-uk.img"
  File "${STAGE}\tos\README.md"
  File "${STAGE}\tos\COPYING"
  SetOutPath "$INSTDIR\licences"
  File "${STAGE}\licences\SDL2.txt"
  File "${STAGE}\licences\libpng.txt"
  File "${STAGE}\licences\LZO.txt"
  File "${STAGE}\licences\DearImGui.txt"
  File "${STAGE}\licences\zlib.txt"
  File "${STAGE}\licences\mingw-w64.txt"
  File "${STAGE}\licences\gcc-runtime.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Tavro"
  CreateShortcut "$SMPROGRAMS\Tavro\Tavro.lnk" "$INSTDIR\tavro.exe"
  CreateShortcut "$SMPROGRAMS\Tavro\Uninstall Tavro.lnk" "$INSTDIR\Uninstall.exe"

  ; Opening a disk image starts Tavro with it in drive A.
  WriteRegStr HKLM "Software\Classes\${TYPE}" "" "Atari ST disk image"
  WriteRegStr HKLM "Software\Classes\${TYPE}\DefaultIcon" "" "$INSTDIR\tavro.exe,0"
  WriteRegStr HKLM "Software\Classes\${TYPE}\shell\open\command" "" '"$INSTDIR\tavro.exe" "%1"'
  !insertmacro Associate ".st"
  !insertmacro Associate ".msa"
  !insertmacro Associate ".dim"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tavro ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\tavro.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\tos\tos-free-256k-uk.img"
  Delete "$INSTDIR\tos\README.md"
  Delete "$INSTDIR\tos\COPYING"
  RMDir "$INSTDIR\tos"
  Delete "$INSTDIR\licences\SDL2.txt"
  Delete "$INSTDIR\licences\libpng.txt"
  Delete "$INSTDIR\licences\LZO.txt"
  Delete "$INSTDIR\licences\DearImGui.txt"
  Delete "$INSTDIR\licences\zlib.txt"
  Delete "$INSTDIR\licences\mingw-w64.txt"
  Delete "$INSTDIR\licences\gcc-runtime.txt"
  RMDir "$INSTDIR\licences"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\Tavro\Tavro.lnk"
  Delete "$SMPROGRAMS\Tavro\Uninstall Tavro.lnk"
  RMDir "$SMPROGRAMS\Tavro"

  !insertmacro Dissociate ".st"
  !insertmacro Dissociate ".msa"
  !insertmacro Dissociate ".dim"
  DeleteRegKey HKLM "Software\Classes\${TYPE}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
