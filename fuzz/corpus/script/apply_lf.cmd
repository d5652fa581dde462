"./Xdelta.exe" -f -d -s "原" "p.delta" "out" 2>"/w/error.log"
echo %ERRORLEVEL% >"/w/event.log"
del %0
