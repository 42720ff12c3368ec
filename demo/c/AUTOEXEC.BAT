@ECHO OFF
ECHO Willkommen an der Arbeitsstation.
ECHO Strg+] beendet die Sitzung (die Frage beantwortet J).
REM Ohne ZMSTART=NEIN beginnt hier der Menuekreislauf; nach Ende startet ZM ihn wieder.
IF "%ZMSTART%"=="NEIN" GOTO ENDE
REM Die Druckerzuweisung resident: Strg+Alt+P oeffnet sie ueber jedem Programm.
PROSVATS
ZM
:ENDE
