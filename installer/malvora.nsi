; Malvora's per-user setup program. Built by installer/build.sh, which defines:
;   VERSION     the product version, e.g. 0.5.0
;   STAGE       the staged installation tree (cmake --install of this build, Malvora.exe signed)
;   GENERATED   folder with files.nsh (what to lay down and remove) and terms.txt
;   OUTFILE     the setup program to write
;   SIGN        a command that signs the file named by its last argument in place
;   ICON        the program icon
; Silent use: setup.exe /S [/D=C:\other folder]   (/D= last, unquoted even with spaces)
;             desinstalar.exe /S [/BORRARDATOS]    (the user's data is kept unless asked)
Unicode true
; The product is x86-64 only, so is its setup program.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define PRODUCT "Malvora"
!define PUBLISHER "Malvora"
!define UNINSTALLER "desinstalar.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Malvora"
; The launcher holds this mutex for as long as it runs.
!define RUNNING_MUTEX "Local\MalvoraBrowser03"

Name "${PRODUCT}"
Caption "Instalación de ${PRODUCT} ${VERSION}"
UninstallCaption "Desinstalación de ${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Malvora"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "Instalación de Malvora Browser"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

; Both the uninstaller (when it is written into the setup program) and the setup program
; itself are signed as the last step of their making.
!uninstfinalize '${SIGN} "%1"'
!finalize '${SIGN} "%1"'

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_ABORTWARNING_TEXT "¿Querés cancelar la instalación de ${PRODUCT}?"
; The side picture is shown at its own size, never stretched: PickSidePicture puts the one drawn
; for the screen's DPI in its place before the first page.
!define MUI_WELCOMEFINISHPAGE_BITMAP "${GENERATED}\setup-side-100.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${GENERATED}\setup-side-100.bmp"
!define MUI_WELCOMEFINISHPAGE_BITMAP_STRETCH NoStretchNoCropNoAlign
!define MUI_UNWELCOMEFINISHPAGE_BITMAP_STRETCH NoStretchNoCropNoAlign
!define MUI_WELCOMEPAGE_TITLE "Te damos la bienvenida a ${PRODUCT} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "Este asistente instala ${PRODUCT} para tu usuario, sin pedir permisos de administrador.$\r$\n$\r$\nTus cuentas y preferencias se guardan aparte y se conservan si actualizás o desinstalás la aplicación.$\r$\n$\r$\nHacé clic en Siguiente para continuar."
!define MUI_PAGE_CUSTOMFUNCTION_PRE PickSidePicture
!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "Leé los términos de uso y privacidad de ${PRODUCT}."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Si aceptás los términos, hacé clic en Acepto para continuar. Tenés que aceptarlos para instalar ${PRODUCT}."
!insertmacro MUI_PAGE_LICENSE "${GENERATED}\terms.txt"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckInstallFolder
!define MUI_DIRECTORYPAGE_TEXT_TOP "${PRODUCT} se instala en la carpeta de abajo, solo para tu usuario. Para usar otra, hacé clic en Examinar y elegila. Hacé clic en Instalar para empezar."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT} está instalado"
!define MUI_FINISHPAGE_TEXT "Lo encontrás en el menú Inicio. Hacé clic en Terminar para cerrar este asistente."
!define MUI_FINISHPAGE_RUN "$INSTDIR\Malvora.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir ${PRODUCT} ahora"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Se va a desinstalar ${PRODUCT} de esta carpeta. Hacé clic en Siguiente para continuar."
!insertmacro MUI_UNPAGE_CONFIRM
UninstPage custom un.DataPageShow un.DataPageLeave
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Spanish"

Var CreatedFolder
Var DeleteData
Var DataCheckbox

; Exit codes: 0 done, 1 cancelled by the user (NSIS's own), 2 the folder cannot be written,
; 3 Malvora is running.
; Waits while the launcher runs, asking the user to close it; a silent run gives up at once.
!macro WAIT_UNTIL_CLOSED PREFIX
Function ${PREFIX}WaitUntilClosed
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} está abierto. Cerralo y hacé clic en Reintentar para continuar." /SD IDCANCEL IDRETRY retry
    SetErrorLevel 3
    Quit
    retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_CLOSED ""
