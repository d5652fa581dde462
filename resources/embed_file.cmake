# Writes OUTPUT, a C++ file that holds the bytes of INPUT unchanged as the
# built-in encoder resource.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n"
  "#include \"engine/platform/embedded_encoder.h\"\n"
  "namespace {\nconst unsigned char kBytes[${size}] = {\n${bytes}};\n}\n"
  "namespace vandrel {\n"
  "std::span<const unsigned char> EmbeddedEncoderBytes() { return {kBytes, sizeof kBytes}; }\n"
  "}\n")
