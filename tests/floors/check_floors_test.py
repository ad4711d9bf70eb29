#!/usr/bin/env python3
"""The floor check over small made-up trees: what it must report and what it must let pass."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_floors import violations  # noqa: E402


def tree(files):
    root = tempfile.TemporaryDirectory()
    for path, text in files.items():
        full = os.path.join(root.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as out:
            out.write(text)
    return root


class CoreFloors(unittest.TestCase):
    CASES = [
        ('downward and own floor pass',
         {'calc/profit.h': '#include "core/data/records.h"\n#include "core/calc/unit_cost.h"\n'
                           '#include "core/primitives/arithmetic.h"\n#include <vector>\n'},
         []),
        ('an include of a floor above is reported',
         {'data/order_list.cpp': '#include "core/data/order_list.h"\n  #  include "core/calc/profit.h"\n'},
         ['data/order_list.cpp: includes core/calc/profit.h, a floor above "data"']),
        ('the ground floor may include nothing above it',
         {'primitives/id_index.h': '#include "core/data/records.h"\n'},
         ['primitives/id_index.h: includes core/data/records.h, a floor above "primitives"']),
        ('headers outside the core are not floors of it',
         {'db/sqlite.cpp': '#include "common/utf8.h"\n#include "bridge/z85.h"\n'},
         []),
        ('a folder on no floor is reported',
         {'extras/thing.h': '#include "core/db/ids.h"\n',
          'api/core.cpp': '#include "core/extras/thing.h"\n'},
         ['api/core.cpp: includes core/extras/thing.h, whose folder "extras" is on no floor',
          'extras/thing.h: folder "extras" is on no floor']),
    ]

    def test_cases(self):
        for what, files, expected in self.CASES:
            with self.subTest(what), tree(files) as root:
                self.assertEqual(violations('core', root), expected)


class UiFloors(unittest.TestCase):
    CASES = [
        ('downward imports of modules and folders pass',
         {'screens/data/DataPage.tsx': "import { Card } from '../../kit';\nimport { on } from '../../bridge';\n"
                                       "import { formatYen } from '../../app/format';\n",
          'kit/index.ts': '', 'bridge/index.ts': ''},
         []),
        ('kit importing the app is reported',
         {'kit/StatCard.tsx': "import { formatYen } from '../app/format';\n"},
         ['kit/StatCard.tsx: imports app/format, a floor above "kit"']),
        ('multi-line, re-exported and dynamic imports are read',
         {'app/pages.tsx': "import {\n  DataPage,\n  type Page,\n} from '../screens/data/DataPage';\n",
          'app/lists.ts': "export { thing } from '../dialogs/thing';\n",
          'app/boot.ts': "const { App } = await import('../root/App');\n"},
         ['app/boot.ts: imports root/App, a floor above "app"',
          'app/lists.ts: imports dialogs/thing, a floor above "app"',
          'app/pages.tsx: imports screens/data/DataPage, a floor above "app"']),
        ('the entry point may import every floor',
         {'main.tsx': "import { App } from './root/App';\nimport './index.css';\n"},
         []),
        ('test files may use the helpers of any floor',
         {'app/layout/Sidebar.test.tsx': "import { DEFAULT_SETTINGS } from '../../dialogs/testing';\n"},
         []),
        ('packages are not floors',
         {'kit/Modal.tsx': "import * as Dialog from '@radix-ui/react-dialog';\nimport { useState } from 'react';\n"},
         []),
    ]

    def test_cases(self):
        for what, files, expected in self.CASES:
            with self.subTest(what), tree(files) as root:
                self.assertEqual(violations('ui', root), expected)


if __name__ == '__main__':
    unittest.main()
