# The receiver build links start files of its own (cmake/toolchains/mipsel-linux-gnu/
# crt-*.c) in place of Debian's, which are built for release 2 and enter the C library
# through its glibc 2.34 entry. Every link needs them, so they are built here, when the
# build is configured, and handed to the compiler driver as its start and end files.
separate_arguments(receiver_cflags UNIX_COMMAND "${CMAKE_C_FLAGS} -O2 -fPIC")
set(receiver_sources)
foreach(part start begin end nonshared)
  list(APPEND receiver_sources ${HALOVANE_RECEIVER_DIR}/crt-${part}.c)
endforeach()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${receiver_sources} ${HALOVANE_RECEIVER_DIR}/receiver.h)

# A folder per version of the files: a change renames the folder in every link command,
# so every program and library is linked again.
set(receiver_key "${receiver_cflags}")
foreach(source ${receiver_sources} ${HALOVANE_RECEIVER_DIR}/receiver.h)
  file(READ ${source} text)
  string(APPEND receiver_key "${text}")
endforeach()
string(MD5 receiver_key "${receiver_key}")
string(SUBSTRING ${receiver_key} 0 12 receiver_key)
set(receiver_runtime ${CMAKE_BINARY_DIR}/receiver-runtime/${receiver_key})

if(NOT EXISTS ${receiver_runtime}/receiver.specs)
  file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/receiver-runtime)
  file(MAKE_DIRECTORY ${receiver_runtime})
  foreach(source ${receiver_sources})
    get_filename_component(part ${source} NAME_WE)
    execute_process(
      COMMAND ${CMAKE_C_COMPILER} ${receiver_cflags} -c ${source} -o ${receiver_runtime}/${part}.o
      RESULT_VARIABLE status ERROR_VARIABLE errors)
    if(NOT status EQUAL 0)
      file(REMOVE_RECURSE ${receiver_runtime})
      message(FATAL_ERROR "receiver build: cannot compile ${source}:\n${errors}")
    endif()
  endforeach()
  execute_process(
    COMMAND ${CMAKE_AR} rcs ${receiver_runtime}/libcrt-nonshared.a
            ${receiver_runtime}/crt-nonshared.o
    RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    file(REMOVE_RECURSE ${receiver_runtime})
    message(FATAL_ERROR "receiver build: cannot archive crt-nonshared.o:\n${errors}")
  endif()
  # Programs get the start file; programs and libraries the begin and end files.
  file(WRITE ${receiver_runtime}/receiver.specs
    "*startfile:\n"
    "%{!shared:${receiver_runtime}/crt-start.o} ${receiver_runtime}/crt-begin.o\n\n"
    "*endfile:\n"
    "${receiver_runtime}/crt-end.o\n\n")
endif()

# Before Linux 4.8 the kernel's FPU emulator runs the instruction in the delay slot of an
# emulated branch from the user's stack, so glibc's start files for MIPS ask for an
# executable stack. Ours take their place and must ask too.
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS
    " -specs=${receiver_runtime}/receiver.specs -Wl,-z,execstack")
endforeach()

# Position-independent executables came to MIPS after these boxes' C libraries: their
# dynamic linkers know only fixed-address programs for certain. Libraries stay PIC.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")

# receiver.h binds thread and loader calls to versions that older C libraries keep in
# libpthread and libdl: name them, so that a box loads them. Debian ships no link names
# for the two, only the libraries themselves.
foreach(lang C CXX)
  string(APPEND CMAKE_${lang}_STANDARD_LIBRARIES
    " -Wl,--no-as-needed -l:libpthread.so.0 -l:libdl.so.2")
endforeach()

# Ahead of the C library, so that the calls an old one resolved statically bind to our
# wrappers (crt-nonshared.c) and not to the new versions.
foreach(lang C CXX)
  string(APPEND CMAKE_${lang}_STANDARD_LIBRARIES " ${receiver_runtime}/libcrt-nonshared.a")
endforeach()
