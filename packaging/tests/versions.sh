#!/usr/bin/env bash
# The version the package carries is the project's in each place that
# states it: the newest entry of the Debian changelog and the newest
# release of the AppStream file.
#   versions.sh VERSION SOURCEDIR
set -uo pipefail
version=$1; src=$2
failed=0
changelog=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$src/packaging/debian/changelog")
[ "$changelog" = "$version" ] || { echo "FAIL: packaging/debian/changelog is at '$changelog', the project at $version" >&2; failed=1; }
release=$(grep -o '<release version="[^"]*"' "$src/packaging/installtvm.metainfo.xml" | head -n 1 | cut -d'"' -f2)
[ "$release" = "$version" ] || { echo "FAIL: the metainfo's newest release is '$release', the project at $version" >&2; failed=1; }
exit $failed
