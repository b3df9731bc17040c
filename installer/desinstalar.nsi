; desinstalar.exe, the uninstaller the user and Add/Remove Programs start. NSIS's own
; uninstaller (CORE, beside it) would hand over to a copy of itself in the temporary folder and
; end with 0 before any of its code runs, so a caller would learn neither that Malvora is running
; nor when the removal is over. This program checks first, makes that copy itself, runs it on
; the installation folder and waits until it has removed everything but this very program (a
; running program cannot be deleted): then this one ends with 0, and the uninstaller, which
; still holds the setup's mutex, removes it and the folder, so that a setup started next waits
; for that. An uninstaller that ends without removing anything gives its exit code, and its copy
; goes; after an uninstall the user's next sign-in removes the copy.
; Built by malvora.nsi, which defines PRODUCT, VERSION, CORE, ICON, SIGN, OUTFILE (through the
; command line, where a backslash would not survive: the mutex's name comes from its file).
;   desinstalar.exe [/S] [/BORRARDATOS]   exit 3 while Malvora runs, 2 without CORE, else the
;                                         uninstaller's own: 0 done, 1 cancelled, 3 a file in
;                                         use, 4 a setup running (/s and /borrardatos count too)
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
SilentInstall silent

!include LogicLib.nsh
!include "${__FILEDIR__}/launcher_mutex.nsh"
!include FileFunc.nsh
!include "${__FILEDIR__}/uninstall_done_event.nsh"

Name "${PRODUCT}"
Caption "Desinstalación de ${PRODUCT}"
OutFile "${OUTFILE}"
Icon "${ICON}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "Desinstalación de Malvora Browser"
VIAddVersionKey /LANG=0 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PRODUCT}"

!finalize '"${SIGN}" "%1"' = 0

Section
  ; CORE reads its switches in upper case only: they are passed on as it reads them.
  ${GetParameters} $0
  StrCpy $R0 ""
  StrCpy $R1 0
  ClearErrors
  ${GetOptions} $0 "/S" $1
  ${IfNot} ${Errors}
    StrCpy $R0 "/S"
    StrCpy $R1 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/BORRARDATOS" $1
  ${IfNot} ${Errors}
    StrCpy $R0 "$R0 /BORRARDATOS"
  ${EndIf}
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} $R1 == 1
      SetErrorLevel 3
      Quit
    ${EndIf}
    ; The buttons come in the system's language: the text names none of them.
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} está abierto. Cerralo y volvé a intentarlo." IDRETRY retry
    SetErrorLevel 3
    Quit
    retry:
  ${Loop}
  ; The copy goes into a new folder of the temporary folder whose name begins with "~nsu", as
  ; NSIS names its own: the uninstaller knows such a folder as its copy's. (GetTempFileNameW
  ; reserves the unique part, and takes three letters of a prefix.)
  System::Call 'kernel32::GetTempFileNameW(w "$TEMP", w "nsu", i 0, w .r2) i .r3'
  ${GetFileName} "$2" $4
  StrCpy $5 "$TEMP\~$4"
  ClearErrors
  CreateDirectory "$5"
  CopyFiles /SILENT "$EXEDIR\${CORE}" "$5\Un.exe"
  Delete "$2"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$5\Un.exe"
    RMDir /r "$5"
    ; This program is always silent for NSIS: the box is shown unless the caller asked for /S.
    ${If} $R1 == 0
      MessageBox MB_OK|MB_ICONSTOP "No se puede desinstalar ${PRODUCT}: falta el archivo ${CORE} en la carpeta:$\r$\n$\r$\n$EXEDIR$\r$\n$\r$\nVolvé a instalar ${PRODUCT} con su programa de instalación y después desinstalalo."
    ${EndIf}
    SetErrorLevel 2
    Quit
  ${EndIf}
  ; Manual reset, not set.
  System::Call 'kernel32::CreateEventW(p 0, i 1, i 0, w "${UNINSTALL_DONE_EVENT}") p .r6'
  ; _?= (last, unquoted) runs the uninstaller on the folder as it stands, without another copy.
  ; STARTUPINFOW (104 bytes) and PROCESS_INFORMATION (24) for CreateProcessW.
  System::Call '*(i 104, &i100) p .r7'
  System::Call '*(p, p, i, i) p .r8'
  StrCpy $2 '"$5\Un.exe" $R0 _?=$EXEDIR'
  System::Call 'kernel32::CreateProcessW(p 0, w r2, p 0, p 0, i 0, i 0, p 0, p 0, p r7, p r8) i .r3'
  StrCpy $0 2
  ${If} $3 <> 0
    System::Call '*$8(p .r3, p .r4)'
    System::Call 'kernel32::CloseHandle(p r4)'
    System::Call '*(p r3, p r6) p .r9'
    ; The uninstaller's end (its exit code), or the event: everything but this program removed.
    System::Call 'kernel32::WaitForMultipleObjects(i 2, p r9, i 0, i -1) i .r1'
    ${If} $1 = 1
      StrCpy $0 0
    ${Else}
      System::Call 'kernel32::GetExitCodeProcess(p r3, *i .r0)'
      ; Ended without removing anything (cancelled, refused): its folder goes now.
      Delete "$5\Un.exe"
      RMDir "$5"
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r3)'
    System::Free $9
  ${Else}
    RMDir /r "$5"
  ${EndIf}
  System::Free $7
  System::Free $8
  SetErrorLevel $0
SectionEnd
