@echo off
"/tmp/vandrel-1000/Xdelta.exe" -f -e -s "old file.bin" "new 100%% ""x"".bin" "fix.delta" 2>"/tmp/vandrel-1000/error.log"
echo %ERRORLEVEL% >"/tmp/vandrel-1000/event.log"
del %0
