; Malvora's per-user setup program. Built by installer/build.sh, which defines:
;   VERSION     the product version, e.g. 0.5.0
;   STAGE       the staged installation tree (cmake --install of this build, Malvora.exe signed)
;   GENERATED   folder with files.nsh (what to lay down and remove) and terms.txt
;   OUTFILE     the setup program to write
;   SIGN        a program that signs the file named by its argument in place (a second one names
;               it in messages); it fails when the signing fails, and so does the build
;   ICON        the program icon
;   (and runs installer/tree_facts.py over STAGE while it is compiled)
; Silent use: setup.exe /S [/D=C:\other folder]   (/D= last, quoted or not; /s and /d= too)
;             desinstalar.exe /S [/BORRARDATOS]    (the user's data is kept unless asked)
; desinstalar.exe (installer/desinstalar.nsi, made here) checks that Malvora is closed, runs NSIS's
; own uninstaller beside it (desinstalar.dat) from a copy in the temporary folder, waits for it
; and ends with its exit code.
; Exit codes of the setup program: 0 done, 1 cancelled by the user (NSIS's own), 2 the folder
; cannot be used (not writable, a /D= folder that is not a full path, a name Windows would not
; keep as typed, a folder too long for the tree, not enough room on its drive, or files of the
; tree's names that this setup did not lay down), or a file could not be copied (what was copied
; is removed again); 3 Malvora is running (or one of its files cannot be replaced or removed), 4
; another setup or an uninstall is running, 5 Windows is older than the oldest the program runs
; on. NSIS's own stub exits with 2 too when the setup program is damaged.
; The uninstaller: 0 done, 1 cancelled, 3 Malvora or one of its files in use (nothing removed),
; 4 a setup running.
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
!include WordFunc.nsh

!define PRODUCT "Malvora"
!define PUBLISHER "Malvora"
!define UNINSTALLER "desinstalar.exe"
!define UNINSTALLER_CORE "desinstalar.dat"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Malvora"
!define RUN_ONCE_KEY "Software\Microsoft\Windows\CurrentVersion\RunOnce"
!include "${__FILEDIR__}/launcher_mutex.nsh"
!include "${__FILEDIR__}/uninstall_done_event.nsh"
; Every setup program holds this one while it runs, so that two never lay down files at once.
!define SETUP_MUTEX "Local\MalvoraSetup"
; What a setup is laying down while it does (the folder, and which folders it made for it), so
; that the same setup run again after one that was stopped knows those files and folders as its
; own. Removed once the copy is whole and registered.
!define SETUP_STATE_KEY "Software\Malvora\Setup"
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
; The room a copy takes beyond the tree's own clusters: the two uninstaller programs (about
; 250 KB each), the Start-menu link and the folders' own records, with some to spare.
!define /math NEEDED_KB ${TREE_SPACE_KB} + 1024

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
LangString ^ErrorWriting ${LANG_SPANISH} "No se pudo copiar el archivo "
LangString ^Delete ${LANG_SPANISH} "Borrando: "
LangString ^CreateShortcut ${LANG_SPANISH} "Creando el acceso directo: "
LangString ^ErrorCreatingShortcut ${LANG_SPANISH} "No se pudo crear el acceso directo: "
LangString ^CreatedUninstaller ${LANG_SPANISH} "Creando el desinstalador: "
LangString ^ErrorDecompressing ${LANG_SPANISH} "Los datos de la instalación están dañados. Volvé a descargar el programa de instalación."
LangString ^InvalidOpcode ${LANG_SPANISH} "Los datos de la instalación están dañados. Volvé a descargar el programa de instalación."

Var CreatedFolder
; How many folders above the installation folder this setup made for it (0 when none).
Var CreatedParents
; The folder of the installed copy when this setup began ("" when none).
Var EarlierCopy
; The file being copied, and the system's reason when copying it failed.
Var CopyingFile
Var CopyError
Var CopyRetried
Var CopyFailureShown
; What ProbeFile measures: the first file of the tree found, the room the files found take (KiB).
Var FirstFound
Var FoundKB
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

; The system's text for the error code in $0, followed by " (os error N)", in $1.
!macro SYSTEM_MESSAGE PREFIX
Function ${PREFIX}SystemMessage
  ; FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS
  System::Call 'kernel32::FormatMessageW(i 0x1200, p 0, i r0, i 0, w .r1, i ${NSIS_MAX_STRLEN}, p 0) i .r2'
  ${If} $2 = 0
    StrCpy $1 "Error del sistema"
  ${EndIf}
  ${Do}
    StrCpy $2 $1 1 -1
    ${If} $2 == "$\r"
    ${OrIf} $2 == "$\n"
    ${OrIf} $2 == " "
    ${OrIf} $2 == "."
      StrCpy $1 $1 -1
    ${Else}
      ${Break}
    ${EndIf}
  ${Loop}
  StrCpy $1 "$1 (os error $0)"
FunctionEnd
!macroend
!insertmacro SYSTEM_MESSAGE ""

; $1 KiB as megabytes with one decimal, in $1 ("16,7").
Function Megabytes
  IntOp $2 $1 * 10
  IntOp $2 $2 / 1024
  IntOp $1 $2 / 10
  IntOp $2 $2 % 10
  StrCpy $1 "$1,$2"
FunctionEnd

; The free room, in KiB, on the drive of $INSTDIR (or of its nearest folder that exists), in $6;
; -1 when the system does not say.
Function FreeSpace
  StrCpy $5 $INSTDIR
  ${Do}
    ${If} ${FileExists} "$5\*.*"
      ${Break}
    ${EndIf}
    ${GetParent} "$5" $6
    ${If} $6 == ""
      ${Break}
    ${EndIf}
    StrCpy $5 $6
  ${Loop}
  System::Call 'kernel32::GetDiskFreeSpaceExW(w "$5\", *l .r6, p 0, p 0) i .r7'
  ${If} $7 = 0
    StrCpy $6 -1
    Return
  ${EndIf}
  System::Int64Op $6 / 1024
  Pop $6
  ; Enough to compare in 32 bits and to show with a decimal.
  System::Int64Op $6 > 200000000
  Pop $7
  ${If} $7 = 1
    StrCpy $6 200000000
  ${EndIf}
FunctionEnd

; Says, when the folders that lead to $INSTDIR and it are made, how many above $INSTDIR are new:
; $8.
Function CountNewParents
  StrCpy $8 0
  StrCpy $5 $INSTDIR
  ${Do}
    ${GetParent} "$5" $5
    StrLen $6 $5
    ${If} $6 <= 2
    ${OrIf} ${FileExists} "$5\*.*"
      ${Break}
    ${EndIf}
    IntOp $8 $8 + 1
  ${Loop}
FunctionEnd

; Removes $INSTDIR when $R1 is 1, then as many empty folders above it as $R2 says.
Function RemoveMadeFolders
  ${If} $R1 != 1
    Return
  ${EndIf}
  RMDir "$INSTDIR"
  StrCpy $5 $INSTDIR
  ${For} $6 1 $R2
    ${GetParent} "$5" $5
    RMDir "$5"
  ${Next}
FunctionEnd

; Lays down one file; one that cannot be replaced (a program took it after the check that every
; file is free) gets our own box, and cancelling it ends the setup with exit code 3, never with
; old files reported as new. A file that cannot be written at all (a full drive) ends the copy:
; .onInstFailed says which and why.
!macro PUT_FILE SOURCE
  !define /redef PUT_FILE_ID ${__COUNTER__}
  !searchreplace PUT_FILE_REL_${PUT_FILE_ID} "${SOURCE}" "${STAGE}/" ""
  !searchreplace PUT_FILE_NAME_${PUT_FILE_ID} "${PUT_FILE_REL_${PUT_FILE_ID}}" "/" "\"
  StrCpy $CopyingFile "$INSTDIR\${PUT_FILE_NAME_${PUT_FILE_ID}}"
  StrCpy $CopyRetried 0
  put_file_${PUT_FILE_ID}:
  ClearErrors
  File "${SOURCE}"
  ${If} ${Errors}
    Call CopyFailure
    ${If} $0 == 2
      Goto put_file_${PUT_FILE_ID}
    ${ElseIf} $0 == 1
      StrCpy $R7 "un archivo de la carpeta:$\r$\n$\r$\n$OUTDIR"
      Call FileInUse
      Goto put_file_${PUT_FILE_ID}
    ${EndIf}
    Call CopyFailed
    Abort
  ${EndIf}
!macroend
!define PutFile "!insertmacro PUT_FILE"

; Why $CopyingFile could not be opened for writing, asked of Windows again: $0 is 1 when another
; program holds it, 2 when it can be written now (once), else 0 with the system's reason in
; $CopyError.
Function CopyFailure
  ; GENERIC_WRITE, no sharing, OPEN_ALWAYS
  System::Call 'kernel32::CreateFileW(w "$CopyingFile", i 0x40000000, i 0, p 0, i 4, i 0x80, p 0) p .r1 ?e'
  Pop $0
  ${If} $1 P<> -1
    System::Call 'kernel32::CloseHandle(p r1)'
    ${If} $CopyRetried == 0
      StrCpy $CopyRetried 1
      StrCpy $0 2
      Return
    ${EndIf}
    StrCpy $0 1
    Return
  ${EndIf}
  ${If} $0 = 32     ; ERROR_SHARING_VIOLATION
  ${OrIf} $0 = 33   ; ERROR_LOCK_VIOLATION
    StrCpy $0 1
    Return
  ${EndIf}
  Call SystemMessage
  StrCpy $CopyError $1
  StrCpy $0 0
FunctionEnd

; Says what another program holds ($R7: "un archivo de la carpeta ..."); cancelling ends the setup
; (the uninstall) with exit 3.
!macro FILE_IN_USE PREFIX
Function ${PREFIX}FileInUse
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Otro programa, quizá ${PRODUCT}, está usando $R7$\r$\n$\r$\nCerralo y volvé a intentarlo." /SD IDCANCEL IDRETRY retry
  SetErrorLevel 3
  Quit
  retry:
FunctionEnd
!macroend
!insertmacro FILE_IN_USE ""
!insertmacro FILE_IN_USE "un."

; Counts in $R6 the files of the tree present in $R8, names in $R7 (relative to $R8) the first that
; another program holds (one that cannot be opened alone for writing and removal), "" when none
; is, in $FirstFound the first present, and adds up in $FoundKB the room the free ones take.
!macro PROBE_FILE_FUNCTION PREFIX
Function ${PREFIX}ProbeFile
  ${IfNot} ${FileExists} "$R8\$0"
    Return
  ${EndIf}
  IntOp $R6 $R6 + 1
  ${If} $FirstFound == ""
    StrCpy $FirstFound $0
  ${EndIf}
  ; GENERIC_WRITE | DELETE, no sharing, OPEN_EXISTING: the file itself is left as it is.
  System::Call 'kernel32::CreateFileW(w "$R8\$0", i 0x40010000, i 0, p 0, i 3, i 0x80, p 0) p .r1'
  ${If} $1 P= -1
    ${If} $R7 == ""
      StrCpy $R7 $0
    ${EndIf}
  ${Else}
    System::Call 'kernel32::GetFileSizeEx(p r1, *l .r2)'
    System::Int64Op $2 + 4095
    Pop $2
    System::Int64Op $2 / 4096
    Pop $0
    IntOp $0 $0 * 4
    IntOp $FoundKB $FoundKB + $0
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
FunctionEnd
!macroend
!insertmacro PROBE_FILE_FUNCTION ""
!insertmacro PROBE_FILE_FUNCTION "un."
!macro PROBE_FILE REL
  StrCpy $0 "${REL}"
  Call ProbeFile
!macroend
!macro UN_PROBE_FILE REL
  StrCpy $0 "${REL}"
  Call un.ProbeFile
!macroend
Function FindHeldFile
  StrCpy $R6 0
  StrCpy $R7 ""
  StrCpy $FirstFound ""
  StrCpy $FoundKB 0
  !insertmacro FOR_EACH_TREE_FILE PROBE_FILE
  !insertmacro PROBE_FILE "${UNINSTALLER}"
  !insertmacro PROBE_FILE "${UNINSTALLER_CORE}"
FunctionEnd
; The uninstaller's: desinstalar.exe runs while it does, waiting for it, and is moved away last.
Function un.FindHeldFile
  StrCpy $R6 0
  StrCpy $R7 ""
  StrCpy $FirstFound ""
  StrCpy $FoundKB 0
  !insertmacro FOR_EACH_TREE_FILE UN_PROBE_FILE
  !insertmacro UN_PROBE_FILE "${UNINSTALLER_CORE}"
FunctionEnd

; Waits until every file of the tree in $R8 is free, asking the user to close what holds one; a
; silent run gives up at once. So nothing is replaced or removed unless everything can be.
!macro WAIT_UNTIL_FILES_FREE PREFIX
Function ${PREFIX}WaitUntilFilesFree
  ${Do}
    Call ${PREFIX}FindHeldFile
    ${If} $R7 == ""
      ${Break}
    ${EndIf}
    StrCpy $R7 "este archivo de ${PRODUCT}:$\r$\n$\r$\n$R7$\r$\n$\r$\nen la carpeta:$\r$\n$\r$\n$R8"
    Call ${PREFIX}FileInUse
  ${Loop}
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_FILES_FREE ""
!insertmacro WAIT_UNTIL_FILES_FREE "un."

; Whether $INSTDIR is the installed copy's folder, or the one a setup that was stopped was laying
; down: its files of our names are ours. $0 is 1 or 0.
Function IsOurFolder
  StrCpy $0 0
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $2 HKCU "${SETUP_STATE_KEY}" "CopyingTo"
  ${If} $1 != ""
  ${AndIf} $1 == $INSTDIR
    StrCpy $0 1
  ${ElseIf} $2 != ""
  ${AndIf} $2 == $INSTDIR
    StrCpy $0 1
  ${EndIf}
FunctionEnd

; The problem of $INSTDIR's drive, in $9: the copy needs room for the tree's clusters and what
; goes beside them (an upgrade uses again the room of the files it replaces). "" when it fits.
Function SpaceProblem
  StrCpy $9 ""
  StrCpy $3 ${NEEDED_KB}
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 == $INSTDIR
    StrCpy $R8 $INSTDIR
    Call FindHeldFile
    IntOp $3 $3 - $FoundKB
  ${EndIf}
  Call FreeSpace
  ${If} $6 < 0
  ${OrIf} $6 >= $3
    Return
  ${EndIf}
  StrCpy $1 $3
  Call Megabytes
  StrCpy $4 $1
  StrCpy $1 $6
  Call Megabytes
  StrCpy $9 "No hay espacio suficiente en esa unidad: ${PRODUCT} necesita $4 MB y quedan $1 MB libres. Liberá espacio o elegí una carpeta en otra unidad."
FunctionEnd

; Refuses a folder too long for the tree, without room for it, holding files of the tree's names
; that this setup did not lay down, or that cannot be created or written, before any file is laid
; down. The folders it had to create for the check go again, so that the section still sees them
; as new.
Function CheckInstallFolder
  Call FolderLengthProblem
  ${If} $9 == ""
    Call SpaceProblem
  ${EndIf}
  ${If} $9 == ""
    Call IsOurFolder
    ${If} $0 == 0
      StrCpy $R8 $INSTDIR
      Call FindHeldFile
      ${If} $R6 > 0
        StrCpy $9 "Esa carpeta ya tiene archivos con los nombres de los de ${PRODUCT}, como $FirstFound, que no puso este programa de instalación: se reemplazarían. Elegí una carpeta nueva o vacía."
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $9 != ""
    MessageBox MB_OK|MB_ICONSTOP "$9" /SD IDOK
    ${If} ${Silent}
      SetErrorLevel 2
      Quit
    ${EndIf}
    Abort
  ${EndIf}
  StrCpy $R1 0
  ${IfNot} ${FileExists} "$INSTDIR\*.*"
    StrCpy $R1 1
  ${EndIf}
  Call CountNewParents
  StrCpy $R2 $8
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\.malvora-prueba-escritura" w
  ${If} ${Errors}
    Call RemoveMadeFolders
    MessageBox MB_OK|MB_ICONSTOP "No se puede escribir en la carpeta:$\r$\n$\r$\n$INSTDIR$\r$\n$\r$\nElegí otra carpeta o revisá sus permisos." /SD IDOK
    ${If} ${Silent}
      SetErrorLevel 2
      Quit
    ${EndIf}
    Abort
  ${EndIf}
  FileClose $0
  Delete "$INSTDIR\.malvora-prueba-escritura"
  Call RemoveMadeFolders
FunctionEnd

!define NOT_A_FULL_PATH "Tiene que ser una ruta completa en una unidad que exista, como:$\r$\nC:\Programas\Malvora$\r$\nNinguna parte de la ruta puede ser un archivo."
!define NAME_AS_TYPED "Windows no guarda un nombre de carpeta que termine en punto o en espacio: lo guardaría con otro nombre. Escribila sin ese punto o espacio."

; Whether every name in $2 is one Windows keeps as it is typed (none ends with a dot or a space,
; which Windows drops; "." and ".." name the folder and its parent): $3 is 1 or 0. Then $2 in its
; full form (GetFullPathNameW resolves "." and "..", doubled backslashes, and a path relative to
; the drive), the form in which the uninstaller finds its own folder.
Function FullFolder
  StrCpy $3 0
  StrLen $4 $2
  StrCpy $5 0
  StrCpy $6 0
  ${DoWhile} $5 <= $4
    StrCpy $7 $2 1 $5
    ${If} $7 == "\"
    ${OrIf} $5 = $4
      IntOp $8 $5 - $6
      StrCpy $7 ""
      ${If} $8 > 0
        StrCpy $7 $2 $8 $6
      ${EndIf}
      ${If} $7 != ""
      ${AndIf} $7 != "."
      ${AndIf} $7 != ".."
        StrCpy $8 $7 1 -1
        ${If} $8 == "."
        ${OrIf} $8 == " "
          Return
        ${EndIf}
      ${EndIf}
      IntOp $6 $5 + 1
    ${EndIf}
    IntOp $5 $5 + 1
  ${Loop}
  System::Call 'kernel32::GetFullPathNameW(w r2, i ${NSIS_MAX_STRLEN}, w .r4, p 0) i .r5'
  ${If} $5 = 0
  ${OrIf} $5 >= ${NSIS_MAX_STRLEN}
    Return
  ${EndIf}
  StrCpy $2 $4
  StrLen $5 $2
  StrCpy $6 $2 1 -1
  ${If} $6 == "\"
  ${AndIf} $5 > 3
    StrCpy $2 $2 -1
  ${EndIf}
  StrCpy $3 1
FunctionEnd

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
; folder too long for the tree or without room for it. The folder is read as typed (NSIS drops
; a trailing space), and taken in its full form.
Function FolderPageLeave
  GetInstDirError $0
  ${If} $0 == 1
    !insertmacro SET_FOLDER_PAGE_TEXT "Esa carpeta no sirve para instalar ${PRODUCT}. ${NOT_A_FULL_PATH}"
    Abort
  ${EndIf}
  FindWindow $1 "#32770" "" $HWNDPARENT
  GetDlgItem $1 $1 1019
  ${NSD_GetText} $1 $2
  ${Do}
    StrCpy $3 $2 1 -1
    StrLen $4 $2
    ${If} $3 != "\"
    ${OrIf} $4 <= 3
      ${Break}
    ${EndIf}
    StrCpy $2 $2 -1
  ${Loop}
  Call FullFolder
  ${If} $3 != 1
    !insertmacro SET_FOLDER_PAGE_TEXT "Esa carpeta no sirve para instalar ${PRODUCT}. ${NAME_AS_TYPED}"
    Abort
  ${EndIf}
  ; The field too, which NSIS reads into $INSTDIR again.
  FindWindow $1 "#32770" "" $HWNDPARENT
  GetDlgItem $1 $1 1019
  ${NSD_SetText} $1 $2
  StrCpy $INSTDIR $2
  Call FolderLengthProblem
  ${If} $9 == ""
    Call SpaceProblem
  ${EndIf}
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
    ; The drive's root (an empty one has no entry for "*.*" to find).
    StrCpy $5 $2 3
    System::Call 'kernel32::GetFileAttributesW(w r5) i .r5'
    ${If} $5 = -1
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

; NSIS reads a /D= folder only unquoted and in upper case, and puts one it refuses aside for the
; default one without a word; the raw command line still holds it. So it is read here, quoted
; ("/D=C:\Mi carpeta", as PowerShell, deployment tools and Wine write a path with spaces) or not,
; in either case, checked as NSIS would, and taken in its full form.
Function CheckFolderArgument
  System::Call 'kernel32::GetCommandLineW() w .r0'
  StrLen $1 $0
  ${Do}
    IntOp $1 $1 - 1
    ${If} $1 < 1
      Return
    ${EndIf}
    StrCpy $2 $0 3 $1
  ${LoopUntil} $2 == "/D="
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
  StrCpy $7 $2
  Call IsFullPath
  ${If} $3 != 1
    MessageBox MB_OK|MB_ICONSTOP "Esta carpeta no sirve para instalar ${PRODUCT}:$\r$\n$\r$\n$7$\r$\n$\r$\n${NOT_A_FULL_PATH}" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  Call FullFolder
  ${If} $3 != 1
    MessageBox MB_OK|MB_ICONSTOP "Esta carpeta no sirve para instalar ${PRODUCT}:$\r$\n$\r$\n$7$\r$\n$\r$\n${NAME_AS_TYPED}" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  StrCpy $INSTDIR $2
  Call FolderLengthProblem
  ${If} $9 != ""
    MessageBox MB_OK|MB_ICONSTOP "$9" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
FunctionEnd

; $0 with a line break after a backslash wherever a line would pass 52 characters: the page's
; text wraps only at spaces, and cuts a long path where it runs out of room.
Function WrapPath
  StrCpy $5 ""
  StrCpy $6 ""
  StrCpy $7 ""
  StrLen $8 $0
  StrCpy $9 0
  ${DoWhile} $9 < $8
    StrCpy $4 $0 1 $9
    StrCpy $7 "$7$4"
    IntOp $9 $9 + 1
    ${If} $4 == "\"
    ${OrIf} $9 = $8
      StrLen $3 "$6$7"
      ${If} $3 > 52
      ${AndIf} $6 != ""
        StrCpy $5 "$5$6$\r$\n"
        StrCpy $6 $7
      ${Else}
        StrCpy $6 "$6$7"
      ${EndIf}
      StrCpy $7 ""
    ${EndIf}
  ${Loop}
  StrCpy $0 "$5$6"
FunctionEnd

; The texts of the first page and of the folder page, which say so when this setup goes over
; the installed copy, and whether it replaces a newer version with this older one.
Function DescribeInstallation
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ${If} $0 != ""
  ${AndIf} $0 == $INSTDIR
    StrCpy $3 "se actualiza ahí"
    ${VersionCompare} "${VERSION}" "$1" $2
    ${If} $1 == "${VERSION}"
      StrCpy $1 "Este asistente lo vuelve a instalar"
    ${ElseIf} $2 == 2
      StrCpy $1 "Es la versión $1, más nueva que esta: este asistente la reemplaza por la versión ${VERSION}, anterior,"
      StrCpy $3 "se reemplaza ahí por esta versión anterior"
    ${Else}
      StrCpy $1 "Este asistente lo actualiza a la versión ${VERSION}"
    ${EndIf}
    Push $1
    Push $3
    Call WrapPath
    Pop $3
    Pop $1
    StrCpy $WelcomeText "${PRODUCT} ya está instalado en la carpeta:$\r$\n$\r$\n$0$\r$\n$\r$\n$1 en esa misma carpeta. Tus cuentas y preferencias se conservan.$\r$\n$\r$\nHacé clic en Siguiente para continuar."
    StrCpy $FolderText "${PRODUCT} ya está instalado en la carpeta de abajo, y $3. Si elegís otra con Examinar, se instala en esa y se quita la copia instalada. Hacé clic en Instalar para empezar."
  ${Else}
    StrCpy $WelcomeText "Este asistente instala ${PRODUCT} para tu usuario, sin pedir permisos de administrador.$\r$\n$\r$\nTus cuentas y preferencias se guardan aparte y se conservan si actualizás o desinstalás la aplicación.$\r$\n$\r$\nHacé clic en Siguiente para continuar."
    StrCpy $FolderText "${PRODUCT} se instala en la carpeta de abajo, solo para tu usuario. Para usar otra, hacé clic en Examinar y elegila. Hacé clic en Instalar para empezar."
  ${EndIf}
FunctionEnd

; Takes the setup's mutex, which the uninstaller takes too; the handle stays open until the
; program ends. One held by another waits a moment (an uninstall ends a moment after its
; desinstalar.exe), then is refused with exit 4.
!macro TAKE_SETUP_MUTEX PREFIX
Function ${PREFIX}TakeSetupMutex
  ${For} $2 1 50
    System::Call 'kernel32::CreateMutexW(p 0, i 0, w "${SETUP_MUTEX}") p .r0 ?e'
    Pop $1
    ${If} $1 <> 183  ; ERROR_ALREADY_EXISTS
      Return
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    Sleep 100
  ${Next}
  MessageBox MB_OK|MB_ICONEXCLAMATION "Ya se está instalando o desinstalando ${PRODUCT} en otra ventana. Esperá a que termine y volvé a intentarlo." /SD IDOK
  SetErrorLevel 4
  Quit
FunctionEnd
!macroend
!insertmacro TAKE_SETUP_MUTEX ""
!insertmacro TAKE_SETUP_MUTEX "un."


; Takes away the program files of the tree in $INSTDIR (not the profile), with the uninstaller
; and what a setup that was stopped left of it.
Function RemoveTreeFiles
  !include "${GENERATED}\uninstall.nsh"
  Delete "$INSTDIR\${UNINSTALLER}"
  Delete "$INSTDIR\${UNINSTALLER_CORE}"
  Delete "$INSTDIR\${UNINSTALLER}.nuevo"
  Delete "$INSTDIR\${UNINSTALLER_CORE}.nuevo"
FunctionEnd

; Takes the program files of the copy installed in $EarlierCopy away (not the profile), with the
; folders its setup made ($R1, $R2).
Function RemoveEarlierCopy
  Push $INSTDIR
  StrCpy $INSTDIR $EarlierCopy
  Call RemoveTreeFiles
  Call RemoveMadeFolders
  Pop $INSTDIR
FunctionEnd

; Puts NAME.nuevo in place of NAME in $INSTDIR in one step, so that no setup stopped on the way
; leaves a program cut short.
!macro PUT_IN_PLACE NAME
  !define /redef PUT_IN_PLACE_ID ${__COUNTER__}
  put_in_place_${PUT_IN_PLACE_ID}:
  ; MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
  System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${NAME}.nuevo", w "$INSTDIR\${NAME}", i 9) i .r0'
  ${If} $0 = 0
    StrCpy $R7 "este archivo de ${PRODUCT}:$\r$\n$\r$\n${NAME}$\r$\n$\r$\nen la carpeta:$\r$\n$\r$\n$INSTDIR"
    Call FileInUse
    Goto put_in_place_${PUT_IN_PLACE_ID}
  ${EndIf}
!macroend

; The system's reason for the failure just met, in $CopyError.
Function KeepCopyError
  System::Call 'kernel32::GetLastError() i .r0'
  Call SystemMessage
  StrCpy $CopyError $1
FunctionEnd

; Adds to $0 the size of FILE in KiB, rounded up.
!macro ADD_FILE_KB FILE
  FileOpen $1 "${FILE}" r
  FileSeek $1 0 END $2
  FileClose $1
  IntOp $2 $2 + 1023
  IntOp $2 $2 / 1024
  IntOp $0 $0 + $2
!macroend

Section "Malvora" SecMain
  ; Malvora may have been started since the setup began.
  Call WaitUntilClosed
  ReadRegStr $EarlierCopy HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "CreatedFolder"
  ReadRegStr $R2 HKCU "${UNINSTALL_KEY}" "CreatedParents"
  ${If} $R2 == ""
    StrCpy $R2 0
  ${EndIf}
  ${If} ${Silent}
    Call CheckInstallFolder
    ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "CreatedFolder"
    ReadRegStr $R2 HKCU "${UNINSTALL_KEY}" "CreatedParents"
    ${If} $R2 == ""
      StrCpy $R2 0
    ${EndIf}
  ${EndIf}
  ; Every file the setup removes or replaces is free before the first one is touched: a refusal
  ; leaves both copies as they were, and the installed one registered. There is only ever one
  ; installation: a copy in another folder goes, once the new one is whole and registered.
  ${If} $EarlierCopy != ""
  ${AndIf} $EarlierCopy != $INSTDIR
    StrCpy $R8 $EarlierCopy
    Call WaitUntilFilesFree
  ${EndIf}
  StrCpy $R8 $INSTDIR
  Call WaitUntilFilesFree
  ; A folder counts as ours only when this setup (or the one it upgrades, or one stopped while it
  ; laid it down) made it. An earlier build recorded the default folder as not ours: when it
  ; holds nothing but our files, it is.
  ReadRegStr $0 HKCU "${SETUP_STATE_KEY}" "CopyingTo"
  ${If} $EarlierCopy == $INSTDIR
    StrCpy $CreatedFolder $R1
    StrCpy $CreatedParents $R2
    ${If} $CreatedFolder != 1
    ${AndIf} $INSTDIR == "$LOCALAPPDATA\Programs\${PRODUCT}"
      Call HoldsOnlyOurFiles
      StrCpy $CreatedFolder $0
    ${EndIf}
  ${ElseIf} $0 != ""
  ${AndIf} $0 == $INSTDIR
    ReadRegStr $CreatedFolder HKCU "${SETUP_STATE_KEY}" "CreatedFolder"
    ReadRegStr $CreatedParents HKCU "${SETUP_STATE_KEY}" "CreatedParents"
  ${ElseIf} ${FileExists} "$INSTDIR\*.*"
    StrCpy $CreatedFolder 0
    StrCpy $CreatedParents 0
  ${Else}
    StrCpy $CreatedFolder 1
    Call CountNewParents
    StrCpy $CreatedParents $8
  ${EndIf}
  ${If} $CreatedParents == ""
    StrCpy $CreatedParents 0
  ${EndIf}
  WriteRegStr HKCU "${SETUP_STATE_KEY}" "CopyingTo" "$INSTDIR"
  WriteRegStr HKCU "${SETUP_STATE_KEY}" "CreatedFolder" "$CreatedFolder"
  WriteRegStr HKCU "${SETUP_STATE_KEY}" "CreatedParents" "$CreatedParents"

  SetOverwrite try
  !include "${GENERATED}\install.nsh"
  ; The uninstaller's two programs are written beside their places and then put there.
  SetOutPath "$INSTDIR"
  StrCpy $CopyingFile "$INSTDIR\${UNINSTALLER}"
  ; Made by this very build, so its file time is the moment of the build: none is stored.
  SetDateSave off
  ClearErrors
  File "/oname=${UNINSTALLER}.nuevo" "${GENERATED}/${UNINSTALLER}"
  SetDateSave on
  ${If} ${Errors}
    Call KeepCopyError
    Call CopyFailed
    Abort
  ${EndIf}
  SetOverwrite on
  StrCpy $CopyingFile "$INSTDIR\${UNINSTALLER_CORE}"
  ClearErrors
  WriteUninstaller "$INSTDIR\${UNINSTALLER_CORE}.nuevo"
  ${If} ${Errors}
    Call KeepCopyError
    Call CopyFailed
    Abort
  ${EndIf}
  !insertmacro PUT_IN_PLACE "${UNINSTALLER}"
  !insertmacro PUT_IN_PLACE "${UNINSTALLER_CORE}"
  StrCpy $CopyingFile ""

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
  WriteRegStr HKCU "${UNINSTALL_KEY}" "CreatedParents" "$CreatedParents"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; Our files only: the folder may hold others.
  StrCpy $0 ${TREE_KB}
  !insertmacro ADD_FILE_KB "$INSTDIR\${UNINSTALLER}"
  !insertmacro ADD_FILE_KB "$INSTDIR\${UNINSTALLER_CORE}"
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  DeleteRegKey HKCU "${SETUP_STATE_KEY}"
  DeleteRegKey /ifempty HKCU "Software\${PRODUCT}"

  ${If} $EarlierCopy != ""
  ${AndIf} $EarlierCopy != $INSTDIR
    Call RemoveEarlierCopy
  ${EndIf}
SectionEnd

Function .onInit
  ; NSIS reads /S in upper case only; a deployment script may write /s.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/S" $1
  ${IfNot} ${Errors}
  ${AndIf} $1 == ""
    SetSilent silent
  ${EndIf}
  ${IfNot} ${AtLeastBuild} ${MINIMUM_WINDOWS_BUILD}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} necesita Windows 10, versión 1803 o más nueva, y esta computadora tiene una versión anterior de Windows. Actualizá Windows para instalar ${PRODUCT}." /SD IDOK
    SetErrorLevel 5
    Quit
  ${EndIf}
  Call TakeSetupMutex
  ; The folder page shows the room the copy needs, not only its files' sizes.
  SectionSetSize ${SecMain} ${NEEDED_KB}
  Call CheckFolderArgument
  Call WaitUntilClosed
  Call DescribeInstallation
