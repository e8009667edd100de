# Writes the text of IN into OUT as one C++ constant NAME, so the run-time
# gate travels into every generated file unchanged.
file(READ ${IN} content)
file(WRITE ${OUT} "constexpr std::string_view ${NAME} = R\"qorvembed(${content})qorvembed\";\n")
