# Writes OUT: the form IN without style sheets, its uic class named bareform.
file(READ "${IN}" form)
# Style-sheet texts are XML-escaped, so they hold no "<".
string(REGEX REPLACE "<property name=\"styleSheet\">[ \t\r\n]*<string[^>]*>[^<]*</string>[ \t\r\n]*</property>" ""
       form "${form}")
string(REPLACE "<class>updatesdialog</class>" "<class>bareform</class>" form "${form}")
file(WRITE "${OUT}" "${form}")
