@ECHO OFF
ECHO Willkommen an der Arbeitsstation.
ECHO Strg+] beendet die Sitzung (die Frage beantwortet J).
