@echo off
rem The MSVC host's build, as the README shows it: run in a folder with
rem px_cases.c and px, the px install tree (a Windows one of the host's kind).
rem readme-begin msvc
cl /c /I px\include px_cases.c
link /out:px_cases.exe px_cases.obj px\lib\pxtone.lib px\lib\pxvivid.lib px\lib\pxhue.lib px\lib\pxfocus.lib
rem readme-end
