; desinstalar.exe, the uninstaller the user and Add/Remove Programs start. NSIS's own
; uninstaller (CORE, beside it) hands over to a copy of itself in the temporary folder and ends
; with 0 before any of its code runs, so a silent caller would never learn that Malvora is
; running and nothing was removed. This program checks first, then hands over.
; Built by malvora.nsi, which defines PRODUCT, VERSION, CORE, ICON, SIGN, OUTFILE (through the
; command line, where a backslash would not survive: the mutex's name comes from its file).
;   desinstalar.exe [/S] [/BORRARDATOS]   exit 3 while Malvora runs, 2 without CORE, else 0 once
;                                         handed over (/s and /borrardatos count too)
Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma
SilentInstall silent

!include LogicLib.nsh
!include "${__FILEDIR__}/launcher_mutex.nsh"
!include FileFunc.nsh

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
  ClearErrors
  Exec '"$EXEDIR\${CORE}" $R0'
  ${If} ${Errors}
    ; This program is always silent for NSIS: the box is shown unless the caller asked for /S.
    ${If} $R1 == 0
      MessageBox MB_OK|MB_ICONSTOP "No se puede desinstalar ${PRODUCT}: falta el archivo ${CORE} en la carpeta:$\r$\n$\r$\n$EXEDIR$\r$\n$\r$\nVolvé a instalar ${PRODUCT} con su programa de instalación y después desinstalalo."
    ${EndIf}
    SetErrorLevel 2
  ${EndIf}
SectionEnd
