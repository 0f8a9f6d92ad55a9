#!/usr/bin/env bash
# The link check against a small tree of its own: the links that resolve
# pass, and each kind of broken link is named with its page and line.
set -euo pipefail
check="$(dirname "$0")/../../tools/check_doc_links"
tree="$(mktemp -d "${TMPDIR:-/tmp}/vextint-links.XXXXXX")"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/docs/images"
touch "$tree/docs/images/p.svg" "$tree/docs/page.1"

cat >"$tree/README.md" <<'PAGE'
# Title

See [the guide](docs/guide.md), [its check](docs/guide.md#looking-first---check),
[the second
part](docs/guide.md#part-1) and [here](#title).
![A picture](docs/images/p.svg) [a site](https://example.org/none) [mail](mailto:a@b)

`[in code](docs/none.md)`

```sh
[in a block](docs/none.md)
```
PAGE
cat >"$tree/docs/guide.md" <<'PAGE'
# Guide

## Looking first: `--check`

## Part

## Part

Back to [the README](../README.md#title) and [the page](page.1).
PAGE
out="$("$check" "$tree")" || { echo "a tree whose links resolve was refused:"; echo "$out"; exit 1; }

cat >>"$tree/README.md" <<'PAGE'
[gone](docs/gone.md) [no heading](docs/guide.md#part-2)
[away](../outside.md) [man](docs/page.1#options) []()
PAGE
echo "# Nobody links here" >"$tree/docs/orphan.md"
expected="README.md:13: docs/gone.md: no such file
README.md:13: docs/guide.md#part-2: docs/guide.md has no heading for #part-2
README.md:14: ../outside.md: outside the repository
README.md:14: docs/page.1#options: an anchor into a file that is not Markdown
README.md:14: : an empty link
docs/orphan.md: no link leads here from the README"
if out="$("$check" "$tree")"; then echo "broken links passed:"; echo "$out"; exit 1; fi
[ "$out" = "$expected" ] || { echo "expected:"; echo "$expected"; echo "got:"; echo "$out"; exit 1; }
echo "broken links found, good ones passed"
