@ECHO OFF
ECHO Willkommen an der Arbeitsstation.