!insertmacro WAIT_UNTIL_CLOSED "un."

; Refuses a folder that cannot be created or written, before any file is laid down.
; The side picture for the screen's DPI (the setup program is DPI-aware: GetDeviceCaps gives the
; real one), the largest that still fits the page's picture area, written over the copy that
; the first and last pages load.
Function PickSidePicture
  Push $0
  Push $1
  System::Call 'user32::GetDC(p 0) p .r1'
  System::Call 'gdi32::GetDeviceCaps(p r1, i 90) i .r0' ; LOGPIXELSY
  System::Call 'user32::ReleaseDC(p 0, p r1)'
  ${If} $0 >= 192
    File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${GENERATED}\setup-side-200.bmp"
  ${ElseIf} $0 >= 144
    File "/oname=$PLUGINSDIR\modern-wizard.bmp" "${GENERATED}\setup-side-150.bmp"
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

Function CheckInstallFolder
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\.malvora-prueba-escritura" w
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "No se puede escribir en la carpeta $\"$INSTDIR$\". Elegí otra carpeta o revisá sus permisos." /SD IDOK
    ${If} ${Silent}
      SetErrorLevel 2
      Quit
    ${EndIf}
    Abort
  ${EndIf}
  FileClose $0
  Delete "$INSTDIR\.malvora-prueba-escritura"
FunctionEnd

Function .onInit
  Call WaitUntilClosed
FunctionEnd

Section "Malvora" SecMain
  ; A folder counts as ours only when this setup (or the one it upgrades) made it.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "CreatedFolder"
  ${If} $0 == $INSTDIR
    StrCpy $CreatedFolder $1
  ${ElseIf} ${FileExists} "$INSTDIR\*.*"
    StrCpy $CreatedFolder 0
  ${Else}
    StrCpy $CreatedFolder 1
  ${EndIf}
  ${If} ${Silent}
    Call CheckInstallFolder
  ${EndIf}

  !include "${GENERATED}\install.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Malvora.exe" "" "$INSTDIR\Malvora.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Malvora.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "CreatedFolder" "$CreatedFolder"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
  Call un.WaitUntilClosed
  StrCpy $DeleteData 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/BORRARDATOS" $1
  ${IfNot} ${Errors}
    StrCpy $DeleteData 1
  ${EndIf}
FunctionEnd


; Asks whether the user's accounts and preferences go too; the answer defaults to no.
Function un.DataPageShow
  !insertmacro MUI_HEADER_TEXT "Tus datos" "Cuentas, bóvedas y preferencias de ${PRODUCT}"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 40u "Tus cuentas locales, sus bóvedas cifradas y tus preferencias están en $\"$LOCALAPPDATA\MalvoraBrowser$\". Si las borrás, no se pueden recuperar."
  Pop $0
  ${NSD_CreateCheckbox} 0 48u 100% 12u "Borrar también mis cuentas y preferencias"
  Pop $DataCheckbox
  ${If} $DeleteData == 1
    ${NSD_Check} $DataCheckbox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function un.DataPageLeave
  ${NSD_GetState} $DataCheckbox $DeleteData
  ${If} $DeleteData == ${BST_CHECKED}
    StrCpy $DeleteData 1
  ${Else}
    StrCpy $DeleteData 0
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ReadRegStr $CreatedFolder HKCU "${UNINSTALL_KEY}" "CreatedFolder"
  !include "${GENERATED}\uninstall.nsh"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\${UNINSTALLER}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Only a folder this setup made, and only once nothing else is left in it.
  ${If} $CreatedFolder == 1
    RMDir "$INSTDIR"
  ${EndIf}
  ${If} $DeleteData == 1
    RMDir /r "$LOCALAPPDATA\MalvoraBrowser"
  ${EndIf}
SectionEnd
