# Third-party libraries, all from Debian packages (scripts/install-deps.sh installs them).
# Their include folders are SYSTEM so that our warning flags don't reach their headers.

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto SSL)
find_package(nlohmann_json 3 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
# PDF pages are drawn by poppler through its C++ interface.
pkg_check_modules(POPPLER_CPP REQUIRED IMPORTED_TARGET poppler-cpp)
# Binary property lists (Debian bookworm ships libplist 2.2, whose pkg-config name is libplist-2.0).
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0>=2.2)

if(TOLVAR_BUILD_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()

# cpp-httplib is header-only; Debian ships it with a CMake package.
find_package(httplib QUIET)
if(NOT httplib_FOUND)
    find_path(HTTPLIB_INCLUDE_DIR httplib.h)
    if(HTTPLIB_INCLUDE_DIR)
        add_library(httplib::httplib INTERFACE IMPORTED)
        target_include_directories(httplib::httplib SYSTEM INTERFACE "${HTTPLIB_INCLUDE_DIR}")
    endif()
endif()

foreach(_target LibXml2::LibXml2 CURL::libcurl SQLite::SQLite3 nlohmann_json::nlohmann_json
                ICU::uc ICU::i18n PNG::PNG JPEG::JPEG GIF::GIF PkgConfig::PLIST PkgConfig::POPPLER_CPP)
    if(TARGET ${_target})
        get_target_property(_dirs ${_target} INTERFACE_INCLUDE_DIRECTORIES)
        if(_dirs)
            set_target_properties(${_target} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${_dirs}")
        endif()
    endif()
endforeach()
