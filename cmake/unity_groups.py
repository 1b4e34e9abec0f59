#!/usr/bin/env python3
"""Batches a target's sources for a unity build without changing what any file means.

    unity_groups.py <batch size> <list file>           (one source path a line)
    unity_groups.py --tests <batch size> <list file>

Prints "<path>\t<group>" for every source. In a unity build the files of a
batch are one translation unit, so what one file declares at namespace scope
reaches the files after it. A name that a file keeps to itself (a helper in an
anonymous namespace, a macro) could then silently take a call of another file
that meant another function of that name, or clash with its own helper. So two
files share a batch only when
  - they have the same namespace-scope using-directives, and
  - neither mentions a name that the other keeps internal (what it defines in
    an anonymous namespace or as static: functions, types, constants; macros).
Batches are filled greedily in path order, so the same sources always give the
same batches and an added file moves few others.

A test program's files (--tests) are its own fixtures and checks, and every
batch costs the same instantiations of the test framework and the JSON library
again, so they are batched more boldly: a clash of their helpers fails the
build, which is all the check that such code needs. What must not happen is a
file reading another's using-directive, so files are put in chains of
directive sets that each contain the one before (no directives, then
`using namespace a;`, then `a` and `b`) and printed in that order: each file
then sees only the directives it declares itself. A chain is cut into batches
of even size; CMake keeps the printed order within a batch.
"""
import re
import sys

IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# A definition at column 0 (the code is formatted without namespace indentation).
FUNCTION = re.compile(r"^(?!namespace\b|using\b|return\b|template\b|#|//|\}|case\b)[^(=;]*?(?<![:~\w])([A-Za-z_]\w*)\s*\(")
TYPE = re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|enum(?:\s+class)?|union)\s+([A-Za-z_]\w*)")
CONSTANT = re.compile(r"^(?:static\s+|inline\s+)*(?:constexpr|const)\b[^=(;]*?\b([A-Za-z_]\w*)\s*(?:=|\{|\[)")
VARIABLE = re.compile(r"^(?:static\s+|thread_local\s+)+[^=(;]*?\b([A-Za-z_]\w*)\s*(?:=|\{|;|\[)")
MACRO = re.compile(r"^\s*#\s*define\s+([A-Za-z_]\w*)")
USING_NAMESPACE = re.compile(r"^using namespace ")
ALIAS = re.compile(r"^\s*using\s+([A-Za-z_]\w*)\s*=\s*([^;]+);")
COMMON = {"operator", "main", "if", "for", "while", "switch", "sizeof", "decltype", "static_assert", "alignas"}


def strip_comments_and_strings(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r'R"(\w*)\((?:.|\n)*?\)\1"', '""', text)
    text = re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)
    text = re.sub(r"'(?:\\.|[^'\\\n])'", "''", text)
    return re.sub(r"//[^\n]*", "", text)


def read_source(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        raw = f.read()
    directives = directives_of(raw)
    text = strip_comments_and_strings(raw)
    internal = set()
    aliases = {}
    braces = []  # what each open brace opened: "anonymous", "namespace" or "other"
    for line in text.splitlines():
        at_namespace_scope = all(kind != "other" for kind in braces)
        macro = MACRO.match(line)
        alias = ALIAS.match(line) if at_namespace_scope else None
        if macro:
            internal.add(macro.group(1))
        elif alias:
            # Two files may both say `using Json = X;`, never with another X.
            aliases[alias.group(1)] = re.sub(r"\s+", "", alias.group(2))
        elif at_namespace_scope and ("anonymous" in braces or line.startswith("static ")):
            for pattern in (FUNCTION, TYPE, CONSTANT, VARIABLE):
                m = pattern.match(line)
                if m and m.group(1) not in COMMON:
                    internal.add(m.group(1))
        opens = "other"
        if re.match(r"^\s*namespace\s*\{", line):
            opens = "anonymous"
        elif re.match(r"^\s*(?:inline\s+)?namespace\s+[\w:]+\s*\{|^\s*extern\s+\"C\"\s*\{", line):
            opens = "namespace"
        for ch in line:
            if ch == "{":
                braces.append(opens)
                opens = "other"
            elif ch == "}" and braces:
                braces.pop()
    mentioned = set(IDENT.findall(text))
    return directives, internal, mentioned, aliases


def aliases_clash(aliases, others_aliases, others_mentioned_bare):
    """An alias of one side that the other side defines otherwise or uses without defining."""
    for name, target in aliases.items():
        if others_aliases.get(name, target) != target or name in others_mentioned_bare:
            return True
    return False


def test_batches(size, paths):
    """(path, group) in the order the files must take within their batches."""
    by_directives = {}
    for p in paths:
        by_directives.setdefault(read_directives(p), []).append(p)
    chains = []
    for directives in sorted(by_directives, key=lambda d: (len(d), d)):
        for chain in chains:
            if set(chain[-1]) <= set(directives):
                chain.append(directives)
                break
        else:
            chains.append([directives])
    placed = []
    for number, chain in enumerate(chains):
        files = [p for directives in chain for p in sorted(by_directives[directives])]
        batches = -(-len(files) // size)
        placed += [(p, f"{number}_{index * batches // len(files)}") for index, p in enumerate(files)]
    return placed


def directives_of(text):
    return tuple(sorted(line.strip() for line in text.splitlines()
                        if USING_NAMESPACE.match(line) and "literals" not in line))


def read_directives(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return directives_of(f.read())


def main():
    if sys.argv[1] == "--tests":
        with open(sys.argv[3], encoding="utf-8") as f:
            paths = sorted(line.strip() for line in f if line.strip())
        for p, group in test_batches(int(sys.argv[2]), paths):
            print(f"{p}\t{group}")
        return
    size = int(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        paths = sorted(line.strip() for line in f if line.strip())
    sources = {p: read_source(p) for p in paths}
    batches = []
    groups = {}
    for p in paths:
        directives, internal, mentioned, aliases = sources[p]
        bare = mentioned - aliases.keys()
        for index, batch in enumerate(batches):
            if batch["directives"] != directives or len(batch["paths"]) >= size:
                continue
            if internal & batch["mentioned"] or batch["internal"] & mentioned:
                continue
            if aliases_clash(aliases, batch["aliases"], batch["bare"]) or \
               aliases_clash(batch["aliases"], aliases, bare):
                continue
            break
        else:
            index = len(batches)
            batches.append({"directives": directives, "paths": [], "internal": set(), "mentioned": set(),
                            "aliases": {}, "bare": set()})
        batch = batches[index]
        batch["paths"].append(p)
        batch["internal"] |= internal
        batch["mentioned"] |= mentioned
        batch["aliases"].update(aliases)
        batch["bare"] |= bare
        groups[p] = index
    for p in paths:
        print(f"{p}\t{groups[p]}")


if __name__ == "__main__":
    main()
