# The rows of the table of drop-file kinds (kavrin/base/drop_file_kinds.h) as a list, one
# KIND(...) text each, for what the build derives from them: the formats' files and fuzz targets,
# and the number of kinds the package's description gives.
file(READ ${PROJECT_SOURCE_DIR}/kavrin/base/drop_file_kinds.h nestora_drop_file_kinds)
string(REGEX MATCHALL "KIND\\([^)]*\\)" drop_file_rows "${nestora_drop_file_kinds}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/kavrin/base/drop_file_kinds.h)