FunctionEnd

; A copy that could not be made: what was written of it goes (unless it was laid over the
; installed copy, which stays registered), and the box names the file and the system's reason.
; Called where the section finds the failure, and by .onInstFailed for one NSIS met (it has shown
; the file's name already; the reason is the system's last error).
Function CopyFailed
  ${If} $CopyFailureShown == 1
    Return
  ${EndIf}
  StrCpy $CopyFailureShown 1
  ${If} $CopyError == ""
    Call KeepCopyError
  ${EndIf}
  ${If} $EarlierCopy != $INSTDIR
  ${OrIf} $EarlierCopy == ""
    ; The copy's folders are no longer the working folder, which Windows would keep.
    SetOutPath "$PLUGINSDIR"
    Call RemoveTreeFiles
    StrCpy $R1 $CreatedFolder
    StrCpy $R2 $CreatedParents
    Call RemoveMadeFolders
    DeleteRegKey HKCU "${SETUP_STATE_KEY}"
    DeleteRegKey /ifempty HKCU "Software\${PRODUCT}"
    ${If} $EarlierCopy == ""
      StrCpy $0 "No quedó nada instalado."
    ${Else}
      StrCpy $0 "La copia instalada en la carpeta $EarlierCopy sigue como estaba."
    ${EndIf}
  ${Else}
    StrCpy $0 "Algunos archivos de la copia instalada ya se reemplazaron: volvé a ejecutar este programa de instalación cuando se pueda copiar ese archivo."
  ${EndIf}
  MessageBox MB_OK|MB_ICONSTOP "No se pudo copiar el archivo:$\r$\n$\r$\n$CopyingFile$\r$\n$\r$\n$CopyError$\r$\n$\r$\n$0" /SD IDOK
