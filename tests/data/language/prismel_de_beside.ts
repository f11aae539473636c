<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>PMainWindow</name>
    <message>
        <source>Export to OBJ File</source>
        <translation>Nach OBJ exportieren</translation>
    </message>
</context>
</TS>
