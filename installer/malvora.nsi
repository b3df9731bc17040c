; Malvora's per-user setup program. Built by installer/build.sh, which defines:
;   VERSION     the product version, e.g. 0.5.0
;   STAGE       the staged installation tree (cmake --install of this build, Malvora.exe signed)
;   GENERATED   folder with files.nsh (what to lay down and remove) and terms.txt
;   OUTFILE     the setup program to write
;   SIGN        a program that signs the file named by its argument in place (a second one names
;               it in messages); it fails when the signing fails, and so does the build
;   ICON        the program icon
;   (and runs installer/tree_facts.py over STAGE while it is compiled)
; Silent use: setup.exe /S [/D=C:\other folder]   (/D= last, quoted or not)
;             desinstalar.exe /S [/BORRARDATOS]    (the user's data is kept unless asked)
; desinstalar.exe (installer/desinstalar.nsi, made here) checks that Malvora is closed and hands
; over to NSIS's own uninstaller beside it, desinstalar.dat: exit 3 while Malvora runs, else 0.
; Exit codes of the setup program: 0 done, 1 cancelled by the user (NSIS's own), 2 the folder
; cannot be used (not writable, a /D= folder that is not a full path, or a folder too long for
; the tree), 3 Malvora is running (or one of its files cannot be replaced or removed), 4 another
; setup is running, 5 Windows is older than the oldest the program runs on. NSIS's own stub
; exits with 2 too when the setup program is damaged.
Unicode true
; The product is x86-64 only, so is its setup program.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
; Each file compressed on its own: a solid archive is unpacked whole into a temporary file
; before the first file is laid down, several times slower with an engine of real size (bench/setup).
SetCompressor lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh
!include WinVer.nsh

!define PRODUCT "Malvora"
!define PUBLISHER "Malvora"
!define UNINSTALLER "desinstalar.exe"
!define UNINSTALLER_CORE "desinstalar.dat"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Malvora"
!define RUN_ONCE_KEY "Software\Microsoft\Windows\CurrentVersion\RunOnce"
!include "${__FILEDIR__}/launcher_mutex.nsh"
; Every setup program holds this one while it runs, so that two never lay down files at once.
!define SETUP_MUTEX "Local\MalvoraSetup"
!define ABOUT_URL "https://malvora.app/"
; The oldest Windows the program runs on (System32\curl.exe came with Windows 10 version 1803),
; the same build number the import-table check holds the program to.
!searchparse /file "${__FILEDIR__}/../resources/windows_imports.txt" "# oldest Windows: 10.0." MINIMUM_WINDOWS_BUILD " "
; The tree's deepest path (DEEPEST_PATH), FOR_EACH_TREE_FILE and FOR_EACH_TREE_FOLDER.
!system 'python3 "${__FILEDIR__}/tree_facts.py" "${STAGE}" "${GENERATED}/tree.nsh"' = 0
!include "${GENERATED}/tree.nsh"
; The launcher and the uninstaller reach every installed file through calls limited to MAX_PATH:
; 259 characters and the final NUL.
!define /math MAX_FOLDER_LENGTH 259 - ${DEEPEST_PATH}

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
!uninstfinalize '"${SIGN}" "%1" "${UNINSTALLER_CORE}"' = 0
!finalize '"${SIGN}" "%1"' = 0
!makensis '-V2 -INPUTCHARSET UTF8 "-DPRODUCT=${PRODUCT}" "-DVERSION=${VERSION}" "-DCORE=${UNINSTALLER_CORE}" "-DICON=${ICON}" "-DSIGN=${SIGN}" "-DOUTFILE=${GENERATED}/${UNINSTALLER}" "${__FILEDIR__}/desinstalar.nsi"' = 0

; The first page's and the folder page's texts, set by DescribeInstallation.
Var WelcomeText
Var FolderText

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
; The name and its version on a line of their own, never the version alone.
!define MUI_WELCOMEPAGE_TITLE "Te damos la bienvenida a$\r$\n${PRODUCT} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "$WelcomeText"
!define MUI_PAGE_CUSTOMFUNCTION_PRE PickSidePicture
!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "Leé los términos de uso y privacidad de ${PRODUCT}."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "Si aceptás los términos, hacé clic en Acepto para continuar. Tenés que aceptarlos para instalar ${PRODUCT}."
!insertmacro MUI_PAGE_LICENSE "${GENERATED}\terms.txt"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW FolderPageShow
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE FolderPageLeave
!define MUI_DIRECTORYPAGE_TEXT_TOP "$FolderText"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Carpeta de destino"
; "Instalar" stays clickable for a folder NSIS refuses, so that the page can say why.
!define MUI_DIRECTORYPAGE_VERIFYONLEAVE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${PRODUCT} está instalado"
!define MUI_FINISHPAGE_TEXT "Lo encontrás en el menú Inicio. Hacé clic en Terminar para cerrar este asistente."
!define MUI_FINISHPAGE_RUN "$INSTDIR\Malvora.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir ${PRODUCT} ahora"
!insertmacro MUI_PAGE_FINISH
; The window the stub shows while it checks a large setup program, in Spanish (after the pages,
; which set every dialog of the interface).
ChangeUI IDD_VERIFY "${GENERATED}\loading_dialog.dll"

!define MUI_UNCONFIRMPAGE_TEXT_TOP "Se va a desinstalar ${PRODUCT} de esta carpeta. Hacé clic en Siguiente para continuar."
; Short enough for the label beside the folder at every scale.
!define MUI_UNCONFIRMPAGE_TEXT_LOCATION "Carpeta:"
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ConfirmPageShow
!insertmacro MUI_UNPAGE_CONFIRM
UninstPage custom un.DataPageShow un.DataPageLeave
!insertmacro MUI_UNPAGE_INSTFILES

; NSIS's own Spanish texts address the user as "usted" and say "directorio": these take their
; place (a text defined here is the one the language file uses).
!define MUI_TEXT_LICENSE_TITLE "Términos de uso y privacidad"
!define MUI_TEXT_LICENSE_SUBTITLE "Leelos antes de instalar ${PRODUCT}."
!define MUI_INNERTEXT_LICENSE_TOP "Bajá para leer el resto de los términos."
!define MUI_INNERTEXT_LICENSE_BOTTOM "Si aceptás los términos, hacé clic en Acepto para continuar. Tenés que aceptarlos para instalar ${PRODUCT}."
!define MUI_TEXT_DIRECTORY_TITLE "Carpeta de instalación"
!define MUI_TEXT_DIRECTORY_SUBTITLE "Elegí la carpeta donde se instala ${PRODUCT}."
!define MUI_TEXT_INSTALLING_TITLE "Instalando"
!define MUI_TEXT_INSTALLING_SUBTITLE "Esperá mientras se instala ${PRODUCT}."
!define MUI_TEXT_FINISH_TITLE "Instalación terminada"
!define MUI_TEXT_FINISH_SUBTITLE "${PRODUCT} quedó instalado."
!define MUI_TEXT_ABORT_TITLE "Instalación cancelada"
!define MUI_TEXT_ABORT_SUBTITLE "${PRODUCT} no quedó instalado."
!define MUI_TEXT_FINISH_INFO_REBOOT "Para terminar de instalar ${PRODUCT} hay que reiniciar la computadora. ¿Querés reiniciarla ahora?"
!define MUI_TEXT_FINISH_REBOOTNOW "Reiniciar ahora"
!define MUI_TEXT_FINISH_REBOOTLATER "Prefiero reiniciar más tarde"
!define MUI_BUTTONTEXT_FINISH "&Terminar"
!define MUI_UNTEXT_CONFIRM_TITLE "Desinstalar ${PRODUCT}"
!define MUI_UNTEXT_CONFIRM_SUBTITLE "${PRODUCT} se va a quitar de esta computadora."
!define MUI_UNTEXT_UNINSTALLING_TITLE "Desinstalando"
!define MUI_UNTEXT_UNINSTALLING_SUBTITLE "Esperá mientras se desinstala ${PRODUCT}."
!define MUI_UNTEXT_FINISH_TITLE "Desinstalación terminada"
!define MUI_UNTEXT_FINISH_SUBTITLE "${PRODUCT} quedó desinstalado."
!define MUI_UNTEXT_ABORT_TITLE "Desinstalación cancelada"
!define MUI_UNTEXT_ABORT_SUBTITLE "${PRODUCT} no quedó desinstalado del todo."
!insertmacro MUI_LANGUAGE "Spanish"
LangString ^ClickNext ${LANG_SPANISH} "Hacé clic en Siguiente para continuar."
LangString ^ClickInstall ${LANG_SPANISH} "Hacé clic en Instalar para empezar."
LangString ^ClickUninstall ${LANG_SPANISH} "Hacé clic en Desinstalar para empezar."
LangString ^LicenseSubCaption ${LANG_SPANISH} ": Términos de uso y privacidad"
LangString ^DirSubCaption ${LANG_SPANISH} ": Carpeta de instalación"
LangString ^UnDirSubCaption ${LANG_SPANISH} ": Carpeta"
LangString ^DirSubText ${LANG_SPANISH} "Carpeta de destino"
LangString ^DirBrowseText ${LANG_SPANISH} "Elegí la carpeta donde se instala ${PRODUCT}:"
LangString ^UnDirBrowseText ${LANG_SPANISH} "Elegí la carpeta de la que se desinstala ${PRODUCT}:"
LangString ^UninstallingSubText ${LANG_SPANISH} "Carpeta:"
LangString ^SpaceRequired ${LANG_SPANISH} "Espacio necesario: "
LangString ^FileError ${LANG_SPANISH} "No se puede escribir el archivo $\r$\n$\t$\"$0$\"."
LangString ^FileError_NoIgnore ${LANG_SPANISH} "No se puede escribir el archivo $\r$\n$\t$\"$0$\"."
LangString ^CantWrite ${LANG_SPANISH} "No se pudo escribir: "
LangString ^CreateFolder ${LANG_SPANISH} "Creando la carpeta: "
LangString ^OutputFolder ${LANG_SPANISH} "Carpeta: "
LangString ^RemoveFolder ${LANG_SPANISH} "Borrando la carpeta: "
LangString ^Extract ${LANG_SPANISH} "Copiando: "
LangString ^ErrorWriting ${LANG_SPANISH} "No se pudo copiar: "
LangString ^Delete ${LANG_SPANISH} "Borrando: "
LangString ^CreateShortcut ${LANG_SPANISH} "Creando el acceso directo: "
LangString ^ErrorCreatingShortcut ${LANG_SPANISH} "No se pudo crear el acceso directo: "
LangString ^CreatedUninstaller ${LANG_SPANISH} "Creando el desinstalador: "
LangString ^ErrorDecompressing ${LANG_SPANISH} "Los datos de la instalación están dañados. Volvé a descargar el programa de instalación."
LangString ^InvalidOpcode ${LANG_SPANISH} "Los datos de la instalación están dañados. Volvé a descargar el programa de instalación."

Var CreatedFolder
Var DeleteData
Var DataCheckbox

; Waits while the launcher runs, asking the user to close it; a silent run gives up at once.
!macro WAIT_UNTIL_CLOSED PREFIX
Function ${PREFIX}WaitUntilClosed
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ; The buttons come in the system's language: the text names none of them.
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} está abierto. Cerralo y volvé a intentarlo." /SD IDCANCEL IDRETRY retry
    SetErrorLevel 3
    Quit
    retry:
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_CLOSED ""
!insertmacro WAIT_UNTIL_CLOSED "un."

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

; The problem of $INSTDIR's length, in $9: the tree's deepest file must stay within MAX_PATH.
; "" when the folder is short enough.
Function FolderLengthProblem
  StrLen $9 $INSTDIR
  ${If} $9 > ${MAX_FOLDER_LENGTH}
    StrCpy $9 "Esa carpeta tiene una ruta de $9 caracteres, demasiado larga para los archivos de ${PRODUCT}: puede tener hasta ${MAX_FOLDER_LENGTH}. Elegí una carpeta con una ruta más corta."
  ${Else}
    StrCpy $9 ""
  ${EndIf}
FunctionEnd

; Refuses a folder too long for the tree, or that cannot be created or written, before any file
; is laid down. A folder it had to create for the check goes again, so that the section still
; sees it as new.
Function CheckInstallFolder
  Call FolderLengthProblem
  ${If} $9 != ""
    MessageBox MB_OK|MB_ICONSTOP "$9" /SD IDOK
    ${If} ${Silent}
      SetErrorLevel 2
      Quit
    ${EndIf}
    Abort
  ${EndIf}
  StrCpy $1 0
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $1 1
  ${EndIf}
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\.malvora-prueba-escritura" w
  ${If} ${Errors}
    MessageBox MB_OK|MB_ICONSTOP "No se puede escribir en la carpeta:$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nElegí otra carpeta o revisá sus permisos." /SD IDOK
    ${If} ${Silent}
      SetErrorLevel 2
      Quit
    ${EndIf}
    Abort
  ${EndIf}
  FileClose $0
  Delete "$INSTDIR\.malvora-prueba-escritura"
  ${If} $1 == 1
    RMDir "$INSTDIR"
  ${EndIf}
FunctionEnd

!define NOT_A_FULL_PATH "Tiene que ser una ruta completa en una unidad que exista, como:$\r$\nC:\Programas\Malvora$\r$\nNinguna parte de la ruta puede ser un archivo."

; Puts TEXT in the folder page's text above the folder.
!macro SET_FOLDER_PAGE_TEXT TEXT
  FindWindow $1 "#32770" "" $HWNDPARENT
  GetDlgItem $1 $1 1006
  SendMessage $1 ${WM_SETTEXT} 0 "STR:${TEXT}"
!macroend

; NSIS shows a folder that exists with a trailing backslash: in the folder page's field (1019)
; and in the uninstaller's confirmation (1000).
!macro FOLDER_WITHOUT_TRAILING_BACKSLASH NAME FIELD
Function ${NAME}
  FindWindow $0 "#32770" "" $HWNDPARENT
  GetDlgItem $0 $0 ${FIELD}
  ${NSD_GetText} $0 $1
  StrCpy $2 $1 1 -1
  StrLen $3 $1
  ${If} $2 == "\"
  ${AndIf} $3 > 3
    StrCpy $1 $1 -1
    ${NSD_SetText} $0 $1
  ${EndIf}
FunctionEnd
!macroend
!insertmacro FOLDER_WITHOUT_TRAILING_BACKSLASH FolderPageShow 1019
!insertmacro FOLDER_WITHOUT_TRAILING_BACKSLASH un.ConfirmPageShow 1000

; NSIS refuses by itself a folder that is not a full path on an existing drive (or that runs
; through a file); the page says so instead of only greying out "Instalar", and says so of a
; folder too long for the tree.
Function FolderPageLeave
  GetInstDirError $0
  ${If} $0 == 1
    !insertmacro SET_FOLDER_PAGE_TEXT "Esa carpeta no sirve para instalar ${PRODUCT}. ${NOT_A_FULL_PATH}"
    Abort
  ${ElseIf} $0 <> 0
    !insertmacro SET_FOLDER_PAGE_TEXT "No hay espacio suficiente en esa unidad. Elegí una carpeta en otra unidad."
    Abort
  ${EndIf}
  Call FolderLengthProblem
  ${If} $9 != ""
    !insertmacro SET_FOLDER_PAGE_TEXT "$9"
    Abort
  ${EndIf}
  !insertmacro SET_FOLDER_PAGE_TEXT "$FolderText"
  Call CheckInstallFolder
FunctionEnd

; Whether $2 is a full path on an existing drive (C:\...) or a network share (\\...) that runs
; through no file, as NSIS checks a /D= folder: $3 is 1 or 0.
Function IsFullPath
  StrCpy $3 0
  StrCpy $4 $2 2 1
  StrCpy $5 $2 2
  ${If} $4 == ":\"
    StrCpy $5 $2 3
    ${IfNot} ${FileExists} "$5*.*"
      Return
    ${EndIf}
  ${ElseIf} $5 != "\\"
    Return
  ${EndIf}
  StrCpy $4 $2
  ${Do}
    StrLen $5 $4
    ${If} $5 <= 3
      ${Break}
    ${EndIf}
    ${If} ${FileExists} "$4"
    ${AndIfNot} ${FileExists} "$4\*.*"
      Return
    ${EndIf}
    ${GetParent} "$4" $4
  ${Loop}
  StrCpy $3 1
FunctionEnd

; NSIS reads a /D= folder only unquoted, and puts one it refuses aside for the default one without
; a word; the raw command line still holds it. A quoted one ("/D=C:\Mi carpeta", as PowerShell,
; deployment tools and Wine write a path with spaces) NSIS does not see at all: it is taken here.
Function CheckFolderArgument
  System::Call 'kernel32::GetCommandLineW() w .r0'
  StrLen $1 $0
  ${Do}
    IntOp $1 $1 - 1
    ${If} $1 < 1
      Return
    ${EndIf}
    StrCpy $2 $0 3 $1
  ${LoopUntil} $2 S== "/D="
  IntOp $3 $1 - 1
  StrCpy $6 $0 1 $3   ; what stands before it: a space, or the quote of a quoted argument
  IntOp $1 $1 + 3
  StrCpy $2 $0 "" $1
  ${If} $6 == '"'
    StrLen $3 $2
    StrCpy $1 0
    ${DoWhile} $1 < $3
      StrCpy $4 $2 1 $1
      ${If} $4 == '"'
        StrCpy $2 $2 $1
        ${Break}
      ${EndIf}
      IntOp $1 $1 + 1
    ${Loop}
  ${ElseIf} $6 != " "
    Return
  ${EndIf}
  ${Do}
    StrCpy $3 $2 1 -1
    ${If} $3 != "\"
      ${Break}
    ${EndIf}
    StrCpy $2 $2 -1
  ${Loop}
  ${If} $6 == '"'
    Call IsFullPath
    ${If} $3 == 1
      StrCpy $INSTDIR $2
    ${EndIf}
  ${EndIf}
  ${If} $2 != $INSTDIR
    MessageBox MB_OK|MB_ICONSTOP "Esta carpeta no sirve para instalar ${PRODUCT}:$\r$\n$\r$\n$2$\r$\n$\r$\n${NOT_A_FULL_PATH}" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Call FolderLengthProblem
  ${If} $9 != ""
    MessageBox MB_OK|MB_ICONSTOP "$9" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; The texts of the first page and of the folder page, which say so when this setup goes over
; the installed copy.
Function DescribeInstallation
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
  ${AndIf} $0 == $INSTDIR
    ${If} $1 == "${VERSION}"
      StrCpy $1 "Este asistente lo vuelve a instalar"
    ${Else}
      StrCpy $1 "Este asistente lo actualiza a la versión ${VERSION}"
    ${EndIf}
    StrCpy $WelcomeText "${PRODUCT} ya está instalado en la carpeta:$\r$\n$\r$\n$0$\r$\n$\r$\n$1 en esa misma carpeta. Tus cuentas y preferencias se conservan.$\r$\n$\r$\nHacé clic en Siguiente para continuar."
    StrCpy $FolderText "${PRODUCT} ya está instalado en la carpeta de abajo, y se actualiza ahí. Si elegís otra con Examinar, se instala en esa y se quita la copia instalada. Hacé clic en Instalar para empezar."
  ${Else}
    StrCpy $WelcomeText "Este asistente instala ${PRODUCT} para tu usuario, sin pedir permisos de administrador.$\r$\n$\r$\nTus cuentas y preferencias se guardan aparte y se conservan si actualizás o desinstalás la aplicación.$\r$\n$\r$\nHacé clic en Siguiente para continuar."
    StrCpy $FolderText "${PRODUCT} se instala en la carpeta de abajo, solo para tu usuario. Para usar otra, hacé clic en Examinar y elegila. Hacé clic en Instalar para empezar."
  ${EndIf}
FunctionEnd

Function .onInit
  ${IfNot} ${AtLeastBuild} ${MINIMUM_WINDOWS_BUILD}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} necesita Windows 10, versión 1803 o más nueva, y esta computadora tiene una versión anterior de Windows. Actualizá Windows para instalar ${PRODUCT}." /SD IDOK
    SetErrorLevel 5
    Quit
  ${EndIf}
  ; The handle stays open until this setup ends.
  System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r0 ?e'
  Pop $1
  ${If} $1 = 183  ; ERROR_ALREADY_EXISTS
    MessageBox MB_OK|MB_ICONEXCLAMATION "Ya se está instalando ${PRODUCT} en otra ventana. Terminá esa instalación antes de empezar otra." /SD IDOK
    SetErrorLevel 4
    Quit
  ${EndIf}
  Call CheckFolderArgument
  Call WaitUntilClosed
  Call DescribeInstallation
