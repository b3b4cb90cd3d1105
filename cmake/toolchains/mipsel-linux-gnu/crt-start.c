// Where every program of the receiver build starts. Debian's start file enters the C
// library through its glibc 2.34 entry and leaves the program's constructors to it; this
// one uses the entry every glibc since 2.0 has, and hands it the constructors to run, as
// the start files of the boxes' time did.
#include <stddef.h>

typedef void (*InitFunction)(int, char**, char**);

extern InitFunction __init_array_start[] __attribute__((visibility("hidden")));
extern InitFunction __init_array_end[] __attribute__((visibility("hidden")));

extern int main(int, char**, char**);
extern int __libc_start_main(int (*)(int, char**, char**), int, char**, InitFunction,
                             void (*)(void), void (*)(void), void*);
__asm__(".symver __libc_start_main,__libc_start_main@GLIBC_2.0");

// Tells the C library that the program uses its stdio records of glibc 2.1 and later,
// not those of 2.0. It looks for this symbol in the program.
const int _IO_stdin_used = 0x20001;

// The dynamic linker runs the constructors of the libraries, the program its own. Its
// destructors the dynamic linker runs at exit.
static void RunConstructors(int argc, char** argv, char** envp) {
  const size_t count = __init_array_end - __init_array_start;
  for (size_t i = 0; i < count; i++)
    __init_array_start[i](argc, argv, envp);
}

__attribute__((visibility("hidden"), noreturn, used)) void ReceiverStart(long* entryStack,
                                                                         void (*rtldFini)(void)) {
  __libc_start_main(main, (int)entryStack[0], (char**)(entryStack + 1), RunConstructors, NULL,
                    rtldFini, entryStack);
  for (;;) {
  }
}

// The kernel leaves argc, argv and the environment on the stack, the dynamic linker its
// exit hook in $v0. The code is position independent: it finds its $gp from its own
// address.
__asm__(
    "  .text\n"
    "  .globl __start\n"
    "  .type __start, @function\n"
    "  .ent __start\n"
    "__start:\n"
    "  .set noreorder\n"
    "  bal 1f\n"
    "  nop\n"
    "1:\n"
    "  .cpload $31\n"
    "  .set reorder\n"
    "  move $31, $0\n"
    "  move $4, $29\n"
    "  move $5, $2\n"
    "  and $29, -8\n"
    "  subu $29, 32\n"
    "  la $25, ReceiverStart\n"
    "  jalr $25\n"
    "  .end __start\n"
    "  .size __start, .-__start\n");
