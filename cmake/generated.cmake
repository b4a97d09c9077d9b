# Build-time generated sources: the font and the BIOS character set, both drawn from the
# one glyph source rom/glyphs.txt by tools/mkfont.
set(KIV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(KIV_GLYPH_SOURCE ${CMAKE_SOURCE_DIR}/rom/glyphs.txt)
set(KIV_FONT_SOURCE ${KIV_GENERATED_DIR}/font5200.cpp)
set(KIV_CHARSET ${KIV_GENERATED_DIR}/charset.bin)

add_custom_command(
  OUTPUT ${KIV_FONT_SOURCE} ${KIV_CHARSET}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KIV_GENERATED_DIR}
  COMMAND mkfont ${KIV_GLYPH_SOURCE} ${KIV_FONT_SOURCE} ${KIV_CHARSET}
  DEPENDS mkfont ${KIV_GLYPH_SOURCE}
  COMMENT "Generating font5200.cpp and charset.bin from glyphs.txt"
  VERBATIM)
# A target for rules in other directories (the BIOS) that need charset.bin.
add_custom_target(kiv_glyphs DEPENDS ${KIV_FONT_SOURCE} ${KIV_CHARSET})

set(KIV_GENERATED_SOURCES ${KIV_FONT_SOURCE})

# The project's BIOS as a C++ array, made in rom/CMakeLists.txt once kivbios.bin is
# assembled; kivcore compiles it.
set(KIV_BIOS_SOURCE ${KIV_GENERATED_DIR}/builtin_bios.cpp)
set_source_files_properties(${KIV_BIOS_SOURCE} PROPERTIES GENERATED TRUE)