FunctionEnd

; Lays down one file; one that cannot be replaced (a program took it after the check that every
; file is free) gets our own box, and cancelling it ends the setup with exit code 3, never with
; old files reported as new.
!macro PUT_FILE SOURCE
  !define /redef PUT_FILE_ID ${__COUNTER__}
  put_file_${PUT_FILE_ID}:
  ClearErrors
  File "${SOURCE}"
  ${If} ${Errors}
    StrCpy $R7 "un archivo de la carpeta:$\r$\n$\r$\n$OUTDIR"
    Call FileInUse
    Goto put_file_${PUT_FILE_ID}
  ${EndIf}
!macroend
!define PutFile "!insertmacro PUT_FILE"

; Says what another program holds ($R7: "un archivo de la carpeta ..."); cancelling ends the setup
; with exit 3.
Function FileInUse
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Otro programa, quizá ${PRODUCT}, está usando $R7$\r$\n$\r$\nCerralo y volvé a intentarlo." /SD IDCANCEL IDRETRY retry
  SetErrorLevel 3
  Quit
  retry:
FunctionEnd

; Counts in $R6 the files of the tree present in $R8, and names in $R7 (relative to $R8) the first
; that another program holds (one that cannot be opened alone for writing and removal), "" when
; none is.
!macro PROBE_FILE REL
  StrCpy $0 "${REL}"
  Call ProbeFile
