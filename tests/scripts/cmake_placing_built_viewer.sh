#!/usr/bin/env bash
# Stands in for cmake while run_script_test.sh runs ./run.sh. A configure call goes to the real
# cmake ($RK_REAL_CMAKE), with CMake's file API asked where every target's file goes. A build call
# (cmake --build DIR --target T) compiles nothing: it copies $RK_BUILT_VIEWER to the path the
# configured build gives target T, so the test build's viewer stands where the release build
# would put its own, and nowhere else.
set -euo pipefail
real=${RK_REAL_CMAKE:?}
viewer=${RK_BUILT_VIEWER:?}

if [ "${1:-}" != --build ]; then
  args=("$@")
  for ((i = 0; i < ${#args[@]}; i++)); do
    if [ "${args[i]}" = -B ]; then
      mkdir -p "${args[i + 1]}/.cmake/api/v1/query"
      touch "${args[i + 1]}/.cmake/api/v1/query/codemodel-v2"
    fi
  done
  exec "$real" "$@"
fi

dir=$2
shift 2
target=
while [ $# -gt 0 ]; do
  case "$1" in
    --target) target=$2; shift 2 ;;
    *) shift ;;
  esac
done
if [ -z "$target" ]; then
  echo "cmake stand-in: a build call without --target" >&2
  exit 2
fi
artifact=$(python3 - "$dir" "$target" <<'EOF'
import json, pathlib, sys
build, target = pathlib.Path(sys.argv[1]), sys.argv[2]
reply = build / ".cmake/api/v1/reply"
index = json.loads(max(reply.glob("index-*.json")).read_text())
codemodel = json.loads((reply / index["reply"]["codemodel-v2"]["jsonFile"]).read_text())
for ref in codemodel["configurations"][0]["targets"]:
    if ref["name"] == target:
        artifacts = json.loads((reply / ref["jsonFile"]).read_text()).get("artifacts", [])
        if artifacts:
            print(build / artifacts[0]["path"])
        break
EOF
)
if [ -z "$artifact" ]; then
  echo "cmake stand-in: the build in $dir has no file for target $target" >&2
  exit 2
fi
mkdir -p "$(dirname "$artifact")"
cp "$viewer" "$artifact"
