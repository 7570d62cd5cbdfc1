# cmake -DINPUT=page.html -DOUTPUT=page_data.cpp -P showcase_embed.cmake
# Writes a C++ source that holds the bytes of INPUT unchanged and offers them as IndexHTML().
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
# Sixteen bytes per line keep the generated file readable in a diff or a debugger.
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 sixteen_bytes)
string(REGEX REPLACE "(${sixteen_bytes})" "\\1\n  " bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
  "// Generated from src/showcase/page/index.html; do not edit.\n"
  "#include \"showcase/page.h\"\n\n"
  "namespace showcase {\n\n"
  "namespace {\n"
  "const unsigned char kIndexHTML[${byte_count} + 1] = {\n  ${bytes}0x00};\n"
  "}  // namespace\n\n"
  "std::string_view IndexHTML() {\n"
  "  return std::string_view(reinterpret_cast<const char*>(kIndexHTML), ${byte_count});\n"
  "}\n\n"
  "}  // namespace showcase\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