!macroend
Function ProbeFile
  ${IfNot} ${FileExists} "$R8\$0"
    Return
  ${EndIf}
  IntOp $R6 $R6 + 1
  ; GENERIC_WRITE | DELETE, no sharing, OPEN_EXISTING: the file itself is left as it is.
  System::Call 'kernel32::CreateFileW(w "$R8\$0", i 0x40010000, i 0, p 0, i 3, i 0x80, p 0) p .r1'
  ${If} $1 P= -1
    ${If} $R7 == ""
      StrCpy $R7 $0
    ${EndIf}
  ${Else}
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
FunctionEnd
Function FindHeldFile
  StrCpy $R6 0
  StrCpy $R7 ""
  !insertmacro FOR_EACH_TREE_FILE PROBE_FILE
  !insertmacro PROBE_FILE "${UNINSTALLER}"
  !insertmacro PROBE_FILE "${UNINSTALLER_CORE}"
FunctionEnd

; Waits until every file of the tree in $R8 is free, asking the user to close what holds one; a
; silent run gives up at once. So nothing is replaced or removed unless everything can be.
Function WaitUntilFilesFree
  ${Do}
    Call FindHeldFile
    ${If} $R7 == ""
      ${Break}
    ${EndIf}
    StrCpy $R7 "este archivo de ${PRODUCT}:$\r$\n$\r$\n$R7$\r$\n$\r$\nen la carpeta:$\r$\n$\r$\n$R8"
    Call FileInUse
  ${Loop}
