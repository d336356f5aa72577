# The linker: LLVM's lld wherever the compiler can use it (scripts/setup
# installs it). The sanitizer presets link several dozen large executables
# full of debug information, and GNU ld spends most of each link reading and
# writing it; lld does the same work in a fraction of the time (a large part of
# a clean CI build on two cores). The result is the same program.
option(TESSAL_USE_LLD "Link with lld when the compiler accepts -fuse-ld=lld" ON)
if(TESSAL_USE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" TESSAL_HAVE_LLD)
  if(TESSAL_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
