file(READ ${IN} hex HEX)
string(LENGTH "${hex}" hexlen)
math(EXPR size "${hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT} "#include \"rtl/Resources.h\"\n"
  "namespace {\nconst unsigned char data_${IDENT}[] = {${bytes} 0};\n"
  "const rtl::ResourceRegistration reg_${IDENT}(\"${NAME}\", "
  "std::string_view(reinterpret_cast<const char*>(data_${IDENT}), ${size}));\n}\n")
