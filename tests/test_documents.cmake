find_package(PkgConfig REQUIRED)
pkg_check_modules(POPPLER REQUIRED IMPORTED_TARGET poppler-qt6)
target_link_libraries(${name} PRIVATE PkgConfig::POPPLER)
