#!/usr/bin/env python3
"""Keeps the floors of the sources: a folder uses its own floor and the floors below it, never one
above. Each floor list runs from the ground up; a folder on no floor is reported too, so that a new
folder is given its place.

usage: check_floors.py core SRC_CORE_DIR
       check_floors.py ui UI_SRC_DIR
"""
import os
import re
import sys

# src/core, from the ground up.
CORE_FLOORS = ['primitives', 'platform', 'db', 'data', 'calc', 'forms', 'sync', 'reports', 'backup', 'api']
# ui/src, from the ground up; '' is the files directly in ui/src (the entry point).
UI_FLOORS = ['bridge', 'kit', 'sync', 'app', 'dialogs', 'reports', 'backup', 'screens', 'root', '']

CORE_INCLUDE = re.compile(r'^\s*#\s*include\s*"core/([^"]+)"', re.MULTILINE)
UI_IMPORT = re.compile(r'''(?:\bfrom\s*|\bimport\s*\(?\s*)['"](\.{1,2}/[^'"]*)['"]''')
CORE_SUFFIXES = ('.h', '.cpp', '.in')
UI_SUFFIXES = ('.ts', '.tsx')


def _top_folder(relative_path):
    parts = relative_path.split('/')
    return parts[0] if len(parts) > 1 else ''


def _sources(root, suffixes):
    for folder, folders, files in os.walk(root):
        folders.sort()
        for name in sorted(files):
            if name.endswith(suffixes):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root).replace(os.sep, '/'), path


def _core_targets(root, path):
    with open(path, encoding='utf-8') as source:
        for target in CORE_INCLUDE.findall(source.read()):
            yield target, 'core/' + target


def _ui_targets(root, path):
    with open(path, encoding='utf-8') as source:
        text = source.read()
    for specifier in UI_IMPORT.findall(text):
        resolved = os.path.relpath(os.path.normpath(os.path.join(os.path.dirname(path), specifier)), root)
        resolved = resolved.replace(os.sep, '/')
        if resolved.startswith('..'):
            continue  # outside ui/src
        # A folder imported by its index sits on its own floor.
        top = resolved if os.path.isdir(os.path.join(root, resolved)) else _top_folder(resolved)
        yield top + '/', resolved


def violations(kind, root):
    """The lines that break the floors under `root`, each naming the file and what it uses."""
    if kind == 'core':
        floors, suffixes, targets, verb = CORE_FLOORS, CORE_SUFFIXES, _core_targets, 'includes'
    else:
        floors, suffixes, targets, verb = UI_FLOORS, UI_SUFFIXES, _ui_targets, 'imports'
    rank = {folder: level for level, folder in enumerate(floors)}
    found = []
    for relative, path in _sources(root, suffixes):
        # Tests may use the test helpers of any floor.
        if kind == 'ui' and re.search(r'\.test\.tsx?$', relative):
            continue
        own = _top_folder(relative)
        if own not in rank:
            found.append(f'{relative}: folder "{own}" is on no floor')
            continue
        for target, shown in targets(root, path):
            other = _top_folder(target)
            if other not in rank:
                found.append(f'{relative}: {verb} {shown}, whose folder "{other}" is on no floor')
            elif rank[other] > rank[own]:
                found.append(f'{relative}: {verb} {shown}, a floor above "{own}"')
    return found


def main(argv):
    if len(argv) != 3 or argv[1] not in ('core', 'ui'):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = violations(argv[1], argv[2])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
