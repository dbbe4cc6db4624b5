# The flags every build of Veltrane gets by default: hardening for the
# optimized builds, and source and build folders left out of what the
# compiler writes, so that a build is the same from whatever folder it is
# made in. Each is added only where the compiler and linker take it and the
# builder's own flags (a distribution's CFLAGS, CXXFLAGS, CPPFLAGS, LDFLAGS)
# say nothing of the same thing: those flags are the builder's choice.

include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

option(VELTRANE_HARDENING "Harden the optimized builds (stack protector, _FORTIFY_SOURCE, PIE, full RELRO)" ON)

# What the builder passes, for the checks below. CMake reads CFLAGS and
# CXXFLAGS but not CPPFLAGS; a builder that has them appended looks the same.
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
set(given_compile_flags "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS} ${CMAKE_C_FLAGS_${build_type}} ${CMAKE_CXX_FLAGS_${build_type}} $ENV{CPPFLAGS}")
set(given_link_flags "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${build_type}}")

# True when the builder's flags match pattern; out names the result.
function(builder_chose out flags pattern)
  if(flags MATCHES "${pattern}")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The compiler options and link options of the optimized builds.
set(hardened_compile)
set(hardened_link)
set(optimized "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

if(VELTRANE_HARDENING)
  builder_chose(chose "${given_compile_flags}" "-f(no-)?stack-protector")
  check_cxx_compiler_flag(-fstack-protector-strong VELTRANE_HAS_STACK_PROTECTOR_STRONG)
  if(NOT chose AND VELTRANE_HAS_STACK_PROTECTOR_STRONG)
    list(APPEND hardened_compile -fstack-protector-strong)
  endif()

  builder_chose(chose "${given_compile_flags}" "-f(no-)?stack-clash-protection")
  check_cxx_compiler_flag(-fstack-clash-protection VELTRANE_HAS_STACK_CLASH_PROTECTION)
  if(NOT chose AND VELTRANE_HAS_STACK_CLASH_PROTECTION)
    list(APPEND hardened_compile -fstack-clash-protection)
  endif()

  # Only x86 has it; the assembler's object says so too (see resources/).
  builder_chose(chose "${given_compile_flags}" "-fcf-protection")
  check_cxx_compiler_flag(-fcf-protection VELTRANE_HAS_CF_PROTECTION)
  if(NOT chose AND VELTRANE_HAS_CF_PROTECTION)
    list(APPEND hardened_compile -fcf-protection)
    add_compile_options("$<${optimized}:$<$<COMPILE_LANGUAGE:ASM>:-fcf-protection>>")
  endif()

  # Level 3 where the compiler can size objects known only at run time.
  # Left out where the compiler sets a level of its own, and under the
  # sanitizers, which check those calls themselves and would miss the
  # fortified ones.
  builder_chose(chose "${given_compile_flags}" "_FORTIFY_SOURCE|-fsanitize=")
  set(CMAKE_REQUIRED_FLAGS -O2)
  check_cxx_source_compiles([[
    #ifdef _FORTIFY_SOURCE
    #error the compiler sets its own level
    #endif
    int main() { return 0; }]] VELTRANE_COMPILER_LEAVES_FORTIFY_UNSET)
  if("$ENV{CPPFLAGS}" MATCHES "_FORTIFY_SOURCE" AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "_FORTIFY_SOURCE")
    message(WARNING "CPPFLAGS sets _FORTIFY_SOURCE, but CMake passes CPPFLAGS on to no compiler: "
                    "add them to CFLAGS and CXXFLAGS. Left to CPPFLAGS, _FORTIFY_SOURCE is not set at all.")
  endif()
  if(NOT chose AND VELTRANE_COMPILER_LEAVES_FORTIFY_UNSET)
    check_cxx_source_compiles([[
      #if !defined(__has_builtin) || !__has_builtin(__builtin_dynamic_object_size)
      #error no dynamic object sizes
      #endif
      int main() { return 0; }]] VELTRANE_HAS_DYNAMIC_OBJECT_SIZE)
    if(VELTRANE_HAS_DYNAMIC_OBJECT_SIZE)
      list(APPEND hardened_compile -D_FORTIFY_SOURCE=3)
    else()
      list(APPEND hardened_compile -D_FORTIFY_SOURCE=2)
    endif()
  endif()
  unset(CMAKE_REQUIRED_FLAGS)

  builder_chose(chose "${given_link_flags}" "-z,?(no)?relro")
  check_linker_flag(CXX "LINKER:-z,relro" VELTRANE_HAS_RELRO)
  if(NOT chose AND VELTRANE_HAS_RELRO)
    list(APPEND hardened_link "LINKER:-z,relro")
  endif()
  builder_chose(chose "${given_link_flags}" "-z,?(now|lazy)")
  check_linker_flag(CXX "LINKER:-z,now" VELTRANE_HAS_BIND_NOW)
  if(NOT chose AND VELTRANE_HAS_BIND_NOW)
    list(APPEND hardened_link "LINKER:-z,now")
  endif()

  # Position-independent executables in every build, where the toolchain
  # can link them.
  builder_chose(chose "${given_compile_flags} ${given_link_flags}" "-f(no-)?(pie|PIE|pic|PIC)([^a-zA-Z]|$)|-(no-)?pie([^a-zA-Z]|$)|-static([^-a-zA-Z]|$)")
  check_pie_supported(OUTPUT_VARIABLE pie_problem LANGUAGES C CXX)
  if(NOT chose AND CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  elseif(NOT chose)
    message(STATUS "Position-independent executables are not supported here: ${pie_problem}")
  endif()
endif()

foreach(flag IN LISTS hardened_compile)
  add_compile_options("$<${optimized}:$<$<COMPILE_LANGUAGE:C,CXX>:${flag}>>")
endforeach()
foreach(flag IN LISTS hardened_link)
  add_link_options("$<${optimized}:${flag}>")
endforeach()
if(hardened_compile OR hardened_link)
  message(STATUS "Hardening the optimized builds: ${hardened_compile} ${hardened_link}")
endif()

# The folders as names that are the same in every build: the source folder
# as ".", the build folder as "build" (it may lie inside the source, so its
# map comes second: the compilers take the later or the longer match).
builder_chose(chose "${given_compile_flags}" "prefix-map=")
if(NOT chose)
  check_cxx_compiler_flag(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. VELTRANE_HAS_FILE_PREFIX_MAP)
  if(VELTRANE_HAS_FILE_PREFIX_MAP)
    set(prefix_map_flag -ffile-prefix-map)
  else()
    set(prefix_map_flag -fdebug-prefix-map)
  endif()
  add_compile_options(${prefix_map_flag}=${PROJECT_SOURCE_DIR}=. ${prefix_map_flag}=${PROJECT_BINARY_DIR}=build)
endif()
