# The common start of the Windows tests under Wine, sourced by them after
# they have made their arguments absolute: the counting checks, $wine, and a
# temporary working folder ($work, removed at exit) made the current one.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../shell/check.sh"
wine=$(command -v wine || command -v wine64)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