FunctionEnd

; Counts in $R5 the folders of the tree present in $R8.
!macro COUNT_FOLDER REL
  ${If} ${FileExists} "$R8\${REL}\*.*"
    IntOp $R5 $R5 + 1
  ${EndIf}
!macroend

; Whether $INSTDIR holds nothing but this tree (counted by WaitUntilFilesFree in $R6) and the
; uninstaller: $0 is 1 or 0.
Function HoldsOnlyOurFiles
  StrCpy $R8 $INSTDIR
  StrCpy $R5 0
  !insertmacro FOR_EACH_TREE_FOLDER COUNT_FOLDER
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  StrCpy $0 0
  ${If} $1 == $R6
  ${AndIf} $2 == $R5
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; Takes the program files of the copy installed in $R0 away (not the profile); $R1 says whether
; that copy's setup made the folder.
Function RemoveEarlierCopy
  Push $INSTDIR
  StrCpy $INSTDIR $R0
  !include "${GENERATED}\uninstall.nsh"
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$INSTDIR\${UNINSTALLER_CORE}"
  ${If} $R1 == 1
    RMDir "$INSTDIR"
  ${EndIf}
  Pop $INSTDIR
FunctionEnd

Section "Malvora" SecMain
  ; Malvora may have been started since the setup began.
  Call WaitUntilClosed
  ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "CreatedFolder"
  ${If} ${Silent}
    Call CheckInstallFolder
  ${EndIf}
  ; Every file the setup removes or replaces is free before the first one is touched: a refusal
  ; leaves both copies as they were, and the installed one registered. There is only ever one
  ; installation: a copy in another folder goes.
  ${If} $R0 != ""
  ${AndIf} $R0 != $INSTDIR
    StrCpy $R8 $R0
    Call WaitUntilFilesFree
  ${EndIf}
  StrCpy $R8 $INSTDIR
  Call WaitUntilFilesFree
  ; A folder counts as ours only when this setup (or the one it upgrades) made it. An earlier
  ; build recorded the default folder as not ours: when it holds nothing but our files, it is.
  ${If} $R0 == $INSTDIR
    StrCpy $CreatedFolder $R1
    ${If} $CreatedFolder != 1
    ${AndIf} $INSTDIR == "$LOCALAPPDATA\Programs\${PRODUCT}"
      Call HoldsOnlyOurFiles
      StrCpy $CreatedFolder $0
    ${EndIf}
  ${ElseIf} ${FileExists} "$INSTDIR\*.*"
    StrCpy $CreatedFolder 0
  ${Else}
    StrCpy $CreatedFolder 1
  ${EndIf}
  ${If} $R0 != ""
  ${AndIf} $R0 != $INSTDIR
    Call RemoveEarlierCopy
  ${EndIf}

  SetOverwrite try
  !include "${GENERATED}\install.nsh"
  SetOutPath "$INSTDIR"
  ; Made by this very build, so its file time is the moment of the build: none is stored.
  SetDateSave off
  ${PutFile} "${GENERATED}/${UNINSTALLER}"
  SetDateSave on
  SetOverwrite on
  WriteUninstaller "$INSTDIR\${UNINSTALLER_CORE}"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Malvora.exe" "" "$INSTDIR\Malvora.exe" 0 SW_SHOWNORMAL "" "Navegador web ${PRODUCT}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Malvora.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "URLInfoAbout" "${ABOUT_URL}"
  ; The day of this install (local time), as Add/Remove Programs reads it: YYYYMMDD.
  ${GetTime} "" "L" $0 $1 $2 $3 $4 $5 $6
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallDate" "$2$1$0"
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
  ${NSD_CreateLabel} 0 0 100% 40u "Tus cuentas locales, sus bóvedas cifradas y tus preferencias están en la carpeta:$\r$\n$LOCALAPPDATA\MalvoraBrowser$\r$\nSi las borrás, no se pueden recuperar."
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
  ; The registration and the Start-menu link belong to the copy the registration names; a copy
  ; in another folder leaves them (and, not knowing who made its folder, the folder) alone.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  StrCpy $CreatedFolder 0
  ${If} $0 == $INSTDIR
    ReadRegStr $CreatedFolder HKCU "${UNINSTALL_KEY}" "CreatedFolder"
  ${EndIf}
  !include "${GENERATED}\uninstall.nsh"
  ; desinstalar.exe, which started this, may take a moment to end.
  ${For} $1 1 50
    Delete "$INSTDIR\${UNINSTALLER}"
    Delete "$INSTDIR\${UNINSTALLER_CORE}"
    ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ${AndIfNot} ${FileExists} "$INSTDIR\${UNINSTALLER_CORE}"
      ${Break}
    ${EndIf}
    Sleep 100
  ${Next}
  ${If} $0 == $INSTDIR
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
  ; Only a folder this setup made, and only once nothing else is left in it.
  ${If} $CreatedFolder == 1
    RMDir "$INSTDIR"
  ${EndIf}
  ${If} $DeleteData == 1
    RMDir /r "$LOCALAPPDATA\MalvoraBrowser"
  ${EndIf}
  ; NSIS runs this uninstaller from a copy of itself in a folder of the temporary folder, which
  ; it cannot remove while it runs, and which only an administrator could have removed at the
  ; next restart: Windows removes it at the user's next sign-in.
  ${GetFileName} "$EXEDIR" $0
  StrCpy $1 $0 4
  ${If} $1 == "~nsu"
    WriteRegStr HKCU "${RUN_ONCE_KEY}" "${PRODUCT} $0" '"$SYSDIR\cmd.exe" /c rd /s /q "$EXEDIR"'
  ${EndIf}
SectionEnd
