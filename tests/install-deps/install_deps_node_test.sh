#!/usr/bin/env bash
# Which Node.js packages scripts/install-deps asks apt for, on machines that differ in the Node they have:
# Debian's npm wherever the pinned Node must be installed and no npm is there, never beside a Node that
# brings its own npm (Debian's would conflict with it). dpkg-query, apt-get and sudo are fakes; node and
# npm are present or not.
#   install_deps_node_test.sh <install-deps script>
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# run_case <name> <node and npm on PATH> <packages not installed> <packages it installs>
run_case() {
  local name=$1 programs=$2 absent=$3 expected=$4
  local bin=$work/$name/bin log=$work/$name/apt.log
  mkdir -p "$bin"
  : >"$log"
  local tool
  for tool in grep id; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
  for tool in $programs; do printf '#!/bin/sh\nexit 0\n' >"$bin/$tool"; chmod +x "$bin/$tool"; done
  # Every package is installed but those named absent.
  cat >"$bin/dpkg-query" <<FAKE
#!/bin/sh
for p in $absent; do [ "\$p" = "\$3" ] && exit 1; done
printf 'install ok installed'
FAKE
  printf '#!/bin/sh\n[ "$1" = install ] && echo "$@" >>%q\nexit 0\n' "$log" >"$bin/apt-get"
  printf '#!/bin/sh\nexec "$@"\n' >"$bin/sudo"
  chmod +x "$bin/dpkg-query" "$bin/apt-get" "$bin/sudo"

  local out
  if ! out=$(PATH=$bin /bin/bash "$script" 2>&1); then
    echo "FAIL: $name: install-deps failed: $out"
    failures=$((failures + 1))
    return
  fi
  # The packages of the install line, without its options.
  local got=() word
  for word in $(cat "$log"); do
    case $word in install|-*) ;; *) got+=("$word") ;; esac
  done
  if [ "${got[*]}" != "$expected" ]; then
    echo "FAIL: $name: installs '${got[*]}', expected '$expected'"
    failures=$((failures + 1))
  fi
}

#        case                     node/npm on PATH  not installed   installs
run_case fresh_machine            ""                "nodejs npm"    "nodejs npm"
run_case debian_nodejs_alone      "node"            "npm"           "npm"
run_case debian_nodejs_and_npm    "node npm"        ""              ""
# NodeSource's nodejs package, or a node in /usr/local or ~/.nvm: its npm is its own.
run_case packaged_node_with_npm   "node npm"        "npm"           ""
run_case unpackaged_node_with_npm "node npm"        "nodejs npm"    ""
# Another Node.js but Debian's package is missing: nothing of Debian's is added to it.
run_case unpackaged_node_no_npm   "node"            "nodejs npm"    ""
# The other packages are still installed when missing.
run_case other_package_missing    "node npm"        "cmake"         "cmake"

if ((failures)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases passed"
