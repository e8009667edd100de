# Writes the text of IN into OUT as one C++ constant NAME, so the run-time
# gate travels into every generated file unchanged.
file(READ ${IN} content)
# An array in a section of long texts rather than a literal: literals share
# one pool with the short texts every command reads, and the small tables of
# the code follow them; a long text among them spreads what a short run reads
# over more pages of memory. The linker places the section after all of them.
file(WRITE ${OUT} "[[gnu::section(\"qorv_long_texts\")]] constexpr char ${NAME}Text[] = R\"qorvembed(${content})qorvembed\";\n"
                  "constexpr std::string_view ${NAME}{${NAME}Text, sizeof ${NAME}Text - 1};\n")