FunctionEnd

Function .onInstFailed
  Call CopyFailed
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
  ${GetSize} "$INSTDIR" "/S=0K /G=1" $0 $1 $2
  StrCpy $0 0
  ${If} $1 == $R6
  ${AndIf} $2 == $R5
    StrCpy $0 1
  ${EndIf}
FunctionEnd

Function un.onInit
  Call un.TakeSetupMutex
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
  ; Malvora, or its engine alone, may have been started since the first page: every file is free
  ; before the first one goes, or nothing goes (and the user's data is never taken from a
  ; running Malvora).
  Call un.WaitUntilClosed
  StrCpy $R8 $INSTDIR
  Call un.WaitUntilFilesFree
  ; The registration and the Start-menu link belong to the copy the registration names; a copy
  ; in another folder leaves them (and, not knowing who made its folder, the folder) alone.
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  StrCpy $CreatedFolder 0
  StrCpy $CreatedParents 0
  ${If} $0 == $INSTDIR
    ReadRegStr $CreatedFolder HKCU "${UNINSTALL_KEY}" "CreatedFolder"
    ReadRegStr $CreatedParents HKCU "${UNINSTALL_KEY}" "CreatedParents"
    ${If} $CreatedParents == ""
      StrCpy $CreatedParents 0
    ${EndIf}
  ${EndIf}
  !include "${GENERATED}\uninstall.nsh"
  Delete "$INSTDIR\${UNINSTALLER_CORE}"
  Delete "$INSTDIR\${UNINSTALLER}.nuevo"
  Delete "$INSTDIR\${UNINSTALLER_CORE}.nuevo"
  ${If} $0 == $INSTDIR
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
  ${If} $DeleteData == 1
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r1'
    ${If} $1 P= 0
      RMDir /r "$LOCALAPPDATA\MalvoraBrowser"
    ${Else}
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
  ${EndIf}
  ; desinstalar.exe, which started this copy, waits until everything else is gone, then ends, and
  ; its own file can go (this copy still holds the setup's mutex, so no setup starts meanwhile).
  ; EVENT_MODIFY_STATE
  System::Call 'kernel32::OpenEventW(i 2, i 0, w "${UNINSTALL_DONE_EVENT}") p .r1'
  ${If} $1 P<> 0
    System::Call 'kernel32::SetEvent(p r1)'
    System::Call 'kernel32::CloseHandle(p r1)'
  ${EndIf}
  ${For} $1 1 100
    Delete "$INSTDIR\${UNINSTALLER}"
    ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
      ${Break}
    ${EndIf}
    Sleep 50
  ${Next}
  ; Only the folders this setup made, and only once nothing else is left in them.
  ${If} $CreatedFolder == 1
    RMDir "$INSTDIR"
    StrCpy $4 $INSTDIR
    ${For} $1 1 $CreatedParents
      ${GetParent} "$4" $4
      RMDir "$4"
    ${Next}
  ${EndIf}
  ; NSIS runs this uninstaller from a copy of itself in a folder of the temporary folder, which
  ; it cannot remove while it runs, and which only an administrator could have removed at the
  ; next restart: Windows removes it at the user's next sign-in.
  ${GetFileName} "$EXEDIR" $2
  StrCpy $3 $2 4
  ${If} $3 == "~nsu"
    WriteRegStr HKCU "${RUN_ONCE_KEY}" "${PRODUCT} $2" '"$SYSDIR\cmd.exe" /c rd /s /q "$EXEDIR"'
  ${EndIf}
SectionEnd
