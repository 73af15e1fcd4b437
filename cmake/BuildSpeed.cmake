# What makes a build from a fresh clone quick, used only when the machine has it.
#
# ccache: objects are cached under the user's cache folder, which outlives any one clone. Paths
# below the source tree are hashed relative to it (base_dir), and the working folder is left out
# of the hash of objects with debug information, so a second clone anywhere on the machine finds
# the objects of the first.
option(SCANBENCH_CCACHE "Compile through ccache when it is installed" ON)
if(SCANBENCH_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(SCANBENCH_CCACHE_PROGRAM ccache)
  find_program(SCANBENCH_ENV_PROGRAM env)
  if(SCANBENCH_CCACHE_PROGRAM AND SCANBENCH_ENV_PROGRAM)
    set(launcher ${SCANBENCH_ENV_PROGRAM}
        CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
        CCACHE_NOHASHDIR=true
        # Two build trees (normal and sanitizer) of a few clones: the default 5 GB evicts too soon.
        CCACHE_MAXSIZE=20G
        ${SCANBENCH_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
    message(STATUS "Compiling through ${SCANBENCH_CCACHE_PROGRAM}")
  endif()
endif()

# The linker: mold, else lld, else the toolchain's own. Linking is a large share of a rebuild
# after a small change, since the test programs link most of the library.
include(CheckLinkerFlag)
foreach(linker IN ITEMS mold lld)
  string(TOUPPER ${linker} linker_upper)
  check_linker_flag(CXX "-fuse-ld=${linker}" SCANBENCH_HAVE_${linker_upper})
  if(SCANBENCH_HAVE_${linker_upper})
    add_link_options(-fuse-ld=${linker})
    message(STATUS "Linking with ${linker}")
    break()
  endif()
endforeach()
