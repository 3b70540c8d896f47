#!/usr/bin/env python3
"""Checks that every library includes only the libraries it may use.

Reads every `#include "lib/..."` and `#include <...>` under src/ and fails, naming the file and
line, when a library includes a header of a library missing from its row of LIBRARY_USES, or when
code outside rk-platform includes a platform header. Test code (files with "test" in their name)
may also include the shared test support (tests/support, included as "support/...") and the
platform's POSIX headers, which tests use to make fixtures.

Usage: tools/check_layering.py [SRC_DIR]   (default: the src/ folder beside this script's folder)
"""

import os
import re
import sys

# The one table of allowed edges: each library and the libraries of ours it may include.
# Calls point down (docs/architecture.md): rk-app -> rk-app-core -> the other libraries ->
# rk-platform; arcflux and rk-core use no other library of ours.
LIBRARY_USES = {
    "rk-platform": [],
    "arcflux": [],
    "rk-core": [],
    "rk-decode": ["rk-platform"],
    "rk-source": ["rk-decode", "rk-platform"],
    "rk-archive": ["rk-source", "rk-decode", "rk-platform", "arcflux"],
    "rk-media": ["rk-source", "rk-decode", "rk-platform"],
    "rk-render": ["rk-core", "rk-decode", "rk-platform"],
    "rk-hud": ["rk-render", "rk-platform"],
    "rk-ui": ["rk-render", "rk-platform"],
    "rk-cli": ["rk-platform"],
    "rk-app-core": ["rk-cli", "rk-core", "rk-decode", "rk-source", "rk-archive", "rk-media",
                    "rk-render", "rk-hud", "rk-ui", "rk-platform", "arcflux"],
    "rk-app": ["rk-app-core", "rk-cli", "rk-core", "rk-decode", "rk-source", "rk-archive",
               "rk-media", "rk-render", "rk-hud", "rk-ui", "rk-platform", "arcflux"],
}

# Headers of the operating system and the window, GPU and desktop libraries: only the platform
# layer calls them.
PLATFORM_HEADER = re.compile(
    r"^(SDL2?/|SDL[_.]|X11/|EGL/|GL/|KHR/|systemd/|unistd\.h$|fcntl\.h$|dirent\.h$|"
    r"pthread\.h$|dlfcn\.h$|poll\.h$|termios\.h$|iconv\.h$|sys/)")

TEST_SUPPORT = "support"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def is_test_code(path):
    return "test" in os.path.basename(path)


def check(src_dir):
    problems = []
    for library in sorted(os.listdir(src_dir)):
        library_dir = os.path.join(src_dir, library)
        if not os.path.isdir(library_dir):
            continue
        if library not in LIBRARY_USES:
            problems.append(f"{library_dir}: library missing from the table in {__file__}")
            continue
        allowed = set(LIBRARY_USES[library]) | {library}
        for folder, _, files in os.walk(library_dir):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                test_code = is_test_code(path)
                with open(path, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, start=1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        quote, header = match.groups()
                        where = f"{os.path.relpath(path)}:{number}"
                        if quote == '"' and "/" in header:
                            used = header.split("/", 1)[0]
                            if used == TEST_SUPPORT:
                                if not test_code:
                                    problems.append(f"{where}: {library} includes the test "
                                                    f"support \"{header}\" outside test code")
                            elif used in LIBRARY_USES and used not in allowed:
                                problems.append(f"{where}: {library} may not include "
                                                f"\"{header}\" ({used} is not among "
                                                f"the libraries {library} may use)")
                        elif (quote == "<" and library != "rk-platform" and not test_code
                              and PLATFORM_HEADER.match(header)):
                            problems.append(f"{where}: {library} includes the platform header "
                                            f"<{header}>; platform calls belong in rk-platform")
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    problems = check(src_dir)
    for problem in problems:
        print(problem)
    if problems:
        print(f"layering: {len(problems)} include(s) break the library table")
        return 1
    print("layering: every include follows the library table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
