; The launcher holds this mutex for as long as it runs (the setup program and desinstalar.exe
; both look for it).
!define RUNNING_MUTEX "Local\MalvoraBrowser03"
