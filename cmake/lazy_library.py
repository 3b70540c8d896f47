#!/usr/bin/env python3
"""Writes the stand-ins through which lumora loads a shared library on its first call.

    lazy_library.py LIBRARY PREFIXES OUT_S OUT_C

LIBRARY is the library to link (any path that names it: the development symlink is fine; the
run-time name is its SONAME). PREFIXES is a comma-separated list of the exported function names
to stand in for (a name is taken when it starts with one of them). OUT_S receives the
stand-ins, OUT_C their loader.

Each exported function gets a hidden definition in the program that jumps through a table.
The table starts out pointing at a loader: the first call into the library, from any thread,
opens it with dlopen, fills the whole table with dlsym and goes on into the real function with
its arguments and stack untouched. Only functions are stood in for (a variable cannot be), and
only names with the given prefixes, so that no template instance or helper of the program's own
is taken over.
"""
import re
import subprocess
import sys
from pathlib import Path


def soname(library: str) -> str:
    out = subprocess.run(["objdump", "-p", library], check=True, capture_output=True, text=True)
    match = re.search(r"^\s*SONAME\s+(\S+)", out.stdout, re.M)
    if not match:
        sys.exit(f"lazy_library: {library} has no SONAME")
    return match.group(1)


def functions(library: str, prefixes: list[str]) -> list[str]:
    out = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", library], check=True,
                         capture_output=True, text=True)
    names = set()
    for line in out.stdout.splitlines():
        fields = line.split()
        if len(fields) < 2 or fields[1] not in ("T", "i"):
            continue
        name, at, version = fields[0].partition("@")
        if at and not version.startswith("@"):
            continue  # an older version of the name: dlsym finds only the default one
        if any(name.startswith(p) for p in prefixes):
            names.add(name)
    return sorted(names)


def main() -> None:
    library, prefix_list = sys.argv[1], sys.argv[2]
    out_s, out_c = Path(sys.argv[3]), Path(sys.argv[4])
    prefixes = [p for p in prefix_list.split(",") if p]
    so = soname(library)
    names = functions(library, prefixes)
    if not names:
        sys.exit(f"lazy_library: no function of {library} starts with {prefix_list}")
    ident = re.sub(r"\W", "_", so)
    table = f"rk_lazy_{ident}_table"
    load = f"rk_lazy_{ident}_load"
    out_s.parent.mkdir(parents=True, exist_ok=True)

    asm = [f"# Stand-ins for {so}: written by cmake/lazy_library.py.", "  .text"]
    for i, name in enumerate(names):
        asm += [f"  .globl {name}", f"  .hidden {name}", f"  .type {name}, @function",
                f"{name}:", f"  jmp *{table}+{8 * i}(%rip)", f"  .size {name}, .-{name}"]
    for i in range(len(names)):
        asm += [f"  .globl rk_lazy_{ident}_first_{i}", f"  .hidden rk_lazy_{ident}_first_{i}",
                f"rk_lazy_{ident}_first_{i}:", f"  pushq ${i}", f"  jmp rk_lazy_{ident}_enter"]
    # On entry the stack holds the index above the caller's return address (16-byte aligned
    # there). The argument registers, %rax (the vector count of a variadic call) and %xmm0-7
    # are kept across the load; %r10 and %r11 are free to use in a call.
    asm += [f"rk_lazy_{ident}_enter:",
            "  pushq %rdi", "  pushq %rsi", "  pushq %rdx", "  pushq %rcx", "  pushq %r8",
            "  pushq %r9", "  pushq %rax", "  subq $136, %rsp"]
    asm += [f"  movdqu %xmm{k}, {16 * k}(%rsp)" for k in range(8)]
    asm += [f"  call {load}"]
    asm += [f"  movdqu {16 * k}(%rsp), %xmm{k}" for k in range(8)]
    asm += ["  addq $136, %rsp", "  popq %rax", "  popq %r9", "  popq %r8", "  popq %rcx",
            "  popq %rdx", "  popq %rsi", "  popq %rdi", "  popq %r11",
            f"  leaq {table}(%rip), %r10", "  jmp *(%r10,%r11,8)",
            '  .section .note.GNU-stack,"",@progbits', ""]
    out_s.write_text("\n".join(asm))

    c = [f"// Loader of {so}: written by cmake/lazy_library.py.",
         "#include <dlfcn.h>", "#include <pthread.h>", "#include <stdio.h>", "#include <stdlib.h>",
         ""]
    c += [f"void rk_lazy_{ident}_first_{i}(void);" for i in range(len(names))]
    c += ["", f"__attribute__((visibility(\"hidden\"))) void* {table}[{len(names)}] = {{"]
    c += [f"    (void*)rk_lazy_{ident}_first_{i}," for i in range(len(names))]
    c += ["};", "", f"static const char* const names[{len(names)}] = {{"]
    c += [f'    "{n}",' for n in names]
    c += ["};", "",
          "static void open_library(void) {",
          f'  void* handle = dlopen("{so}", RTLD_LAZY | RTLD_GLOBAL);',
          "  if (!handle) {",
          f'    fprintf(stderr, "lumora: cannot load {so}: %s\\n", dlerror());',
          "    abort();",
          "  }",
          f"  for (unsigned i = 0; i < {len(names)}; ++i) {{",
          "    void* address = dlsym(handle, names[i]);",
          f"    if (!address) {{",
          f'      fprintf(stderr, "lumora: {so} has no %s\\n", names[i]);',
          "      abort();",
          "    }",
          f"    __atomic_store_n(&{table}[i], address, __ATOMIC_RELEASE);",
          "  }",
          "}",
          "",
          f"__attribute__((visibility(\"hidden\"))) void {load}(void) {{",
          "  static pthread_once_t once = PTHREAD_ONCE_INIT;",
          "  pthread_once(&once, open_library);",
          "}", ""]
    out_c.write_text("\n".join(c))


if __name__ == "__main__":
    main()
