; The uninstaller sets this event once it has removed everything but desinstalar.exe, which
; waits for it (or for the uninstaller's end) and then ends, so that the uninstaller can remove
; that program too.
!define UNINSTALL_DONE_EVENT "Local\MalvoraUninstallDone"
